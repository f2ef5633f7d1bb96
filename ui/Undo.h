// SPDX-License-Identifier: MIT
#pragma once
// The graph's history on Qt's undo stack. Every user action that changes the graph is one step, and
// a step stores only what its action changed. Undo and redo bring back the graph exactly (matrix,
// PointCount, markers with names, positions and stacking order, the count texts), forget a begun
// edge and redraw. The history keeps at most kStepLimit steps and about kByteBudget bytes; the
// oldest steps go first, without a word.
#include <QString>
#include <QUndoStack>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kit {
class Image;
}

namespace plexaro {
class GraphState;
}

// What the history needs of the main window, and no more: the graph; its markers, found, made and
// placed again, and shown together; the count texts; and the redraw.
class GraphView {
public:
    virtual plexaro::GraphState& State() = 0;
    // The markers in ownership order, and whatever a failed creation left.
    virtual std::vector<kit::Image*> Markers() const = 0;
    virtual kit::Image* Marker(const QString& name) const = 0;
    virtual kit::Image* NewMarker() = 0;
    virtual void PlaceMarker(kit::Image* marker, std::int32_t X, std::int32_t Y, const QString& name) = 0;
    // Between a true and a false, the markers placed stay hidden, to be shown together at the false.
    virtual void BatchMarkers(bool begin) = 0;
    virtual QString CountLabelText() const = 0;
    virtual QString CountBoxText() const = 0;
    virtual void ShowCountTexts(const QString& label, const QString& combo) = 0;
    virtual void DrawGraph() = 0;

protected:
    ~GraphView() = default;
};

// Markers placed while it lives are shown together when it ends, however its command ends.
class MarkerBatch {
public:
    explicit MarkerBatch(GraphView& form)
        : form_(form)
    {
        form_.BatchMarkers(true);
    }
    ~MarkerBatch() { form_.BatchMarkers(false); }
    MarkerBatch(const MarkerBatch&) = delete;
    MarkerBatch& operator=(const MarkerBatch&) = delete;

private:
    GraphView& form_;
};

class GraphHistory {
public:
    static constexpr int kStepLimit = 100;
    static constexpr std::size_t kByteBudget = std::size_t(256) << 20;

    explicit GraphHistory(GraphView& form);
    ~GraphHistory();
    GraphHistory(const GraphHistory&) = delete;
    GraphHistory& operator=(const GraphHistory&) = delete;

    // Each runs `change` and records what it changed as one step, also when `change` throws (the
    // exception then goes on); a change that changed nothing is no step.
    // Vertex creation: the new markers and the counter.
    void RecordCreation(const std::function<void()>& change);
    // Cells alone, such as the weight table's "OK": the cells that differ afterwards.
    void RecordMatrix(const std::function<void()>& change);
    // The edge gesture from vertex f to vertex k: the two cells between them.
    void RecordEdge(std::int64_t f, std::int64_t k, const std::function<void()>& change);
    // Anything that replaces the graph (a new graph, a load): the whole graph before and after.
    // `what` names it for undo and redo.
    void RecordGraph(const std::function<void()>& change, const QString& what);

    // A marker's move, run by `move`: the moves of one marker with no other step, undo or redo
    // between them and no BeginMoves are one step (a drag, from the press to the release; a key held
    // down). A move that ends where its step began leaves no step.
    void RecordMove(kit::Image* marker, const std::function<void()>& move);
    // The moves from here on are a step apart from those before: a press of the mouse or of a key.
    void BeginMoves();

    // Each returns what it undid or redid, as the step names it ("ребро 1 - 2"); empty when there
    // was nothing to undo or redo.
    QString Undo();
    QString Redo();

    const QUndoStack& Stack() const { return stack_; }
    // What the steps hold, in bytes, and the part of it that is matrix cells.
    std::size_t Bytes() const;
    std::size_t MatrixBytes() const;
    std::size_t ByteBudget() const { return byteBudget_; }
    // Takes effect at the next step.
    void SetByteBudget(std::size_t bytes);

private:
    // One class per kind of step, each a QUndoCommand; a move merges with the move before it.
    class Command;
    class CreationCommand;
    class MoveCommand;
    class CellCommand;
    class GraphCommand;

    // Runs the change, then `record` on its way out, whether it returns or throws.
    void Run(const std::function<void()>& change, const std::function<void()>& record);
    void Push(Command* command);
    const Command& CommandAt(int index) const;
    // Drops the oldest steps while the history is over its byte budget, the newest step always kept.
    void Trim();
    // What the steps from `from` on hold, given what each holds of its own, a matrix that several
    // of them share counted once.
    static std::size_t BytesOf(const std::vector<const Command*>& steps, const std::vector<std::size_t>& own,
                               std::size_t from);

    GraphView& form_;
    QUndoStack stack_;
    std::size_t byteBudget_ = kByteBudget;
    // The moves pushed under one run merge.
    std::uint64_t moveRun_ = 1;
    // Pushes counted, to tell a step pushed from one merged into the step before.
    std::uint64_t pushes_ = 0;
};
