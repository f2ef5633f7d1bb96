// SPDX-License-Identifier: MIT
#pragma once
// The main window: toolbar strip, drawing area, status row, menu and the F1-F4 keys; the vertex
// markers are its child controls and alone hold the vertices' positions.
#include "FileSystem.h"
#include "Forms.h"
#include "Undo.h"
#include "kit/BitmapFile.h"
#include "kit/PictureReads.h"
#include "kit/Components.h"
#include "kit/ComboBox.h"
#include "kit/SpeedButton.h"
#include "kit/Image.h"

#include <QMainWindow>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <vector>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QTimer;

namespace plexaro {
class GraphState;
}

namespace kit {
class KeyPreview;
}

class TForm1 : public QMainWindow, public TableOwner, public GraphView {
    Q_OBJECT
public:
    TForm1(plexaro::GraphState& state, Forms& forms);
    ~TForm1() override;

    // The client area under the menu bar; the markers' positions are in its coordinates.
    QWidget* Client() const { return client_; }
    kit::Components& Components() { return components_; }
    plexaro::GraphState& State() override { return state_; }
    QWidget* Window() override { return this; }
    // The files are read and written through files, which must outlive the window; by default the
    // system's.
    void UseFiles(const plexaro::FileSystem& files) { files_ = &files; }

    // The controls keep the names the windows are written with; where a name hides a role, it is said.
    QFrame* Bevel1; // the frame round the search toolbar
    kit::SpeedButton* SpeedButton2; // search by number
    kit::ComboBox* ComboBox1; // its box: the vertex numbers
    kit::SpeedButton* SpeedButton3; // search by degree
    kit::ComboBox* ComboBox2; // its box: the degrees
    kit::SpeedButton* SpeedButton4; // search by weight
    kit::ComboBox* ComboBox3; // its box: the weights
    kit::Image* Area; // the drawing area
    QLabel* Label2; // "Количество вершин:"
    QLabel* Label1; // the vertex count
    kit::Image* Empty; // never shown: its empty picture resets the drawing area
    kit::SpeedButton* SpeedButton1; // "Создать вершину"
    QMenu* N1; // "Файл"
    QAction* N2; // "Новый граф" (F1)
    QAction* N12; // a separator
    QAction* N3; // "Сохранить граф" (F2)
    QAction* N10; // "Загрузить граф" (F3)
    QAction* N11; // a separator
    QAction* N5; // "Настройки..." (F4)
    QAction* N4; // "Выход"
    QMenu* N7; // "Помощь"
    QAction* N6; // "Справка"
    QAction* N8; // "О программе..."

    void CreatePoint(std::int32_t X, std::int32_t Y);
    // While one lives, CreatePoint takes the pictures of the next `count` markers from reads of the
    // vertex picture made together (kit::PictureReads).
    class PictureRun {
    public:
        PictureRun(TForm1& form, std::int32_t count);
        ~PictureRun();
        PictureRun(const PictureRun&) = delete;
        PictureRun& operator=(const PictureRun&) = delete;

    private:
        TForm1& form_;
        kit::PictureReads reads_;
    };
    void NewGraph();
    void Draw(std::int32_t a, std::int32_t b);
    // The lines a walk over the matrix draws cell by cell with Draw, for the cells it stored before
    // it stopped: of matrix row a, the first stored[a] cells, where the weight is not 0. Each marker
    // is looked up once for them all.
    void DrawStored(const std::vector<std::int32_t>& stored) override;
    void DrawGraph() override;
    void LoadGraph();
    void SaveBitmap();

    // The undo history. Runs `change` (such as the weight table's "OK", which writes cells only) and
    // records it as one step, also when it throws; the exception then goes on.
    void RecordMatrixStep(const std::function<void()>& change) override;
    GraphHistory& History() { return *history_; }
    // Where the random places' generator gets its seed at each command; the clock when empty.
    // A test that replays a run fixes it.
    std::function<std::mt19937::result_type()> SeedSource;
    // Every image control but Area and Empty, in ownership order: the markers, and whatever a failed
    // creation left.
    std::vector<kit::Image*> Markers() const override;
    // The marker of that name, or of vertex k; null when there is none.
    kit::Image* Marker(const QString& name) const override;
    kit::Image* VertexMarker(std::int32_t k) const;
    // The two halves of CreatePoint around loading the picture, which the history also uses to make
    // markers again: an owned image control, then its place, name, parent and handlers.
    kit::Image* NewMarker() override;
    void PlaceMarker(kit::Image* marker, std::int32_t X, std::int32_t Y, const QString& name) override;
    // While a MarkerBatch lives, the markers PlaceMarker places stay hidden; when the last one ends,
    // however its command ends, they are shown together with one repaint of the client area.
    void BatchMarkers(bool begin) override;
    void ShowCountTexts(const QString& label, const QString& combo) override;
    QString CountLabelText() const override;
    QString CountBoxText() const override;

    void SpeedButton1Click(QObject* Sender);
    void MoveImage(QObject* Sender, kit::ShiftState Shift, int X, int Y);
    void ClickPoint(QObject* Sender);
    void DblClickPoint(QObject* Sender);
    void AreaClick(QObject* Sender);
    // Key is the virtual key code (kit::vk). F1 to F4 act whatever the modifiers; Ctrl+Z undoes, Ctrl+Shift+Z
    // and Ctrl+Y redo; every other key goes on to KeysWithoutMouse, which wants its own modifiers of each (Ctrl+N,
    // Ctrl+1 to Ctrl+3, Ctrl+Enter; F6 bare or with Shift; Space, Enter, Escape bare; arrows bare or with Shift).
    // Setting Key to 0 consumes the key.
    void FormKeyDown(QObject* Sender, std::uint16_t& Key, Qt::KeyboardModifiers Shift);

    // True when some entry of the box's list has the value; converts the entries in order.
    bool DoubleNum(QComboBox* ComboBox, std::int32_t Num);
    // True when the text is integer text.
    bool Enter(const QString& Text);
    // The ring around vertex k's marker; nothing when vertex k has no marker.
    void ShowPointNum(std::int32_t k);
    // The line between the markers of p and q; nothing when either has no marker.
    void ShowRebro(std::int32_t p, std::int32_t q);
    // ShowRebro's line for every cell of the weight, each edge stored both ways drawn once.
    void ShowEdgesOfWeight(std::int32_t weight);

    void ComboBox1DropDown(QObject* Sender);
    void ComboBox2DropDown(QObject* Sender);
    void ComboBox3DropDown(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void SpeedButton3Click(QObject* Sender);
    void SpeedButton4Click(QObject* Sender);

    void N2Click(QObject* Sender);
    void N3Click(QObject* Sender);
    void N10Click(QObject* Sender);
    void N5Click(QObject* Sender);
    void N4Click(QObject* Sender);
    void N6Click(QObject* Sender);
    void N8Click(QObject* Sender);

signals:
    // The main window has closed: the program ends.
    void Closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildLayout();
    void BuildMenu();
    // The keys that do without the mouse what the mouse does: creating vertices, the searches, the
    // vertex focus and, on the focused vertex, click, double-click, moves and forgetting an edge.
    void KeysWithoutMouse(std::uint16_t& Key, Qt::KeyboardModifiers Shift);
    kit::Image* FocusedMarker() const;
    // The next (1) or previous (-1) vertex in number order takes the focus.
    void FocusVertex(int direction);
    void CreateByKey();
    void MoveByKey(kit::Image* marker, int dx, int dy);
    // The frame of the moves by key so far: the redraw, and the place told.
    void DrawKeyMoveFrame();
    // Ends the moves of a vertex by a key held down: its frame drawn, its step ended.
    void EndKeyMove();
    // Ends the step of a key's moves, as the key is let go: a repeat after it starts a step of its
    // own. Their frame may be still to come.
    void EndKeyStep();
    // Where the focused vertex (`focused`, before the command) went away with its marker, the focus
    // goes on to another control. `told`, what the command did, is told on the control that has the
    // focus afterwards, once.
    void KeepKeyFocus(const QPointer<kit::Image>& focused, const QString& told = QString());
    // What a command did, for a screen reader, on the control with the focus.
    // `focusArrives`: the focus comes back to the control (after a box), which reads the text then.
    void Tell(const QString& text, bool focusArrives = false);
    void TellEdgeBegun();
    // A point of the drawing area; 64-bit, since a marker's position takes any 32-bit value.
    struct Centre {
        std::int64_t x = 0;
        std::int64_t y = 0;
    };
    // Marker k's centre in drawing-area coordinates, or false when vertex k has no marker.
    bool MarkerCentre(std::int32_t k, Centre& centre) const;
    // What a screen reader reads of a vertex after its name: its place and its edges with their weights.
    QString VertexDescription(const kit::Image& marker) const;
    // The hint of the edge nearest to a point of the drawing area, within a few pixels of its line.
    QString EdgeHint(QPoint at) const;
    // Every vertex's marker centre, and whether it has a marker, by vertex number less one.
    void MarkerCentres(std::vector<Centre>& centres, std::vector<char>& present) const;
    // Draws in the drawing area's pen, in batches, the line between the markers of each cell
    // ForEachCell visits with `keep` and `once` where take(a, b) holds; once(a, b, segment) holds
    // where the segment covers the same pixels either way.
    template <class Keep, class Once, class Take>
    void DrawCells(Keep keep, Once once, Take take);
    std::int32_t FixedWeight() const;
    // The vertex count in the status row and in the vertex-number search box.
    void ShowVertexCount();
    // The vertex count as a screen reader is told it: the count the status row shows. A creation
    // that fails can have taken a vertex number that no marker holds.
    QString CountTold() const;
    // What a failed load left, told after its error box: an empty graph or the part read.
    QString FailedLoadTold() const;
    // The drawing area's description: what the last search highlighted while it is shown, then the
    // keys. A screen reader reaches it at any time, without searching again.
    QString AreaDescription() const;
    void CreateVertices();
    void ShowNewMarkers();
    void Reseed();

    // What the highlights on the drawing area show, found by the last search; empty once redrawn.
    QString highlighted_;
    plexaro::GraphState& state_;
    const plexaro::FileSystem* files_ = &plexaro::SystemFiles();
    Forms& forms_;
    kit::Components components_;
    QWidget* client_;
    kit::KeyPreview* keyPreview_;
    std::unique_ptr<GraphHistory> history_;
    std::mt19937 random_;
    bool centred_ = false;
    bool keysTold_ = false;
    kit::PictureReads* pictureReads_ = nullptr;
    // Markers CreatePoint made hidden while a MarkerBatch lives, in creation order.
    int batching_ = 0;
    std::vector<QPointer<kit::Image>> hiddenMarkers_;
    // The vertex a key is moving, from the key's press to its release.
    QPointer<kit::Image> keyMoved_;
    QTimer* keyMoveFrame_ = nullptr;
    // The vertex whose moves by key the frame still to come shows.
    QPointer<kit::Image> keyFramed_;
};
