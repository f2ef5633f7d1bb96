// SPDX-License-Identifier: MIT
#pragma once
// The steps of the graph's history, one QUndoCommand class for each kind, and what they keep of the
// graph. Only the history (Undo.cpp) uses them.
#include "Undo.h"

#include "GraphState.h"
#include "Limits.h"
#include "kit/Image.h"

#include <QImage>
#include <QPoint>
#include <QString>
#include <QUndoCommand>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace undo {

using plexaro::WeightMatrixT;

// A cell's column is kept in 16 bits.
static_assert(plexaro::kMaxVertices <= 65536);

template <class T>
std::size_t VectorBytes(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

std::size_t TextBytes(const QString& text);

QPoint Position(const kit::Image& marker);

void MoveMarker(kit::Image& marker, QPoint to);

// The count label's and the number box's texts.
struct CountTexts {
    QString label;
    QString combo;
    static CountTexts Of(const GraphView& form) { return {form.CountLabelText(), form.CountBoxText()}; }
    void Show(GraphView& form) const { form.ShowCountTexts(label, combo); }
    std::size_t Bytes() const { return TextBytes(label) + TextBytes(combo); }
    bool operator==(const CountTexts& o) const { return label == o.label && combo == o.combo; }
};

// One marker as it stood, enough to make it again. The remains of a failed creation have no name.
struct MarkerRecord {
    QString name;
    QPoint position;
    QImage picture;
    bool hinted = false;
    bool operator==(const MarkerRecord& o) const
    {
        return name == o.name && position == o.position && hinted == o.hinted && picture == o.picture;
    }
};

using MarkerRecords = std::vector<MarkerRecord>;

// The markers from index `from` on; equal pictures share one copy, so 5000 markers of one file
// hold its pixels once.
MarkerRecords Records(const std::vector<kit::Image*>& markers, std::size_t from);

std::size_t Bytes(const MarkerRecords& records);

// A marker made again as CreatePoint made it, over every marker made before.
void Append(GraphView& form, const MarkerRecord& record);

// Brings the markers to the records: those that already match in name and picture from the first on
// stay and are moved; the rest are destroyed and made again, so the stacking order is the records'.
void ShowMarkers(GraphView& form, const MarkerRecords& target);

// The nonzero cells of a matrix, row by row: most cells are 0.
struct Cells {
    std::size_t n = 0;
    std::vector<std::uint32_t> rowEnd;
    std::vector<std::uint16_t> column;
    std::vector<std::int32_t> value;

    static std::size_t Count(const WeightMatrixT& m)
    {
        std::size_t count = 0;
        for (std::size_t a = 0; a < m.size(); ++a) {
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < m.size(); ++b)
                count += row[b] != 0;
        }
        return count;
    }
    // Counted first, so that no vector grows past its size on the way.
    static Cells Of(const WeightMatrixT& m) { return Of(m, Count(m)); }
    // `count`: the matrix's nonzero cells, Count(m).
    static Cells Of(const WeightMatrixT& m, std::size_t count)
    {
        Cells cells;
        cells.n = m.size();
        cells.rowEnd.resize(cells.n);
        cells.column.reserve(count);
        cells.value.reserve(count);
        for (std::size_t a = 0; a < cells.n; ++a) {
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < cells.n; ++b) {
                if (row[b] != 0) {
                    cells.column.push_back(static_cast<std::uint16_t>(b));
                    cells.value.push_back(row[b]);
                }
            }
            cells.rowEnd[a] = static_cast<std::uint32_t>(cells.column.size());
        }
        return cells;
    }
    std::size_t RowBegin(std::size_t a) const { return a == 0 ? 0 : rowEnd[a - 1]; }
    // Replaces the matrix with these cells.
    void Restore(WeightMatrixT& m) const
    {
        m.Clear();
        m.GrowTo(n);
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t i = RowBegin(a); i < rowEnd[a]; ++i)
                m[a][column[i]] = value[i];
    }
    std::size_t Bytes() const { return VectorBytes(rowEnd) + VectorBytes(column) + VectorBytes(value); }
    bool operator==(const Cells& o) const
    {
        return n == o.n && rowEnd == o.rowEnd && column == o.column && value == o.value;
    }
    bool Matches(const WeightMatrixT& m) const
    {
        if (m.size() != n)
            return false;
        for (std::size_t a = 0; a < n; ++a) {
            std::size_t i = RowBegin(a);
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < n; ++b) {
                const std::int32_t kept = i < rowEnd[a] && column[i] == b ? value[i++] : 0;
                if (row[b] != kept)
                    return false;
            }
        }
        return true;
    }
};

// A matrix off the graph, taken over from it: its nonzero cells alone where they take less room,
// else the matrix itself, moved rather than copied (a dense matrix holds more than its cells). A
// whole matrix equal to one that another step keeps is held once, by both: loading one file again
// and again keeps its matrix once.
struct KeptMatrix {
    std::shared_ptr<WeightMatrixT> matrix;
    Cells cells;

    static KeptMatrix Take(WeightMatrixT& m)
    {
        KeptMatrix kept;
        const std::size_t n = m.size();
        const std::size_t count = Cells::Count(m);
        const std::size_t cellBytes = count * (sizeof(std::uint16_t) + sizeof(std::int32_t));
        if (n >= 2 && cellBytes > Rows(m) * Rows(m) * sizeof(std::int32_t))
            kept.matrix = std::make_shared<WeightMatrixT>(std::move(m));
        else
            kept.cells = Cells::Of(m, count);
        m.Clear();
        return kept;
    }
    // Puts the matrix back into m, leaving this empty; a matrix another step holds too is copied.
    void GiveTo(WeightMatrixT& m)
    {
        if (matrix) {
            if (matrix.use_count() == 1)
                m = std::move(*matrix);
            else
                m = *matrix;
            matrix.reset();
        } else {
            cells.Restore(m);
            cells = Cells();
        }
    }
    // Holds `other`'s matrix instead of its own when the two are equal.
    void ShareWith(const KeptMatrix& other)
    {
        if (matrix && other.matrix && matrix != other.matrix && Equal(*matrix, *other.matrix))
            matrix = other.matrix;
    }
    static bool Equal(const WeightMatrixT& x, const WeightMatrixT& y)
    {
        if (x.size() != y.size())
            return false;
        for (std::size_t a = 0; a < x.size(); ++a)
            if (!std::equal(x[a], x[a] + x.size(), y[a]))
                return false;
        return true;
    }
    bool Matches(const WeightMatrixT& m) const { return matrix ? Equal(m, *matrix) : cells.Matches(m); }
    // A whole matrix is counted by the history once, however many steps hold it (Shared).
    std::size_t Bytes() const { return matrix ? 0 : cells.Bytes(); }
    const WeightMatrixT* Shared() const { return matrix.get(); }
    static std::size_t WholeBytes(const WeightMatrixT& m) { return Rows(m) * Rows(m) * sizeof(std::int32_t); }
    // The rows the matrix holds room for: consecutive rows lie that many cells apart.
    static std::size_t Rows(const WeightMatrixT& m)
    {
        return m.size() >= 2 ? static_cast<std::size_t>(m[1] - m[0]) : m.size();
    }
};

// What a graph holds besides its matrix, which a step keeps apart (KeptMatrix).
struct Snapshot {
    std::int32_t pointCount = 0;
    MarkerRecords markers;
    CountTexts texts;

    static Snapshot Of(GraphView& form)
    {
        return {form.State().PointCount, Records(form.Markers(), 0), CountTexts::Of(form)};
    }
    void Restore(GraphView& form) const
    {
        ShowMarkers(form, markers);
        form.State().PointCount = pointCount;
        texts.Show(form);
    }
    std::size_t Bytes() const { return undo::Bytes(markers) + texts.Bytes(); }
    bool operator==(const Snapshot& o) const
    {
        return pointCount == o.pointCount && markers == o.markers && texts == o.texts;
    }
};

// The id that lets QUndoStack offer a move to the move before it.
constexpr int kMoveId = 1;

} // namespace undo

// A step on the stack: what one action changed, able to bring the graph to the state before it or
// after it. It is pushed once its action has happened, so the first redo does nothing.
class GraphHistory::Command : public QUndoCommand {
public:
    Command(GraphView& form, const QString& what)
        : QUndoCommand(what)
        , form_(form)
    {
    }
    void undo() override { Show(false); }
    void redo() override
    {
        if (done_) {
            done_ = false;
            return;
        }
        Show(true);
    }
    virtual std::size_t Bytes() const = 0;
    virtual std::size_t MatrixBytes() const { return 0; }
    // A whole matrix the step holds, counted apart since steps may share it.
    virtual const undo::KeptMatrix* Kept() const { return nullptr; }
    // A new command of the same step, done, that takes this one's contents over: the stack is filled
    // again after trimming.
    virtual Command* Renewed() = 0;

    // Which push made it, to tell a step pushed from one merged into the step before.
    std::uint64_t serial = 0;

protected:
    virtual void Apply(bool after) = 0;
    GraphView& form_;

private:
    void Show(bool after)
    {
        Apply(after);
        form_.State().EdgeStarted = 0;
        form_.DrawGraph();
    }
    bool done_ = true;
};

// Vertex creation: the new markers and the counter.
class GraphHistory::CreationCommand : public Command {
public:
    struct Contents {
        std::int32_t countBefore = 0;
        std::int32_t countAfter = 0;
        std::size_t sizeBefore = 0;
        std::size_t sizeAfter = 0;
        undo::CountTexts textsBefore;
        undo::CountTexts textsAfter;
        undo::MarkerRecords made;
    };
    CreationCommand(GraphView& form, const QString& what, Contents contents)
        : Command(form, what)
        , c_(std::move(contents))
    {
    }
    std::size_t Bytes() const override
    {
        return sizeof(*this) + undo::Bytes(c_.made) + c_.textsBefore.Bytes() + c_.textsAfter.Bytes();
    }
    Command* Renewed() override { return new CreationCommand(form_, text(), std::move(c_)); }

private:
    void Apply(bool after) override
    {
        plexaro::WeightMatrixT& m = form_.State().WeightMatrix;
        if (after) {
            for (const undo::MarkerRecord& record : c_.made)
                undo::Append(form_, record);
            m.GrowTo(c_.sizeAfter);
        } else {
            // The markers it made are the newest ones.
            const std::vector<kit::Image*> markers = form_.Markers();
            for (std::size_t i = markers.size(); i-- > markers.size() - c_.made.size();)
                delete markers[i];
            m.ShrinkTo(c_.sizeBefore);
        }
        form_.State().PointCount = after ? c_.countAfter : c_.countBefore;
        (after ? c_.textsAfter : c_.textsBefore).Show(form_);
    }
    Contents c_;
};

// A marker's move. The moves of one run (one drag, one key held) merge into the first one's step;
// a run ends with any other step, an undo or a redo (GraphHistory::BeginMoves).
class GraphHistory::MoveCommand : public Command {
public:
    MoveCommand(GraphView& form, QString name, QPoint from, QPoint to, std::uint64_t run)
        : Command(form, QStringLiteral("перемещение вершины %1").arg(name.mid(5)))
        , name_(std::move(name))
        , from_(from)
        , to_(to)
        , run_(run)
    {
    }
    int id() const override { return undo::kMoveId; }
    bool mergeWith(const QUndoCommand* other) override
    {
        const auto& next = static_cast<const MoveCommand&>(*other);
        if (next.run_ != run_ || next.name_ != name_)
            return false;
        to_ = next.to_;
        // Back where it began: no step, and the stack drops it.
        setObsolete(to_ == from_);
        return true;
    }
    std::size_t Bytes() const override { return sizeof(*this) + undo::TextBytes(name_); }
    // The moves under way go on merging into the step renewed.
    Command* Renewed() override { return new MoveCommand(form_, std::move(name_), from_, to_, run_); }

private:
    void Apply(bool after) override
    {
        if (auto* marker = form_.Marker(name_))
            undo::MoveMarker(*marker, after ? to_ : from_);
    }
    QString name_;
    QPoint from_;
    QPoint to_;
    std::uint64_t run_;
};

// Cells alone: each changed cell with its value before and after.
class GraphHistory::CellCommand : public Command {
public:
    struct Change {
        std::uint16_t a;
        std::uint16_t b;
        std::int32_t before;
        std::int32_t after;
    };
    CellCommand(GraphView& form, const QString& what, std::vector<Change> changes)
        : Command(form, what)
        , changes_(std::move(changes))
    {
    }
    std::size_t Bytes() const override { return sizeof(*this) + MatrixBytes(); }
    std::size_t MatrixBytes() const override { return undo::VectorBytes(changes_); }
    Command* Renewed() override { return new CellCommand(form_, text(), std::move(changes_)); }

private:
    void Apply(bool after) override
    {
        plexaro::WeightMatrixT& m = form_.State().WeightMatrix;
        for (const Change& c : changes_)
            m[c.a][c.b] = after ? c.after : c.before;
    }
    std::vector<Change> changes_;
};

// A graph replaced: the whole graph before and after.
class GraphHistory::GraphCommand : public Command {
public:
    GraphCommand(GraphView& form, const QString& what, undo::Snapshot before, undo::Snapshot after,
                 undo::KeptMatrix other)
        : Command(form, what)
        , before_(std::move(before))
        , after_(std::move(after))
        , other_(std::move(other))
    {
    }
    std::size_t Bytes() const override { return sizeof(*this) + before_.Bytes() + after_.Bytes() + other_.Bytes(); }
    std::size_t MatrixBytes() const override { return other_.Bytes(); }
    const undo::KeptMatrix* Kept() const override { return &other_; }
    Command* Renewed() override
    {
        return new GraphCommand(form_, text(), std::move(before_), std::move(after_), std::move(other_));
    }

private:
    void Apply(bool toAfter) override
    {
        (toAfter ? after_ : before_).Restore(form_);
        plexaro::WeightMatrixT& m = form_.State().WeightMatrix;
        undo::KeptMatrix shown = undo::KeptMatrix::Take(m);
        other_.GiveTo(m);
        other_ = std::move(shown);
    }
    undo::Snapshot before_;
    undo::Snapshot after_;
    // The matrix of the state not shown: the one before while the step is done. Undo and redo
    // swap it with the graph's own, so neither is copied.
    undo::KeptMatrix other_;
};
