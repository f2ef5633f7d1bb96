// SPDX-License-Identifier: MIT
#include "Undo.h"

#include "UndoCommands.h"

#include <QPointer>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

using plexaro::WeightMatrixT;
using undo::Cells;
using undo::CountTexts;
using undo::KeptMatrix;
using undo::Position;
using undo::Records;
using undo::Snapshot;

// Records user changes to a graph as steps on a QUndoStack and takes them back or repeats them.
// The Record methods copy what they need of the old state, run the caller's change and compare the
// result with that copy; only a real difference reaches Push. Push hands the command to the stack
// and, unless it was merged into the step before, lets Trim drop old steps over the byte budget.
// The counter moveRun_ ties it together: moves merge only under one value, so the other recorded
// actions, undo and redo advance it.
GraphHistory::GraphHistory(GraphView& form)
    : form_(form)
{
    // Qt accepts an undo limit only while the stack is empty, so it is set before any step can be
    // pushed.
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
        // What the change did before it threw is recorded too, so that a half-finished action can
        // still be undone.
        record();
        BeginMoves();
        throw;
    }
    record();
    // Moves recorded inside the change itself carry the current run; advancing it again keeps
    // later moves from merging with them.
    BeginMoves();
}

void GraphHistory::RecordCreation(const std::function<void()>& change)
{
    CreationCommand::Contents c;
    const plexaro::GraphState& state = form_.State();
    c.countBefore = state.PointCount;
    c.sizeBefore = state.WeightMatrix.size();
    c.textsBefore = CountTexts::Of(form_);
    // Markers come in ownership order, so those past this count are the ones the change made.
    const std::size_t markersBefore = form_.Markers().size();
    Run(change, [&] {
        c.countAfter = state.PointCount;
        c.sizeAfter = state.WeightMatrix.size();
        c.textsAfter = CountTexts::Of(form_);
        c.made = Records(form_.Markers(), markersBefore);
        // From 4 vertices to 5 the step is named "создание вершины 5", from 4 to 7 "создание
        // вершин 5 - 7".
        const QString what = c.countAfter == c.countBefore + 1
            ? QStringLiteral("создание вершины %1").arg(c.countAfter)
            : QStringLiteral("создание вершин %1 - %2").arg(c.countBefore + 1).arg(c.countAfter);
        // The count alone does not decide: a creation that failed may leave a marker behind with
        // the count unchanged, and that is a step too.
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
                // The copy leaves zero cells out and is read in step with b, so its columns must
                // ascend within a row. For an old row 0 7 0 3 it holds columns 1 and 3: b = 0
                // gives 0, b = 1 gives 7 and moves i on, b = 2 gives 0 again.
                const std::int32_t old = i < end && before.column[i] == b ? before.value[i++] : 0;
                if (row[b] != old)
                    changes.push_back({static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b), old, row[b]});
            }
        }
        if (!changes.empty()) {
            // The list lives as long as its step, so the spare room left by its growth is given
            // back.
            changes.shrink_to_fit();
            Push(new CellCommand(form_, QStringLiteral("изменение весов"), std::move(changes)));
        }
    });
}

void GraphHistory::RecordEdge(std::int64_t f, std::int64_t k, const std::function<void()>& change)
{
    const auto n = static_cast<std::int64_t>(form_.State().WeightMatrix.size());
    // Vertices count from 1 and cells from 0; the check must come before the subtraction and the
    // narrowing to 16 bits below.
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
        // Each direction is judged alone: a change that writes only one of the two cells leaves a
        // step of one cell.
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
        // The snapshots are compared before the matrices. When both agree, the old matrix goes
        // back into the state and no step is made.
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
    // The pointer turns null if the move destroys the marker, and then nothing is recorded.
    const QPointer<kit::Image> moved = marker;
    const auto record = [&] {
        // This does not go through Run, which would advance moveRun_ and make each move of a drag
        // a step of its own.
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
        // The name is read first: after undo() the stack's text already names the step before.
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
    // The cast holds because only Push and Trim put commands on the stack, and both push Command
    // objects.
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
        // Sharing is told by the matrix's address. If three steps own 10, 20 and 30 bytes and the
        // last two share a matrix of 1000, the sum from 0 is 1060 and from 2 still 1030.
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
    // Sums anew for each candidate start, since a shared matrix is freed only with the last step
    // that holds it. The newest step stays even when it alone exceeds the budget.
    while (steps.size() - first > 1 && BytesOf(steps, own, first) > byteBudget_)
        ++first;
    std::vector<Command*> kept;
    // The replacements must exist before clear(), which deletes the commands they are made from.
    for (std::size_t i = first; i < steps.size(); ++i)
        kept.push_back(const_cast<Command*>(steps[i])->Renewed());
    stack_.clear();
    for (Command* command : kept)
        stack_.push(command);
}
