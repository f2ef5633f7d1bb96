// SPDX-License-Identifier: MIT
#include "Undo.h"

#include "GraphState.h"
#include "Limits.h"
#include "kit/Image.h"

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPoint>
#include <QPointer>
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
    std::size_t Bytes() const { return ::Bytes(markers) + texts.Bytes(); }
    bool operator==(const Snapshot& o) const
    {
        return pointCount == o.pointCount && markers == o.markers && texts == o.texts;
    }
};

// The id that lets QUndoStack offer a move to the move before it.
constexpr int kMoveId = 1;

} // namespace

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
    virtual const KeptMatrix* Kept() const { return nullptr; }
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
        CountTexts textsBefore;
        CountTexts textsAfter;
        MarkerRecords made;
    };
    CreationCommand(GraphView& form, const QString& what, Contents contents)
        : Command(form, what)
        , c_(std::move(contents))
    {
    }
    std::size_t Bytes() const override
    {
        return sizeof(*this) + ::Bytes(c_.made) + c_.textsBefore.Bytes() + c_.textsAfter.Bytes();
    }
    Command* Renewed() override { return new CreationCommand(form_, text(), std::move(c_)); }

private:
    void Apply(bool after) override
    {
        WeightMatrixT& m = form_.State().WeightMatrix;
        if (after) {
            for (const MarkerRecord& record : c_.made)
                Append(form_, record);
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
    int id() const override { return kMoveId; }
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
    std::size_t Bytes() const override { return sizeof(*this) + TextBytes(name_); }
    // The moves under way go on merging into the step renewed.
    Command* Renewed() override { return new MoveCommand(form_, std::move(name_), from_, to_, run_); }

private:
    void Apply(bool after) override
    {
        if (auto* marker = form_.Marker(name_))
            MoveMarker(*marker, after ? to_ : from_);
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
    std::size_t MatrixBytes() const override { return VectorBytes(changes_); }
    Command* Renewed() override { return new CellCommand(form_, text(), std::move(changes_)); }

private:
    void Apply(bool after) override
    {
        WeightMatrixT& m = form_.State().WeightMatrix;
        for (const Change& c : changes_)
            m[c.a][c.b] = after ? c.after : c.before;
    }
    std::vector<Change> changes_;
};

// A graph replaced: the whole graph before and after.
class GraphHistory::GraphCommand : public Command {
public:
    GraphCommand(GraphView& form, const QString& what, Snapshot before, Snapshot after, KeptMatrix other)
        : Command(form, what)
        , before_(std::move(before))
        , after_(std::move(after))
        , other_(std::move(other))
    {
    }
    std::size_t Bytes() const override { return sizeof(*this) + before_.Bytes() + after_.Bytes() + other_.Bytes(); }
    std::size_t MatrixBytes() const override { return other_.Bytes(); }
    const KeptMatrix* Kept() const override { return &other_; }
    Command* Renewed() override
    {
        return new GraphCommand(form_, text(), std::move(before_), std::move(after_), std::move(other_));
    }

private:
    void Apply(bool toAfter) override
    {
        (toAfter ? after_ : before_).Restore(form_);
        WeightMatrixT& m = form_.State().WeightMatrix;
        KeptMatrix shown = KeptMatrix::Take(m);
        other_.GiveTo(m);
        other_ = std::move(shown);
    }
    Snapshot before_;
    Snapshot after_;
    // The matrix of the state not shown: the one before while the step is done. Undo and redo
    // swap it with the graph's own, so neither is copied.
    KeptMatrix other_;
};

GraphHistory::GraphHistory(GraphView& form)
    : form_(form)
{
    stack_.setUndoLimit(kStepLimit);
}

GraphHistory::~GraphHistory() = default;

void GraphHistory::Run(const std::function<void()>& change, const std::function<void()>& record)
{
    // Any other action ends the moves' step, whether it makes a step or not.
    BeginMoves();
    try {
        change();
    } catch (...) {
        record();
        BeginMoves();
        throw;
    }
    record();
    BeginMoves();
}

void GraphHistory::RecordCreation(const std::function<void()>& change)
{
    CreationCommand::Contents c;
    const plexaro::GraphState& state = form_.State();
    c.countBefore = state.PointCount;
    c.sizeBefore = state.WeightMatrix.size();
    c.textsBefore = CountTexts::Of(form_);
    const std::size_t markersBefore = form_.Markers().size();
    Run(change, [&] {
        c.countAfter = state.PointCount;
        c.sizeAfter = state.WeightMatrix.size();
        c.textsAfter = CountTexts::Of(form_);
        c.made = Records(form_.Markers(), markersBefore);
        const QString what = c.countAfter == c.countBefore + 1
            ? QStringLiteral("создание вершины %1").arg(c.countAfter)
            : QStringLiteral("создание вершин %1 - %2").arg(c.countBefore + 1).arg(c.countAfter);
        if (c.countAfter != c.countBefore || !c.made.empty() || !(c.textsAfter == c.textsBefore))
            Push(new CreationCommand(form_, what, std::move(c)));
    });
}

void GraphHistory::RecordMatrix(const std::function<void()>& change)
{
    const Cells before = Cells::Of(form_.State().WeightMatrix);
    Run(change, [&] {
        // The change writes cells only; the size cannot differ.
        const WeightMatrixT& m = form_.State().WeightMatrix;
        const std::size_t n = std::min(m.size(), before.n);
        std::vector<CellCommand::Change> changes;
        for (std::size_t a = 0; a < n; ++a) {
            std::size_t i = before.RowBegin(a);
            const std::size_t end = before.rowEnd[a];
            const std::int32_t* row = m[a];
            for (std::size_t b = 0; b < n; ++b) {
                const std::int32_t old = i < end && before.column[i] == b ? before.value[i++] : 0;
                if (row[b] != old)
                    changes.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), old, row[b]});
            }
        }
        if (!changes.empty()) {
            changes.shrink_to_fit();
            Push(new CellCommand(form_, QStringLiteral("изменение весов"), std::move(changes)));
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
    std::vector<CellCommand::Change> changes = {{a, b, m[a][b], 0}, {b, a, m[b][a], 0}};
    Run(change, [&] {
        for (CellCommand::Change& c : changes)
            c.after = m[c.a][c.b];
        changes.erase(std::remove_if(changes.begin(), changes.end(),
                                     [](const CellCommand::Change& c) { return c.after == c.before; }),
                      changes.end());
        if (!changes.empty())
            Push(new CellCommand(form_, QStringLiteral("ребро %1 - %2").arg(f).arg(k), std::move(changes)));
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
        if (const KeptMatrix* kept = CommandAt(i).Kept())
            old.ShareWith(*kept);
    Run(change, [&] {
        Snapshot after = Snapshot::Of(form_);
        if (after == before && old.Matches(m)) {
            old.GiveTo(m);
            return;
        }
        Push(new GraphCommand(form_, what, std::move(before), std::move(after), std::move(old)));
    });
}

void GraphHistory::RecordMove(kit::Image* marker, const std::function<void()>& move)
{
    const QPoint from = Position(*marker);
    const QPointer<kit::Image> moved = marker;
    const auto record = [&] {
        if (moved && Position(*moved) != from)
            Push(new MoveCommand(form_, moved->objectName(), from, Position(*moved), moveRun_));
    };
    try {
        move();
    } catch (...) {
        record();
        throw;
    }
    record();
}

void GraphHistory::BeginMoves()
{
    ++moveRun_;
}

QString GraphHistory::Undo()
{
    BeginMoves();
    QString what;
    if (stack_.canUndo()) {
        what = stack_.undoText();
        stack_.undo();
    }
    return what;
}

QString GraphHistory::Redo()
{
    BeginMoves();
    QString what;
    if (stack_.canRedo()) {
        what = stack_.redoText();
        stack_.redo();
    }
    return what;
}

const GraphHistory::Command& GraphHistory::CommandAt(int index) const
{
    return *static_cast<const Command*>(stack_.command(index));
}

std::size_t GraphHistory::Bytes() const
{
    std::vector<const Command*> steps;
    std::vector<std::size_t> own;
    for (int i = 0; i < stack_.count(); ++i) {
        steps.push_back(&CommandAt(i));
        own.push_back(steps.back()->Bytes());
    }
    return BytesOf(steps, own, 0);
}

std::size_t GraphHistory::BytesOf(const std::vector<const Command*>& steps, const std::vector<std::size_t>& own,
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
        bytes += CommandAt(i).MatrixBytes();
        const KeptMatrix* kept = CommandAt(i).Kept();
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

void GraphHistory::Push(Command* command)
{
    // Pushing drops the steps that were undone, and the oldest step beyond the step limit. A move
    // merged into the step before adds no bytes, and the history is not counted again.
    const std::uint64_t serial = command->serial = ++pushes_;
    stack_.push(command);
    if (stack_.count() > 0 && CommandAt(stack_.count() - 1).serial == serial)
        Trim();
}

void GraphHistory::Trim()
{
    if (stack_.count() <= 1 || Bytes() <= byteBudget_)
        return;
    // QUndoStack drops steps by their number alone and only from the bottom on a push: the steps
    // that stay go onto a cleared stack again, all of them done, as they were (nothing is redone).
    std::vector<const Command*> steps;
    std::vector<std::size_t> own;
    for (int i = 0; i < stack_.count(); ++i) {
        steps.push_back(&CommandAt(i));
        own.push_back(steps.back()->Bytes());
    }
    std::size_t first = 0;
    while (steps.size() - first > 1 && BytesOf(steps, own, first) > byteBudget_)
        ++first;
    std::vector<Command*> kept;
    for (std::size_t i = first; i < steps.size(); ++i)
        kept.push_back(const_cast<Command*>(steps[i])->Renewed());
    stack_.clear();
    for (Command* command : kept)
        stack_.push(command);
}
