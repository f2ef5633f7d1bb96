// SPDX-License-Identifier: MIT
#include "Undo.h"

#include "GraphState.h"
#include "Limits.h"
#include "kit/Image.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using plexaro::WeightMatrixT;

namespace {

// A cell's column is kept in 16 bits.
static_assert(plexaro::kMaxVertices <= 65536);

template <class T>
std::size_t VectorBytes(const std::vector<T>& v)
{
    return v.capacity() * sizeof(T);
}

std::size_t TextBytes(const QString& text)
{
    return sizeof(QString) + static_cast<std::size_t>(text.capacity()) * sizeof(QChar);
}

QPoint Position(const kit::Image& marker)
{
    return QPoint(marker.Left(), marker.Top());
}

void MoveMarker(kit::Image& marker, QPoint to)
{
    marker.SetLeft(to.x());
    marker.SetTop(to.y());
}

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
MarkerRecords Records(const std::vector<kit::Image*>& markers, std::size_t from)
{
    MarkerRecords records;
    records.reserve(markers.size() - from);
    QImage last;
    for (std::size_t i = from; i < markers.size(); ++i) {
        kit::Image& marker = *markers[i];
        QImage picture = marker.Picture();
        if (picture == last)
            picture = last;
        else
            last = picture;
        records.push_back({marker.objectName(), Position(marker), picture, !marker.Hint().isEmpty()});
    }
    return records;
}

std::size_t Bytes(const MarkerRecords& records)
{
    std::size_t bytes = VectorBytes(records);
    QSet<qint64> pictures;
    for (const MarkerRecord& r : records) {
        bytes += TextBytes(r.name) - sizeof(QString);
        if (!r.picture.isNull() && !pictures.contains(r.picture.cacheKey())) {
            pictures.insert(r.picture.cacheKey());
            bytes += static_cast<std::size_t>(r.picture.sizeInBytes());
        }
    }
    return bytes;
}

// A marker made again as CreatePoint made it, over every marker made before.
void Append(GraphView& form, const MarkerRecord& record)
{
    kit::Image* marker = form.NewMarker();
    marker->SetPicture(record.picture);
    if (record.name.isEmpty())
        return;
    form.PlaceMarker(marker, record.position.x(), record.position.y(), record.name);
    if (record.hinted)
        marker->SetHint(record.name);
}

// Brings the markers to the records: those that already match in name and picture from the first on
// stay and are moved; the rest are destroyed and made again, so the stacking order is the records'.
void ShowMarkers(GraphView& form, const MarkerRecords& target)
{
    const MarkerBatch batch(form);
    const std::vector<kit::Image*> current = form.Markers();
    std::size_t keep = 0;
    while (keep < current.size() && keep < target.size() && current[keep]->objectName() == target[keep].name
           && current[keep]->Picture() == target[keep].picture)
        ++keep;
    for (std::size_t i = current.size(); i-- > keep;)
        delete current[i];
    for (std::size_t i = 0; i < keep; ++i) {
        MoveMarker(*current[i], target[i].position);
        current[i]->SetHint(target[i].hinted ? target[i].name : QString());
    }
    for (std::size_t i = keep; i < target.size(); ++i)
        Append(form, target[i]);
}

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

} // namespace

// What an action changed, able to bring the graph to the state before it or after it.
struct GraphHistory::Step {
    virtual ~Step() = default;
    // What the user did, as undo and redo name it: "ребро 1 - 2".
    QString what;
    virtual void Apply(GraphView& form, bool after) const = 0;
    virtual std::size_t Bytes() const = 0;
    virtual std::size_t MatrixBytes() const { return 0; }
    // A whole matrix the step holds, counted apart since steps may share it.
    virtual const KeptMatrix* Kept() const { return nullptr; }
};

// A step on the stack. It is pushed once its action has happened, so the first redo does nothing.
struct GraphHistory::Command : QUndoCommand {
    Command(GraphView& form, std::shared_ptr<Step> step)
        : form(form)
        , step(std::move(step))
    {
        setText(this->step->what);
    }
    void undo() override { Show(false); }
    void redo() override
    {
        if (done) {
            done = false;
            return;
        }
        Show(true);
    }
    void Show(bool after)
    {
        step->Apply(form, after);
        form.State().EdgeStarted = 0;
        form.DrawGraph();
    }
    GraphView& form;
    std::shared_ptr<Step> step;
    bool done = true;
};

// What a graph holds besides its matrix, which a step keeps apart (KeptMatrix).
struct GraphHistory::Snapshot {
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
    std::size_t Bytes() const { return ::Bytes(markers) + texts.Bytes(); }
    bool operator==(const Snapshot& o) const
    {
        return pointCount == o.pointCount && markers == o.markers && texts == o.texts;
    }
};

struct GraphHistory::CreationStep : Step {
    std::int32_t countBefore = 0;
    std::int32_t countAfter = 0;
    std::size_t sizeBefore = 0;
    std::size_t sizeAfter = 0;
    CountTexts textsBefore;
    CountTexts textsAfter;
    MarkerRecords made;

    void Apply(GraphView& form, bool after) const override
    {
        WeightMatrixT& m = form.State().WeightMatrix;
        if (after) {
            for (const MarkerRecord& record : made)
                Append(form, record);
            m.GrowTo(sizeAfter);
        } else {
            // The markers it made are the newest ones.
            const std::vector<kit::Image*> markers = form.Markers();
            for (std::size_t i = markers.size(); i-- > markers.size() - made.size();)
                delete markers[i];
            m.ShrinkTo(sizeBefore);
        }
        form.State().PointCount = after ? countAfter : countBefore;
        (after ? textsAfter : textsBefore).Show(form);
    }
    std::size_t Bytes() const override
    {
        return sizeof(*this) + ::Bytes(made) + textsBefore.Bytes() + textsAfter.Bytes();
    }
};

struct GraphHistory::DragStep : Step {
    QString name;
    QPoint from;
    QPoint to;
    DragStep(QString name, QPoint from, QPoint to)
        : name(std::move(name))
        , from(from)
        , to(to)
    {
    }
    void Apply(GraphView& form, bool after) const override
    {
        if (auto* marker = form.Marker(name))
            MoveMarker(*marker, after ? to : from);
    }
    std::size_t Bytes() const override { return sizeof(*this) + TextBytes(name); }
};

struct GraphHistory::CellStep : Step {
    struct Change {
        std::uint16_t a;
        std::uint16_t b;
        std::int32_t before;
        std::int32_t after;
    };
    std::vector<Change> changes;
    void Apply(GraphView& form, bool after) const override
    {
        WeightMatrixT& m = form.State().WeightMatrix;
        for (const Change& c : changes)
            m[c.a][c.b] = after ? c.after : c.before;
    }
    std::size_t Bytes() const override { return sizeof(*this) + MatrixBytes(); }
    std::size_t MatrixBytes() const override { return VectorBytes(changes); }
};

struct GraphHistory::GraphStep : Step {
    Snapshot before;
    Snapshot after;
    // The matrix of the state not shown: the one before while the step is done. Undo and redo
    // swap it with the graph's own, so neither is copied.
    mutable KeptMatrix other;
    GraphStep(Snapshot before, Snapshot after, KeptMatrix other)
        : before(std::move(before))
        , after(std::move(after))
        , other(std::move(other))
    {
    }
    void Apply(GraphView& form, bool toAfter) const override
    {
        (toAfter ? after : before).Restore(form);
        WeightMatrixT& m = form.State().WeightMatrix;
        KeptMatrix shown = KeptMatrix::Take(m);
        other.GiveTo(m);
        other = std::move(shown);
    }
    std::size_t Bytes() const override { return sizeof(*this) + before.Bytes() + after.Bytes() + other.Bytes(); }
    std::size_t MatrixBytes() const override { return other.Bytes(); }
    const KeptMatrix* Kept() const override { return &other; }
};

GraphHistory::GraphHistory(GraphView& form)
    : form_(form)
{
    stack_.setUndoLimit(kStepLimit);
}

GraphHistory::~GraphHistory() = default;

void GraphHistory::Run(const std::function<void()>& change, const std::function<void()>& record)
{
    FlushDrag();
    try {
        change();
    } catch (...) {
        record();
        RearmDrag();
        throw;
    }
    record();
    RearmDrag();
}

void GraphHistory::RecordCreation(const std::function<void()>& change)
{
    auto step = std::make_shared<CreationStep>();
    const plexaro::GraphState& state = form_.State();
    step->countBefore = state.PointCount;
    step->sizeBefore = state.WeightMatrix.size();
    step->textsBefore = CountTexts::Of(form_);
    const std::size_t markersBefore = form_.Markers().size();
    Run(change, [&] {
        step->countAfter = state.PointCount;
        step->sizeAfter = state.WeightMatrix.size();
        step->textsAfter = CountTexts::Of(form_);
        step->made = Records(form_.Markers(), markersBefore);
        step->what = step->countAfter == step->countBefore + 1
            ? QStringLiteral("создание вершины %1").arg(step->countAfter)
            : QStringLiteral("создание вершин %1 - %2").arg(step->countBefore + 1).arg(step->countAfter);
        if (step->countAfter != step->countBefore || !step->made.empty() || !(step->textsAfter == step->textsBefore))
            Push(step);
    });
}

void GraphHistory::RecordMatrix(const std::function<void()>& change)
{
    const Cells before = Cells::Of(form_.State().WeightMatrix);
    Run(change, [&] {
        // The change writes cells only; the size cannot differ.
        const WeightMatrixT& m = form_.State().WeightMatrix;
        const std::size_t n = std::min(m.size(), before.n);
        auto step = std::make_shared<CellStep>();
        for (std::size_t a = 0; a < n; ++a) {
            std::size_t i = before.RowBegin(a);
            const std::size_t end = before.rowEnd[a];
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < n; ++b) {
                const std::int32_t old = i < end && before.column[i] == b ? before.value[i++] : 0;
                if (row[b] != old)
                    step->changes.push_back(
                        {static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), old, row[b]});
            }
        }
        if (!step->changes.empty()) {
            step->changes.shrink_to_fit();
            step->what = QStringLiteral("изменение весов");
            Push(step);
        }
    });
}

void GraphHistory::RecordEdge(std::int64_t f, std::int64_t k, const std::function<void()>& change)
{
    const auto n = static_cast<std::int64_t>(form_.State().WeightMatrix.size());
    if (f < 1 || k < 1 || f > n || k > n || f == k) {
        // No cell to write: the gesture only begins or ends an edge.
        change();
        return;
    }
    const auto a = static_cast<std::uint16_t>(f - 1);
    const auto b = static_cast<std::uint16_t>(k - 1);
    const WeightMatrixT& m = form_.State().WeightMatrix;
    auto step = std::make_shared<CellStep>();
    step->changes = {{a, b, m[a][b], 0}, {b, a, m[b][a], 0}};
    Run(change, [&] {
        std::vector<CellStep::Change>& changes = step->changes;
        for (CellStep::Change& c : changes)
            c.after = m[c.a][c.b];
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [](const CellStep::Change& c) { return c.after == c.before; }),
                      changes.end());
        step->what = QStringLiteral("ребро %1 - %2").arg(f).arg(k);
        if (!changes.empty())
            Push(step);
    });
}

void GraphHistory::RecordGraph(const std::function<void()>& change, const QString& what)
{
    Snapshot before = Snapshot::Of(form_);
    // The change replaces the matrix: the step takes the old one over, and the change starts from an
    // empty one, as it would make it first.
    WeightMatrixT& m = form_.State().WeightMatrix;
    KeptMatrix old = KeptMatrix::Take(m);
    // Before the change makes its own, so that the two are never held at once.
    for (int i = 0; i < stack_.count(); ++i)
        if (const KeptMatrix* kept = StepAt(i).Kept())
            old.ShareWith(*kept);
    Run(change, [&] {
        Snapshot after = Snapshot::Of(form_);
        if (after == before && old.Matches(m)) {
            old.GiveTo(m);
            return;
        }
        auto step = std::make_shared<GraphStep>(std::move(before), std::move(after), std::move(old));
        step->what = what;
        Push(std::move(step));
    });
}

void GraphHistory::DragBegins(kit::Image* marker)
{
    FlushDrag();
    dragged_ = marker;
    dragFrom_ = Position(*marker);
}

void GraphHistory::DragEnds()
{
    FlushDrag();
    dragged_ = nullptr;
}

void GraphHistory::FlushDrag()
{
    if (!dragged_ || Position(*dragged_) == dragFrom_)
        return;
    auto step = std::make_shared<DragStep>(dragged_->objectName(), dragFrom_, Position(*dragged_));
    step->what = QStringLiteral("перемещение вершины %1").arg(dragged_->objectName().mid(5));
    dragFrom_ = step->to;
    Push(std::move(step));
}

void GraphHistory::RearmDrag()
{
    // Moves from here on are a step of their own; a marker destroyed meanwhile ends the drag.
    if (dragged_)
        dragFrom_ = Position(*dragged_);
}

QString GraphHistory::Undo()
{
    FlushDrag();
    QString what;
    if (stack_.canUndo()) {
        what = stack_.undoText();
        stack_.undo();
    }
    RearmDrag();
    return what;
}

QString GraphHistory::Redo()
{
    FlushDrag();
    QString what;
    if (stack_.canRedo()) {
        what = stack_.redoText();
        stack_.redo();
    }
    RearmDrag();
    return what;
}

const GraphHistory::Step& GraphHistory::StepAt(int index) const
{
    return *static_cast<const Command*>(stack_.command(index))->step;
}

std::size_t GraphHistory::Bytes() const
{
    std::vector<std::shared_ptr<Step>> steps;
    std::vector<std::size_t> own;
    for (int i = 0; i < stack_.count(); ++i) {
        steps.push_back(static_cast<const Command*>(stack_.command(i))->step);
        own.push_back(steps.back()->Bytes());
    }
    return BytesOf(steps, own, 0);
}

std::size_t GraphHistory::BytesOf(const std::vector<std::shared_ptr<Step>>& steps, const std::vector<std::size_t>& own,
                                  std::size_t from)
{
    std::size_t bytes = 0;
    std::vector<const WeightMatrixT*> counted;
    for (std::size_t i = from; i < steps.size(); ++i) {
        bytes += own[i];
        const KeptMatrix* kept = steps[i]->Kept();
        const WeightMatrixT* shared = kept ? kept->Shared() : nullptr;
        if (shared && std::find(counted.begin(), counted.end(), shared) == counted.end()) {
            counted.push_back(shared);
            bytes += KeptMatrix::WholeBytes(*shared);
        }
    }
    return bytes;
}

std::size_t GraphHistory::MatrixBytes() const
{
    std::size_t bytes = 0;
    std::vector<const WeightMatrixT*> counted;
    for (int i = 0; i < stack_.count(); ++i) {
        bytes += StepAt(i).MatrixBytes();
        const KeptMatrix* kept = StepAt(i).Kept();
        const WeightMatrixT* shared = kept ? kept->Shared() : nullptr;
        if (shared && std::find(counted.begin(), counted.end(), shared) == counted.end()) {
            counted.push_back(shared);
            bytes += KeptMatrix::WholeBytes(*shared);
        }
    }
    return bytes;
}

void GraphHistory::SetByteBudget(std::size_t bytes)
{
    byteBudget_ = bytes;
}

void GraphHistory::Push(std::shared_ptr<Step> step)
{
    // Pushing drops the steps that were undone, and the oldest step beyond the step limit.
    stack_.push(new Command(form_, std::move(step)));
    Trim();
}

void GraphHistory::Trim()
{
    if (stack_.count() <= 1 || Bytes() <= byteBudget_)
        return;
    // QUndoStack drops steps by their number alone and only from the bottom on a push: the steps
    // that stay go onto a cleared stack again, all of them done, as they were (nothing is redone).
    std::vector<std::shared_ptr<Step>> steps;
    std::vector<std::size_t> own;
    for (int i = 0; i < stack_.count(); ++i) {
        steps.push_back(static_cast<const Command*>(stack_.command(i))->step);
        own.push_back(steps.back()->Bytes());
    }
    std::size_t first = 0;
    while (steps.size() - first > 1 && BytesOf(steps, own, first) > byteBudget_)
        ++first;
    stack_.clear();
    for (std::size_t i = first; i < steps.size(); ++i)
        stack_.push(new Command(form_, steps[i]));
}
