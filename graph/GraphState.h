// SPDX-License-Identifier: MIT
#pragma once
// The graph model shared by every window: the weight matrix, the vertex counter and a begun edge.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plexaro {

// Square matrix of edge weights; m[a][b] is outer index a, inner index b. One block whose row
// stride is the capacity, so growing one vertex at a time costs amortised O(n) cell writes.
class WeightMatrixT {
public:
    WeightMatrixT() = default;
    WeightMatrixT(const WeightMatrixT& other);
    WeightMatrixT(WeightMatrixT&& other) noexcept { Swap(other); }
    WeightMatrixT& operator=(WeightMatrixT other) noexcept
    {
        Swap(other);
        return *this;
    }

    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

    std::int32_t* operator[](std::size_t a) { return cells_.get() + a * capacity_; }
    const std::int32_t* operator[](std::size_t a) const { return cells_.get() + a * capacity_; }

    // Grows to n rows of n cells; cells with both indices below the old size keep their value,
    // every other cell is 0. Never shrinks.
    void GrowTo(std::size_t n);
    // Room for at least n rows of n cells, the size unchanged: growing up to n then copies nothing.
    void Reserve(std::size_t n);
    // Back to n rows of n cells, the cells left outside cleared; undoing a growth needs it.
    void ShrinkTo(std::size_t n);
    // Empties the matrix and releases its storage.
    void Clear();

private:
    struct Free {
        void operator()(std::int32_t* p) const { std::free(p); }
    };
    void Swap(WeightMatrixT& other) noexcept
    {
        std::swap(cells_, other.cells_);
        std::swap(capacity_, other.capacity_);
        std::swap(n_, other.n_);
    }
    void Grow(std::size_t n, std::size_t capacity);
    // Cells outside the n x n corner are kept at 0, so growth within the capacity writes nothing.
    // Zeroed by calloc: a large block comes from the system already zero, each page made only when
    // first written, where filling it would write and make every page at once.
    std::unique_ptr<std::int32_t[], Free> cells_;
    std::size_t capacity_ = 0;
    std::size_t n_ = 0;
};

// What the edge gesture needs from outside the model.
struct EdgeServices {
    // The fixed weight, converted anew at every call; may throw EConvertError.
    std::function<std::int32_t()> FixedWeight;
    // Draws the line from vertex a to vertex b.
    std::function<void(std::int32_t a, std::int32_t b)> Draw;
};

class GraphState {
public:
    WeightMatrixT WeightMatrix;
    std::int32_t PointCount = 0;
    std::int32_t EdgeStarted = 0;
    std::int32_t FirstPoint = 0;

    // Empties the matrix, forgets a begun edge and restarts numbering; FirstPoint keeps its value.
    void Reset();
    // Hands out the next vertex number.
    std::int32_t NextVertexNumber();
    // Grows the matrix to PointCount x PointCount.
    void GrowToCounter();

    void ClickPoint(std::int32_t k);
    void DblClickPoint(std::int32_t k, const EdgeServices& services);
    void AreaClick();
};

// "Point" followed by k.
std::string MarkerName(std::int32_t k);
// The vertex number in a marker name: up to 20 characters from the sixth on, as integer text.
std::int32_t VertexNumber(std::string_view markerName);

} // namespace plexaro
