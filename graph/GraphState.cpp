// SPDX-License-Identifier: MIT
#include "GraphState.h"

#include "IntegerText.h"
#include "Limits.h"

#include <algorithm>
#include <new>

namespace plexaro {

WeightMatrixT::WeightMatrixT(const WeightMatrixT& other)
{
    Grow(other.n_, other.n_);
    for (std::size_t a = 0; a < n_; ++a)
        std::copy_n(other[a], n_, (*this)[a]);
}

void WeightMatrixT::Grow(std::size_t n, std::size_t capacity)
{
    std::unique_ptr<std::int32_t[], Free> cells;
    if (capacity > 0) {
        cells.reset(static_cast<std::int32_t*>(std::calloc(capacity * capacity, sizeof(std::int32_t))));
        if (!cells)
            throw std::bad_alloc();
    }
    for (std::size_t a = 0; a < n_; ++a)
        std::copy_n(cells_.get() + a * capacity_, n_, cells.get() + a * capacity);
    cells_ = std::move(cells);
    capacity_ = capacity;
    n_ = n;
}

void WeightMatrixT::GrowTo(std::size_t n)
{
    if (n <= n_)
        return;
    if (n > capacity_) {
        // Doubling keeps one-at-a-time growth amortised; stopping at the vertex bound keeps the
        // largest graph at its own size rather than the next power of two (8192^2 cells for 5000).
        const std::size_t bound = static_cast<std::size_t>(kMaxVertices);
        Grow(n, std::max(n, std::min(capacity_ * 2, std::max(bound, capacity_))));
        return;
    }
    n_ = n;
}

void WeightMatrixT::Reserve(std::size_t n)
{
    if (n <= capacity_)
        return;
    // Near the bound, room for the bound: room made to the vertex for a press of 4999 was copied
    // whole, 100 MB, by a press of one more. Elsewhere room to the vertex, as the history counts it.
    const std::size_t bound = static_cast<std::size_t>(kMaxVertices);
    Grow(n_, n < bound && n > bound - bound / 16 ? bound : n);
}

void WeightMatrixT::ShrinkTo(std::size_t n)
{
    if (n >= n_)
        return;
    for (std::size_t a = 0; a < n_; ++a)
        std::fill(cells_.get() + a * capacity_ + (a < n ? n : 0), cells_.get() + a * capacity_ + n_, 0);
    n_ = n;
}

void WeightMatrixT::Clear()
{
    cells_.reset();
    capacity_ = 0;
    n_ = 0;
}

void GraphState::Reset()
{
    WeightMatrix.Clear();
    EdgeStarted = 0;
    PointCount = 0;
}

std::int32_t GraphState::NextVertexNumber()
{
    return ++PointCount;
}

void GraphState::GrowToCounter()
{
    WeightMatrix.GrowTo(static_cast<std::size_t>(std::max(PointCount, 0)));
}

void GraphState::ClickPoint(std::int32_t k)
{
    if (EdgeStarted == 0)
        FirstPoint = k;
    EdgeStarted = 1;
}

void GraphState::DblClickPoint(std::int32_t k, const EdgeServices& services)
{
    if (EdgeStarted != 1)
        return;
    const std::int32_t f = FirstPoint;
    const auto n = static_cast<std::int32_t>(WeightMatrix.size());
    // Every marker's number has its cells; the range test only keeps a stray number from writing
    // outside the matrix.
    if (k != f && f >= 1 && f <= n && k >= 1 && k <= n) {
        // Both conversions happen before the flag drops, so a bad weight leaves the edge begun.
        WeightMatrix[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k - 1)] = services.FixedWeight();
        WeightMatrix[static_cast<std::size_t>(k - 1)][static_cast<std::size_t>(f - 1)] = services.FixedWeight();
        services.Draw(f, k);
    }
    EdgeStarted = 0;
}

void GraphState::AreaClick()
{
    EdgeStarted = 0;
}

std::string MarkerName(std::int32_t k)
{
    return "Point" + IntToStr(k);
}

std::int32_t VertexNumber(std::string_view markerName)
{
    return StrToInt(markerName.size() > 5 ? markerName.substr(5, 20) : std::string_view());
}

} // namespace plexaro
