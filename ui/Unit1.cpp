#include "Unit1.h"

#include "CountWord.h"
#include "GraphQueries.h"
#include "GraphState.h"
#include "GraphTextFile.h"
#include "IntegerText.h"
#include "Limits.h"
#include "SafeFile.h"
#include "Unit2.h"
#include "Unit3.h"
#include "Undo.h"
#include "kit/Accessibility.h"
#include "kit/BitmapFile.h"
#include "kit/BusyCursor.h"
#include "kit/ErrorGuard.h"
#include "kit/KeyPreview.h"
#include "kit/Messages.h"
#include "kit/Platform.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMoveEvent>
#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QBuffer>
#include <QFileInfo>
#include <QImageWriter>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

using namespace plexaro;

namespace {

const QString kVertexPicture = QStringLiteral("Вершина.bmp");

// Offset of the drawing area in the client area: client y is area y + 28.
constexpr int kAreaTop = 28;
// The vertex picture's pixel (5, 5) is the vertex's centre.
constexpr int kCentre = 5;
// A press creating at least this many vertices shows the busy pointer while it runs.
constexpr std::int32_t kBusyCreation = 200;

// Lines go to the canvas in batches, which it may share out among threads. A drawing of 65,536
// lines or more takes a while: the busy pointer shows from then on.
class SegmentBatches {
public:
    explicit SegmentBatches(kit::Canvas& canvas) : canvas_(canvas) { batch_.reserve(1024); }
    void Add(const kit::Segment& segment)
    {
        batch_.push_back(segment);
        if (batch_.size() == kBusyFrom && !busy_)
            busy_.emplace();
        if (batch_.size() < kBatch)
            return;
        canvas_.Lines(batch_);
        batch_.clear();
    }
    // Draws what is left.
    void Finish()
    {
        canvas_.Lines(batch_);
        batch_.clear();
    }

private:
    static constexpr std::size_t kBusyFrom = 1 << 16;
    // Each batch the threads share ends in laying their masks over the picture: few and large.
    static constexpr std::size_t kBatch = 1 << 18;
    kit::Canvas& canvas_;
    std::vector<kit::Segment> batch_;
    std::optional<kit::BusyCursor> busy_;
};

// The cells (a, b) whose weight `keep` takes, between vertices present, read along the rows, which
// are contiguous, runs of empty cells skipped a block at a time. Of two mirror cells both taken,
// only the one above the diagonal is visited where `once(a, b)` holds, the line between the two
// vertices covering the same pixels either way.
template <class Keep, class Once, class Visit>
void ForEachCell(const WeightMatrixT& m, const std::vector<char>& present, Keep keep, Once once, Visit visit)
{
    plexaro::ForEachNonzeroBlock(m, [&](std::size_t a, const std::int32_t* row, std::size_t from, std::size_t to) {
        if (!present[a])
            return;
        for (std::size_t b = from; b < to; ++b)
            if (keep(row[b]) && present[b] && !(a > b && keep(m[b][a]) && once(a, b)))
                visit(a, b);
    });
}

// What a screen reader is told of a result: the first ten things found, then a count of the rest.
constexpr std::size_t kNamedFound = 10;

// "Найдено вершин: 2: 4, 6": how many, then which, the rest counted.
QString FoundText(const QString& what, std::size_t count, const QStringList& named)
{
    QString text = QStringLiteral("%1: %2").arg(what).arg(count);
    if (!named.isEmpty())
        text += QStringLiteral(": ") + named.join(QStringLiteral(", "));
    if (count > std::size_t(named.size()))
        text += QStringLiteral(" и еще %1").arg(count - std::size_t(named.size()));
    return text;
}

// The edges of weight w (w not 0): the pairs of vertices joined by a cell of that weight either
// way, a vertex's own cell included. The first kNamedFound of them, as "1 - 2", go to `named`.
std::size_t CountEdgesOfWeight(const WeightMatrixT& m, std::int32_t w, QStringList* named = nullptr)
{
    std::size_t count = 0;
    for (std::size_t a = 0; a < m.size(); ++a) {
        const std::int32_t* row = m[a];
        for (std::size_t b = 0; b < m.size(); ++b) {
            const bool edge = row[b] == w && (a <= b || m[b][a] != w);
            if (edge && named && std::size_t(named->size()) < kNamedFound)
                *named << QStringLiteral("%1 - %2").arg(std::min(a, b) + 1).arg(std::max(a, b) + 1);
            count += edge;
        }
    }
    return count;
}

QString FoundVertices(const std::vector<std::int32_t>& found)
{
    QStringList named;
    for (std::size_t i = 0; i < found.size() && i < kNamedFound; ++i)
        named << QString::number(found[i]);
    return FoundText(QStringLiteral("Найдено вершин"), found.size(), named);
}

const char* const kHelpLines[] = {
    "Данная программа предназначена для",
    "создания или рисования простых графов.",
    "Как известно графы состоят из вершин и",
    "ребер. Чтобы создать вершину нажмите",
    "на кнопку \"Создать вершину\". На окне",
    "появится маленький кружочек - это и есть",
    "Вершина. Вы можете ее перетаскивать с",
    "помощью мыши. Чтобы создать ребро нужно",
    "щелкнуть на одной вершине и дважды на",
    "другой - между ними появится ребро.",
    "В настройках вы можете задать количество",
    "создаваемых вершин и также можете настроить",
    "веса ребер. Программа сохраняет граф ввиде",
    "текстового файла и рисунка в папке с",
    "программой и оттуда же их загружает",
};

// The keys a keyboard user can find in the program: the main window and its drawing area describe
// themselves with them, read as each gets the focus.
const char* const kKeys =
    "Клавиши: Ctrl+N - создать вершину; F6 и Shift+F6 - следующая и предыдущая вершина; на вершине: пробел - "
    "щелчок, Enter - двойной щелчок, стрелки - сдвиг на 1 пиксель, с Shift - на 10, Escape - отменить начатое "
    "ребро; Ctrl+1, Ctrl+2, Ctrl+3 - поиск по номеру, степени и весу, Ctrl+Enter - поиск в поле; Ctrl+Z - "
    "отменить, Ctrl+Y - повторить; F1 - новый граф, F2 - сохранить, F3 - загрузить, F4 - настройки; в настройках "
    "Ctrl+T - таблица весов, Ctrl+Enter - OK";

// The hint on an edge reaches this far from its line: three whole pixels.
constexpr double kEdgeReach = 3.5;

// The squared distance from p to the segment from a to b.
double SquaredDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double length = dx * dx + dy * dy;
    const double t = length > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / length, 0.0, 1.0) : 0.0;
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A field read again and again within one command, its text converted only when it is another
// text: a text of a million characters, read for each of 5000 vertices, took seconds. The text a
// field gives shares the field's own, so the same text is known by its characters' address, which
// cannot be reused while this holds the text.
class FieldValue {
public:
    explicit FieldValue(const QLineEdit* field)
        : field_(field)
    {
    }
    std::int32_t Read()
    {
        const QString text = field_->text();
        if (!known_ || text.constData() != text_.constData() || text.size() != text_.size()) {
            value_ = StrToInt(Utf8(text));
            text_ = text;
            known_ = true;
        }
        return value_;
    }

private:
    const QLineEdit* field_;
    QString text_;
    std::int32_t value_ = 0;
    bool known_ = false;
};

QString Text(std::int32_t value)
{
    return QString::fromStdString(IntToStr(value));
}

// Pauses a control's repainting while many of its child controls come or go: each would add its
// rectangle to the window's dirty region one at a time, a union that grows with them, and be
// repainted as a dirty widget of its own. Resuming repaints the whole control once.
class UpdatesPaused {
public:
    explicit UpdatesPaused(QWidget* control) : control_(control->updatesEnabled() ? control : nullptr)
    {
        if (control_)
            control_->setUpdatesEnabled(false);
    }
    ~UpdatesPaused()
    {
        if (control_)
            control_->setUpdatesEnabled(true);
    }
    UpdatesPaused(const UpdatesPaused&) = delete;
    UpdatesPaused& operator=(const UpdatesPaused&) = delete;

private:
    QWidget* control_;
};

QString TooManyVertices()
{
    return QStringLiteral("Граф не может содержать больше %1 вершин").arg(kMaxVertices);
}

} // namespace

std::uint16_t VirtualKeyFromQt(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_F1: return 112;
    case Qt::Key_F2: return 113;
    case Qt::Key_F3: return 114;
    case Qt::Key_F4: return 115;
    case Qt::Key_F6: return 117;
    case Qt::Key_Y: return 89;
    case Qt::Key_Z: return 90;
    case Qt::Key_N: return 78;
    case Qt::Key_T: return 84;
    case Qt::Key_1: return 49;
    case Qt::Key_2: return 50;
    case Qt::Key_3: return 51;
    // The main Enter and the keypad's alike.
    case Qt::Key_Return: return 13;
    case Qt::Key_Enter: return 13;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    default: return 0;
    }
}

kit::KeyPreview* PreviewKeys(QWidget* window, std::function<void(std::uint16_t& Key, Qt::KeyboardModifiers Shift)> keyDown)
{
    return new kit::KeyPreview(window, [keyDown = std::move(keyDown)](int qtKey, Qt::KeyboardModifiers modifiers) {
        std::uint16_t key = VirtualKeyFromQt(qtKey);
        const std::uint16_t pressed = key;
        // The keypad's keys (its Enter, its arrows) act as the main ones.
        keyDown(key, modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier));
        // A handler consumes a key by setting it to 0.
        return pressed != 0 && key == 0;
    });
}

TForm1::TForm1(GraphState& state, Forms& forms)
    : QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                               | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , state_(state)
    , forms_(forms)
    , history_(std::make_unique<GraphHistory>(*this))
{
    setObjectName(QStringLiteral("Form1"));
    setAccessibleDescription(QString::fromUtf8(kKeys));
    setWindowTitle(QStringLiteral("Plexaro"));
    setFont(kit::SansFont(11));
    setWindowIcon(QIcon(QPixmap::fromImage(QImage(QStringLiteral(":/assets/plexaro.bmp")))));

    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("Client"));
    client_->setFixedSize(495, 354);
    QPalette face = client_->palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    client_->setPalette(face);
    client_->setAutoFillBackground(true);
    setCentralWidget(client_);

    BuildLayout();
    BuildMenu();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    kit::KeepNormalState(this);

    keyPreview_ = PreviewKeys(this, [this](std::uint16_t& Key, Qt::KeyboardModifiers Shift) { FormKeyDown(this, Key, Shift); });
    keyPreview_->OnRelease = [this](int qtKey) {
        if (VirtualKeyFromQt(qtKey) >= 37 && VirtualKeyFromQt(qtKey) <= 40)
            EndKeyMove();
    };
    keyMoveFrame_ = new QTimer(this);
    keyMoveFrame_->setSingleShot(true);
    keyMoveFrame_->setInterval(0);
    connect(keyMoveFrame_, &QTimer::timeout, this, kit::Guarded([this] { DrawKeyMoveFrame(); }));
}

TForm1::~TForm1() = default;

void TForm1::BuildLayout()
{
    auto own = [this](auto* control, const char* name) {
        control->setObjectName(QLatin1String(name));
        components_.Add(control);
        return control;
    };
    auto glyphButton = [&](const char* name, int left, const char* glyph, const QString& hint) {
        auto* button = own(new kit::SpeedButton(client_), name);
        button->setGeometry(left, 1, 25, 25);
        button->SetGlyph(QImage(QStringLiteral(":/assets/") + QLatin1String(glyph)));
        button->SetHint(hint);
        return button;
    };
    // Each box is read by the hint of the search button to its left, the one that searches with it.
    auto combo = [&](const char* name, int left, const kit::SpeedButton* button) {
        auto* box = own(new kit::ComboBox(client_), name);
        box->setGeometry(left, 3, 41, 21);
        kit::SetItemHeight(box, 13);
        // Named once, by the caption: a screen reader reads the edit field inside with the box, so a
        // name of the field's own would be read a second time.
        kit::CaptionWithoutShowing(box, button->toolTip());
        return box;
    };

    Bevel1 = own(new QFrame(client_), "Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(0, 0, 500, 28);
    SpeedButton2 = glyphButton("SpeedButton2", 0, "search-number.bmp", QStringLiteral("Поиск вершины с номером..."));
    ComboBox1 = combo("ComboBox1", 25, SpeedButton2);
    SpeedButton3 = glyphButton("SpeedButton3", 66, "search-degree.bmp", QStringLiteral("Поиск вершины со стпенью..."));
    ComboBox2 = combo("ComboBox2", 91, SpeedButton3);
    SpeedButton4 = glyphButton("SpeedButton4", 132, "search-weight.bmp", QStringLiteral("Поиск ребра с весом..."));
    ComboBox3 = combo("ComboBox3", 157, SpeedButton4);
    auto search = [this](kit::SpeedButton* button, void (TForm1::*handler)(QObject*)) {
        connect(button, &QToolButton::clicked, this, kit::Guarded([this, button, handler] { (this->*handler)(button); }));
    };
    search(SpeedButton2, &TForm1::SpeedButton2Click);
    search(SpeedButton3, &TForm1::SpeedButton3Click);
    search(SpeedButton4, &TForm1::SpeedButton4Click);
    ComboBox1->OnDropDown = [this] { ComboBox1DropDown(ComboBox1); };
    ComboBox2->OnDropDown = [this] { ComboBox2DropDown(ComboBox2); };
    ComboBox3->OnDropDown = [this] { ComboBox3DropDown(ComboBox3); };
    setTabOrder(ComboBox1, ComboBox2);
    setTabOrder(ComboBox2, ComboBox3);

    Area = own(new kit::Image(client_), "Area");
    Area->setGeometry(0, kAreaTop, 495, 298);
    Area->setAccessibleName(QStringLiteral("Область рисования"));
    kit::SetAccessibleRole(Area, QAccessible::Canvas);
    Area->setAccessibleDescription(QString::fromUtf8(kKeys));
    Area->OnClick = [this] { AreaClick(Area); };
    Area->HintAt = [this](QPoint at) { return EdgeHint(at); };

    Label2 = own(new QLabel(QStringLiteral("Количество вершин:"), client_), "Label2");
    Label2->setGeometry(7, 336, 103, 13);
    Label1 = own(new QLabel(QStringLiteral("0"), client_), "Label1");
    Label1->setGeometry(124, 336, 6, 13);
    // No accessible name: it would stand in for the count. The caption beside it labels it.
    Label2->setBuddy(Label1);

    Empty = own(new kit::Image(client_), "Empty");
    Empty->setGeometry(137, 332, 33, 20);
    Empty->setAccessibleName(QStringLiteral("Пустой рисунок"));

    SpeedButton1 = own(new kit::SpeedButton(client_), "SpeedButton1");
    SpeedButton1->setGeometry(371, 332, 124, 20);
    SpeedButton1->SetCaption(QStringLiteral("Создать вершину"));
    connect(SpeedButton1, &QToolButton::clicked, this, kit::Guarded([this] { SpeedButton1Click(SpeedButton1); }));

    // The combo boxes are edit controls, which stay above the picture controls and labels, the
    // markers included: a marker dragged onto the toolbar goes under them (CreatePoint).
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        box->raise();
}

void TForm1::BuildMenu()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    components_.Add(bar);
    auto menu = [&](const char* name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        components_.Add(m);
        return m;
    };
    auto item = [&](QMenu* parent, const char* name, const QString& caption, void (TForm1::*handler)(QObject*)) {
        QAction* action = parent->addAction(caption);
        action->setObjectName(QLatin1String(name));
        components_.Add(action);
        if (handler)
            connect(action, &QAction::triggered, this, kit::Guarded([this, handler, action] { (this->*handler)(action); }));
        return action;
    };
    auto separator = [&](QMenu* parent, const char* name) {
        QAction* action = parent->addSeparator();
        action->setObjectName(QLatin1String(name));
        components_.Add(action);
        return action;
    };

    N1 = menu("N1", QStringLiteral("Файл"));
    N2 = item(N1, "N2", QStringLiteral("Новый граф           F1"), &TForm1::N2Click);
    N12 = separator(N1, "N12");
    N3 = item(N1, "N3", QStringLiteral("Сохранить граф    F2"), &TForm1::N3Click);
    N10 = item(N1, "N10", QStringLiteral("Загрузить граф     F3"), &TForm1::N10Click);
    N11 = separator(N1, "N11");
    N5 = item(N1, "N5", QStringLiteral("Настройки...         F4"), &TForm1::N5Click);
    N4 = item(N1, "N4", QStringLiteral("Выход"), &TForm1::N4Click);
    N7 = menu("N7", QStringLiteral("Помощь"));
    N6 = item(N7, "N6", QStringLiteral("Справка"), &TForm1::N6Click);
    N8 = item(N7, "N8", QStringLiteral("О программе..."), &TForm1::N8Click);

    // The visual-styles component: Qt draws in the platform style of its own accord.
    auto* manifest = new QObject(this);
    manifest->setObjectName(QStringLiteral("XPManifest1"));
    components_.Add(manifest);
}

void TForm1::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!centred_) {
        centred_ = true;
        kit::CentreOnDesktop(this);
    }
}

void TForm1::moveEvent(QMoveEvent* event)
{
    QMainWindow::moveEvent(event);
    if (event->spontaneous())
        kit::SnapMovedWindow(this);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit Closed();
}

std::int32_t TForm1::FixedWeight() const
{
    return StrToInt(Utf8(forms_.Form2->Edit4->text()));
}

// Shown one by one, each marker was restacked under the combo boxes and united its rectangle into
// the window's dirty region, at a cost growing with the markers already there; shown together, the
// combo boxes are raised once and the client area repaints once.
TForm1::MarkerBatch::MarkerBatch(TForm1& form)
    : form_(form)
{
    if (form_.batching_++ == 0 && form_.client_->updatesEnabled()) {
        form_.client_->setUpdatesEnabled(false);
        form_.updatesPaused_ = true;
    }
}

TForm1::MarkerBatch::~MarkerBatch()
{
    if (--form_.batching_ != 0)
        return;
    // Repainting resumes while the new markers are still hidden: resuming marks every visible child
    // for repainting one by one, and the repaint then weighs each such child against all siblings
    // above it, while a marker shown afterwards only adds its rectangle to the window's dirty region.
    if (form_.updatesPaused_) {
        form_.updatesPaused_ = false;
        form_.client_->setUpdatesEnabled(true);
    }
    form_.ShowNewMarkers();
}

void TForm1::ShowNewMarkers()
{
    if (hiddenMarkers_.empty())
        return;
    // Each new marker went on top when it was given its parent: the combo boxes go back above them
    // (see BuildLayout), as stackUnder(ComboBox1) would have put each one, before any is shown, so
    // that a marker made under a box is never entered through it.
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        box->raise();
    // At each child's show Qt asks the window system where the pointer is and walks every sibling, to
    // give the child an enter if it appeared under the pointer; it skips that while a mouse grab is
    // held. Only a marker whose rectangle holds the pointer can be entered: the others are shown under
    // a grab, and those few last, in creation order, as before, so Qt still picks the one entered.
    const bool grab = client_->isVisible() && kit::CanGrabPointer() && QWidget::mouseGrabber() == nullptr
                      && QGuiApplication::mouseButtons() == Qt::NoButton;
    const QPoint pointer = grab ? client_->mapFromGlobal(QCursor::pos()) : QPoint();
    std::vector<kit::Image*> underPointer;
    if (grab)
        client_->grabMouse();
    for (const QPointer<kit::Image>& marker : hiddenMarkers_) {
        if (!marker)
            continue;
        if (grab && marker->geometry().contains(pointer))
            underPointer.push_back(marker);
        else
            marker->show();
    }
    if (grab)
        client_->releaseMouse();
    for (kit::Image* marker : underPointer)
        marker->show();
    hiddenMarkers_.clear();
}

void TForm1::CreatePoint(std::int32_t X, std::int32_t Y)
{
    const std::int32_t k = state_.NextVertexNumber();
    kit::Image* marker = NewMarker();
    marker->SetPicture(kit::LoadPictureFile(kVertexPicture));
    PlaceMarker(marker, X, Y, QString::fromStdString(MarkerName(k)));
    state_.GrowToCounter();
}

kit::Image* TForm1::NewMarker()
{
    // Owned before anything can fail, so NewGraph finds and destroys what a failed creation leaves.
    auto* marker = new kit::Image(nullptr);
    components_.Add(marker);
    marker->SetTransparent(true);
    marker->SetAutoSize(true);
    marker->SetShowHint(true);
    return marker;
}

void TForm1::PlaceMarker(kit::Image* marker, std::int32_t X, std::int32_t Y, const QString& name)
{
    marker->SetLeft(X);
    marker->SetTop(Y);
    marker->SetName(name);
    marker->setParent(client_);
    marker->setMouseTracking(true);
    marker->SetKeyFocusable(true);
    marker->Describe = [this, marker] { return VertexDescription(*marker); };
    if (batching_ > 0) {
        hiddenMarkers_.push_back(marker);
    } else {
        // Above every earlier marker and every other control but the combo boxes (see BuildLayout).
        marker->stackUnder(ComboBox1);
        marker->show();
    }
    marker->OnDblClick = [this, marker] { DblClickPoint(marker); };
    marker->OnMouseMove = [this, marker](kit::ShiftState shift, int x, int y) { MoveImage(marker, shift, x, y); };
    marker->OnClick = [this, marker] { ClickPoint(marker); };
    // A drag, from the press to the release, is one step of the history.
    marker->OnMouseDown = [this, marker](Qt::MouseButton button) {
        if (button == Qt::LeftButton) {
            EndKeyMove();
            history_->DragBegins(marker);
        }
    };
    marker->OnMouseUp = [this](Qt::MouseButton button) {
        if (button == Qt::LeftButton)
            history_->DragEnds();
    };
}

void TForm1::SpeedButton1Click(QObject*)
{
    history_->RecordCreation([this] { CreateVertices(); });
}

void TForm1::Reseed()
{
    random_.seed(SeedSource ? SeedSource()
                            : static_cast<std::mt19937::result_type>(
                                  std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

void TForm1::CreateVertices()
{
    const MarkerBatch batch(*this);
    Reseed();
    auto randomBelow = [this](int m) { return std::uniform_int_distribution<int>(0, m - 1)(random_); };

    std::optional<kit::BusyCursor> busy;
    FieldValue countField(forms_.Form2->Edit1);
    FieldValue xField(forms_.Form2->Edit2);
    FieldValue yField(forms_.Form2->Edit3);
    std::int32_t i = 0;
    for (;;) {
        const std::int32_t count = countField.Read();
        // A count below 1 makes nothing (a negative one would never be met).
        if (i >= count)
            break;
        if (i == 0 && static_cast<std::int64_t>(state_.PointCount) + count > kMaxVertices)
            throw ETooManyVertices(Utf8(TooManyVertices()));
        if (i == 0 && count >= kBusyCreation)
            busy.emplace();
        ++i;
        std::int32_t X;
        std::int32_t Y;
        if (forms_.Form2->CheckBox1->isChecked()) {
            X = randomBelow(Area->width());
            Y = randomBelow(Area->height()) + kAreaTop;
        } else {
            X = xField.Read();
            Y = yField.Read();
        }
        CreatePoint(X, Y);
    }
    ShowVertexCount();
}

void TForm1::ShowVertexCount()
{
    ShowCountTexts(Text(state_.PointCount), Text(state_.PointCount));
}

void TForm1::ShowCountTexts(const QString& label, const QString& combo)
{
    Label1->setText(label);
    Label1->adjustSize();
    ComboBox1->setEditText(combo);
}

void TForm1::MoveImage(QObject* Sender, kit::ShiftState Shift, int X, int Y)
{
    auto* marker = static_cast<kit::Image*>(Sender);
    marker->SetHint(marker->objectName());
    if (Shift.IsLeftOnly()) {
        // In 64 bits, and held at the 32-bit limits: a far marker moves no farther than they.
        const auto step = [](std::int32_t from, int by) {
            const std::int64_t to = std::int64_t(from) + by - kCentre;
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(to, INT32_MIN, INT32_MAX));
        };
        marker->SetPosition(step(marker->Left(), X), step(marker->Top(), Y));
        DrawGraph();
    }
}

void TForm1::NewGraph()
{
    state_.WeightMatrix.Clear();
    Area->AssignPicture(*Empty);
    ShowCountTexts(QStringLiteral("0"), QStringLiteral("0"));
    ComboBox2->setEditText(QString());
    state_.EdgeStarted = 0;
    state_.PointCount = 0;

    // Including the remains of a failed creation.
    const std::vector<kit::Image*> markers = Markers();
    const UpdatesPaused paused(client_);
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        delete *it;
}

std::vector<kit::Image*> TForm1::Markers() const
{
    std::vector<kit::Image*> markers;
    for (const auto& [seq, component] : components_.InOrder()) {
        auto* image = dynamic_cast<kit::Image*>(component);
        if (image && image->objectName() != QLatin1String("Area") && image->objectName() != QLatin1String("Empty"))
            markers.push_back(image);
    }
    return markers;
}

bool TForm1::MarkerCentre(std::int32_t k, Centre& centre) const
{
    const auto* marker = components_.Find<kit::Image>(QString::fromStdString(MarkerName(k)));
    if (!marker)
        return false;
    centre = {std::int64_t(marker->Left()) + kCentre, std::int64_t(marker->Top()) + kCentre - kAreaTop};
    return true;
}

void TForm1::Draw(std::int32_t a, std::int32_t b)
{
    // A vertex number without a marker (left by a failed creation) draws nothing.
    Centre p;
    Centre q;
    if (!MarkerCentre(a, p) || !MarkerCentre(b, q))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.MoveTo(p.x, p.y);
    canvas.LineTo(q.x, q.y);
}

template <class Keep, class Once, class Take>
void TForm1::DrawCells(Keep keep, Once once, Take take)
{
    // Each marker is looked up once per drawing rather than twice per edge.
    std::vector<Centre> centres;
    std::vector<char> present;
    MarkerCentres(centres, present);
    auto segment = [&](std::size_t a, std::size_t b) {
        return kit::Segment{centres[a].x, centres[a].y, centres[b].x, centres[b].y};
    };
    // Lines of one colour: their order does not change the picture.
    SegmentBatches batches(Area->GetCanvas());
    ForEachCell(
        state_.WeightMatrix, present, keep, [&](std::size_t a, std::size_t b) { return once(a, b, segment(a, b)); },
        [&](std::size_t a, std::size_t b) {
            if (take(a, b))
                batches.Add(segment(a, b));
        });
    batches.Finish();
}

void TForm1::DrawStored(const std::vector<std::int32_t>& stored)
{
    const kit::Canvas& canvas = Area->GetCanvas();
    auto isStored = [&](std::size_t a, std::size_t b) { return a < stored.size() && b < std::size_t(stored[a]); };
    // Of two mirror cells both stored, one line covers the pixels of both.
    DrawCells([](std::int32_t weight) { return weight != 0; },
              [&](std::size_t a, std::size_t b, const kit::Segment& s) { return isStored(b, a) && canvas.SameBothWays(s); },
              isStored);
}

void TForm1::MarkerCentres(std::vector<Centre>& centres, std::vector<char>& present) const
{
    const std::size_t n = state_.WeightMatrix.size();
    centres.assign(n, Centre());
    present.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        present[k] = MarkerCentre(static_cast<std::int32_t>(k + 1), centres[k]);
}

QString TForm1::VertexDescription(const kit::Image& marker) const
{
    const QString place = QStringLiteral("X = %1, Y = %2; ").arg(marker.Left()).arg(marker.Top());
    const WeightMatrixT& m = state_.WeightMatrix;
    const std::int32_t k = VertexNumber(Utf8(marker.objectName()));
    std::size_t count = 0;
    QStringList named;
    if (k >= 1 && std::size_t(k) <= m.size()) {
        // An edge either way, as the weight search finds it; the row's weight where both cells have one.
        const std::size_t a = std::size_t(k) - 1;
        for (std::size_t b = 0; b < m.size(); ++b) {
            const std::int32_t w = m[a][b] != 0 ? m[a][b] : m[b][a];
            if (w == 0)
                continue;
            if (++count <= kNamedFound)
                named << QStringLiteral("%1 (вес %2)").arg(b + 1).arg(w);
        }
    }
    if (count == 0)
        return place + QStringLiteral("ребер нет");
    QString text = place + QStringLiteral("ребра: ") + named.join(QStringLiteral(", "));
    if (count > kNamedFound)
        text += QStringLiteral(" и еще %1").arg(count - kNamedFound);
    return text;
}

QString TForm1::EdgeHint(QPoint at) const
{
    std::vector<Centre> centres;
    std::vector<char> present;
    MarkerCentres(centres, present);
    const WeightMatrixT& m = state_.WeightMatrix;
    const double px = at.x(), py = at.y();
    double best = kEdgeReach * kEdgeReach;
    std::size_t bestA = 0, bestB = 0;
    bool found = false;
    for (std::size_t a = 0; a < m.size(); ++a) {
        if (!present[a])
            continue;
        const std::int32_t* row = m[a];
        const Centre p = centres[a];
        for (std::size_t b = 0; b < m.size(); ++b) {
            // A vertex's own cell is a point under its marker.
            if (row[b] == 0 || a == b || !present[b])
                continue;
            const Centre q = centres[b];
            if (px < double(std::min(p.x, q.x)) - kEdgeReach || px > double(std::max(p.x, q.x)) + kEdgeReach
                || py < double(std::min(p.y, q.y)) - kEdgeReach || py > double(std::max(p.y, q.y)) + kEdgeReach)
                continue;
            // Nearest first; of lines as near, the first in number order.
            const double d = SquaredDistance(px, py, double(p.x), double(p.y), double(q.x), double(q.y));
            const std::size_t lo = std::min(a, b), hi = std::max(a, b);
            if (d < best || (d == best && found && std::make_pair(lo, hi) < std::make_pair(bestA, bestB))) {
                best = d;
                bestA = lo;
                bestB = hi;
                found = true;
            }
        }
    }
    if (!found)
        return QString();
    const std::int32_t w = m[bestA][bestB] != 0 ? m[bestA][bestB] : m[bestB][bestA];
    return QStringLiteral("Ребро %1 - %2, вес %3").arg(bestA + 1).arg(bestB + 1).arg(w);
}

void TForm1::DrawGraph()
{
    Area->AssignPicture(*Empty);
    // The 1-pixel pen covers the same pixels both ways: an edge stored in both mirror cells is drawn once.
    DrawCells([](std::int32_t weight) { return weight != 0; },
              [](std::size_t, std::size_t, const kit::Segment&) { return true; },
              [](std::size_t, std::size_t) { return true; });
}

void TForm1::LoadGraph()
{
    const MarkerBatch batch(*this);
    Reseed();
    state_.PointCount = 0;
    state_.EdgeStarted = 0;
    GraphTextReader reader;
    const std::int32_t n = reader.NextNumber();
    // The count decides how much is made; it is checked before the first vertex.
    if (n > kMaxVertices)
        throw ETooManyVertices(Utf8(QStringLiteral("В файле \"Graph.txt\" %1 %2, а %3")
                                        .arg(n)
                                        .arg(QString::fromUtf8(VerticesWord(n)))
                                        .arg(TooManyVertices().toLower())));
    for (std::int32_t i = 0; i < n; ++i) {
        const int y = std::uniform_int_distribution<int>(0, Area->height() - 1)(random_) + kAreaTop;
        const int x = std::uniform_int_distribution<int>(0, Area->width() - 1)(random_);
        CreatePoint(x, y);
        // Room for every vertex once the first stands, the size still growing with each: growing the
        // room one vertex at a time copies the matrix at each doubling, holding two of them at once.
        if (i == 0) {
            const std::size_t made = state_.WeightMatrix.size();
            state_.WeightMatrix.GrowTo(static_cast<std::size_t>(n));
            state_.WeightMatrix.ShrinkTo(made);
        }
    }
    // Shown as soon as the vertices exist, as after creating them, so that a failure at a cell
    // still leaves the count of the markers on screen.
    ShowVertexCount();
    WeightMatrixT& m = state_.WeightMatrix;
    for (std::int32_t b = 0; b < n; ++b)
        for (std::int32_t a = 0; a < n; ++a)
            m[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = reader.NextNumber();
    reader.Finish();
    DrawGraph();
}

void TForm1::SaveBitmap()
{
    for (const auto& [seq, component] : components_.InOrder()) {
        auto* image = dynamic_cast<kit::Image*>(component);
        if (!image || image->objectName() == QLatin1String("Area") || image->objectName() == QLatin1String("Empty"))
            continue;
        // 64-bit, then clipped: a stamp beyond kFarPosition falls off the picture either way.
        Area->GetCanvas().Draw(kit::ClipPosition(image->Left()),
                               kit::ClipPosition(std::int64_t(image->Top()) - kAreaTop), image->ShownPicture());
    }
    if (!Area->HasPicture())
        return;
    const QImage& picture = Area->Picture();

    // Encoded in memory first, then written by the same rules as "Graph.txt".
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "bmp");
        if (!writer.write(picture.convertToFormat(QImage::Format_RGB888)))
            throw plexaro::Exception("Stream write error");
    }
    const QString name = QStringLiteral("Graph.bmp");
    std::optional<SafeFile> file;
    try {
        file.emplace(Utf8(name));
    } catch (const EInOutError& e) {
        QString reason = QString::fromLocal8Bit(std::strerror(e.SystemError));
        while (!reason.isEmpty() && (reason.back() == QLatin1Char('.') || reason.back().isSpace()))
            reason.chop(1);
        throw plexaro::Exception(
            Utf8(QStringLiteral("Cannot create file \"%1\". %2").arg(QFileInfo(name).absoluteFilePath(), reason)));
    }
    try {
        file->Write(bytes.constData(), std::size_t(bytes.size()));
        file->Commit();
    } catch (const EInOutError&) {
        throw plexaro::Exception("Stream write error");
    }
}

bool TForm1::DoubleNum(QComboBox* ComboBox, std::int32_t Num)
{
    // Entries listed as values compare as they are: no text to convert, and none can fail.
    if (const auto* box = dynamic_cast<const kit::ComboBox*>(ComboBox))
        if (const plexaro::DecimalTextIndex* values = box->Values())
            return values->Find(Num) != plexaro::DecimalTextIndex::npos;
    TextList entries;
    for (int i = 0; i < ComboBox->count(); ++i)
        entries.push_back(Utf8(ComboBox->itemText(i)));
    return plexaro::DoubleNum(Num, entries);
}

bool TForm1::Enter(const QString& Text)
{
    return plexaro::Enter(Utf8(Text));
}

void TForm1::ShowPointNum(std::int32_t k)
{
    Centre c;
    if (!MarkerCentre(k, c))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), 3);
    // The box (L - 5, T - 33) to (L + 15, T - 13): 20 pixels across, round the marker's centre.
    // A ring beyond kFarPosition falls off the picture either way.
    canvas.Ellipse(kit::ClipPosition(c.x - 10), kit::ClipPosition(c.y - 10), kit::ClipPosition(c.x + 10),
                   kit::ClipPosition(c.y + 10));
    canvas.SetPen(Qt::black, 1);
}

void TForm1::ShowRebro(std::int32_t p, std::int32_t q)
{
    Centre from;
    Centre to;
    if (!MarkerCentre(p, from) || !MarkerCentre(q, to))
        return;
    kit::Canvas& canvas = Area->GetCanvas();
    canvas.SetPen(QColor(0, 0, 255), 2);
    canvas.MoveTo(from.x, from.y);
    canvas.LineTo(to.x, to.y);
    // A new edge is drawn on the same picture with the black 1-pixel pen.
    canvas.SetPen(Qt::black, 1);
}

void TForm1::ComboBox1DropDown(QObject*)
{
    ComboBox1->Clear();
    ComboBox1->setEditText(Text(static_cast<std::int32_t>(state_.WeightMatrix.size())));
    ComboBox1->AddValues(NumberValues(state_.PointCount));
}

void TForm1::ComboBox2DropDown(QObject*)
{
    ComboBox2->Clear();
    ComboBox2->AddValues(DegreeValues(state_.WeightMatrix));
}

void TForm1::ComboBox3DropDown(QObject*)
{
    ComboBox3->Clear();
    ComboBox3->AddValues(WeightValues(state_.WeightMatrix));
}

// Each search starts from a full redraw, which erases every earlier highlight, and shows no message.
void TForm1::SpeedButton2Click(QObject*)
{
    DrawGraph();
    std::vector<std::int32_t> found;
    if (Enter(ComboBox1->currentText()))
        found = MatchNumber(StrToInt(Utf8(ComboBox1->currentText())), state_.WeightMatrix.size());
    for (const std::int32_t k : found)
        ShowPointNum(k);
    Tell(FoundVertices(found));
}

void TForm1::SpeedButton3Click(QObject*)
{
    DrawGraph();
    std::vector<std::int32_t> found;
    if (Enter(ComboBox2->currentText()))
        found = MatchDegree(StrToInt(Utf8(ComboBox2->currentText())), state_.WeightMatrix);
    for (const std::int32_t k : found)
        ShowPointNum(k);
    Tell(FoundVertices(found));
}

void TForm1::SpeedButton4Click(QObject*)
{
    DrawGraph();
    // No bound on the list's length: the list may be stale or hold more weights than there are
    // vertices, and a weight that is plainly there must still be found.
    const std::int32_t weight = Enter(ComboBox3->currentText()) ? StrToInt(Utf8(ComboBox3->currentText())) : 0;
    std::size_t found = 0;
    QStringList named;
    if (weight != 0) {
        // The lines ShowRebro draws for every match, in batches: weight 0 matches nothing.
        kit::Canvas& canvas = Area->GetCanvas();
        canvas.SetPen(QColor(0, 0, 255), 2);
        DrawCells([weight](std::int32_t w) { return w == weight; },
                  [&](std::size_t, std::size_t, const kit::Segment& s) { return canvas.SameBothWays(s); },
                  [](std::size_t, std::size_t) { return true; });
        canvas.SetPen(Qt::black, 1);
        // An edge stored in both mirror cells is matched twice, yet it is one edge.
        found = CountEdgesOfWeight(state_.WeightMatrix, weight, &named);
    }
    Tell(FoundText(QStringLiteral("Найдено ребер"), found, named));
}

void TForm1::ClickPoint(QObject* Sender)
{
    const bool begun = state_.EdgeStarted == 1;
    state_.ClickPoint(VertexNumber(Utf8(Sender->objectName())));
    if (!begun)
        TellEdgeBegun();
}

void TForm1::DblClickPoint(QObject* Sender)
{
    const EdgeServices services{[this] { return FixedWeight(); },
                                [this](std::int32_t a, std::int32_t b) { Draw(a, b); }};
    const std::int32_t k = VertexNumber(Utf8(Sender->objectName()));
    const bool begun = state_.EdgeStarted == 1;
    const std::int32_t f = state_.FirstPoint;
    history_->RecordEdge(state_.FirstPoint, k, [&] { state_.DblClickPoint(k, services); });
    if (begun && f != k)
        Tell(QStringLiteral("Ребро %1 - %2, вес %3")
                 .arg(f)
                 .arg(k)
                 .arg(state_.WeightMatrix[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k - 1)]));
    else
        Tell(QStringLiteral("Ребро не создано"));
}

void TForm1::AreaClick(QObject*)
{
    const bool begun = state_.EdgeStarted == 1;
    state_.AreaClick();
    if (begun)
        Tell(QStringLiteral("Ребро отменено"));
}

void TForm1::TellEdgeBegun()
{
    Tell(QStringLiteral("Начало ребра: вершина %1").arg(state_.FirstPoint));
}

void TForm1::Tell(const QString& text)
{
    QWidget* focus = focusWidget();
    kit::Announce(focus ? focus : this, text);
}

kit::Image* TForm1::FocusedMarker() const
{
    auto* image = dynamic_cast<kit::Image*>(focusWidget());
    return image && image->TakesKeyFocus() ? image : nullptr;
}

void TForm1::FocusVertex(int direction)
{
    const std::int32_t n = state_.PointCount;
    const kit::Image* focused = FocusedMarker();
    std::int32_t k = focused ? VertexNumber(Utf8(focused->objectName())) : (direction > 0 ? 0 : n + 1);
    // In number order, round from the last to the first; numbers without a marker are passed over.
    for (std::int32_t tries = 0; tries < n; ++tries) {
        k += direction;
        if (k > n)
            k = 1;
        else if (k < 1)
            k = n;
        auto* marker = components_.Find<kit::Image>(QString::fromStdString(MarkerName(k)));
        if (marker && marker->isVisible() && marker != focused) {
            marker->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!focused)
        Tell(QStringLiteral("Вершин нет"));
}

void TForm1::CreateByKey()
{
    const std::int32_t before = state_.PointCount;
    // Told however the press ends: one that fails may have taken a vertex number all the same.
    const auto tell = qScopeGuard([&] {
        const QString count = QStringLiteral("Количество вершин: %1").arg(state_.PointCount);
        auto* newest = components_.Find<kit::Image>(QString::fromStdString(MarkerName(state_.PointCount)));
        if (state_.PointCount > before && newest && newest->isVisible()) {
            // Told before the focus arrives, so that it is read once, with the vertex's name.
            kit::Announce(newest, count, true);
            newest->setFocus(Qt::OtherFocusReason);
        } else {
            Tell(count);
        }
    });
    SpeedButton1Click(SpeedButton1);
}

void TForm1::MoveByKey(kit::Image* marker, int dx, int dy)
{
    // A mouse drag under way keeps the marker.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const auto step = [](std::int32_t from, int by) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t(from) + by, INT32_MIN, INT32_MAX));
    };
    // A key held down, from its press to its release, is one step of the history, as a drag of the
    // mouse is.
    const bool repeat = keyPreview_->AutoRepeat() && keyMoved_ == marker;
    if (!repeat) {
        EndKeyMove();
        history_->DragBegins(marker);
        keyMoved_ = marker;
    }
    marker->SetPosition(step(marker->Left(), dx), step(marker->Top(), dy));
    // The repeats come 25 times a second, faster than a large graph redraws: those that came while
    // the last frame was drawn are drawn together, once the window has taken them all.
    if (repeat)
        keyMoveFrame_->start();
    else
        DrawKeyMoveFrame();
}

void TForm1::DrawKeyMoveFrame()
{
    keyMoveFrame_->stop();
    DrawGraph();
    if (keyMoved_)
        Tell(QStringLiteral("X = %1, Y = %2").arg(keyMoved_->Left()).arg(keyMoved_->Top()));
}

void TForm1::EndKeyMove()
{
    if (keyMoveFrame_->isActive())
        DrawKeyMoveFrame();
    if (keyMoved_) {
        keyMoved_ = nullptr;
        history_->DragEnds();
    }
}

void TForm1::KeepKeyFocus(const QPointer<kit::Image>& focused, const QString& told)
{
    if (!focused.isNull() && focused->isVisible()) {
        if (!told.isEmpty())
            Tell(told);
        return;
    }
    // The focused vertex is gone: the focus goes to the last vertex left, else to the first box.
    // Only a vertex focused by the keys ever moves the focus here.
    QWidget* next = ComboBox1;
    for (std::int32_t k = state_.PointCount; k >= 1; --k) {
        auto* marker = components_.Find<kit::Image>(QString::fromStdString(MarkerName(k)));
        if (marker && marker->isVisible()) {
            next = marker;
            break;
        }
    }
    // Told before the focus arrives, so that it is read once, with the control's name.
    if (!told.isEmpty())
        kit::Announce(next, told, true);
    next->setFocus(Qt::OtherFocusReason);
}

void TForm1::KeysWithoutMouse(std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    const bool ctrl = Shift == Qt::ControlModifier;
    const bool plain = Shift == Qt::NoModifier;
    kit::Image* marker = FocusedMarker();
    // Ctrl+1 to Ctrl+3 search as the toolbar's buttons from left to right; Ctrl+Enter in a box as its own.
    const kit::ComboBox* boxes[] = {ComboBox1, ComboBox2, ComboBox3};
    kit::SpeedButton* buttons[] = {SpeedButton2, SpeedButton3, SpeedButton4};
    void (TForm1::*handlers[])(QObject*) = {&TForm1::SpeedButton2Click, &TForm1::SpeedButton3Click,
                                            &TForm1::SpeedButton4Click};
    int search = ctrl && Key >= 49 && Key <= 51 ? Key - 49 : -1;
    for (int i = 0; i < 3 && ctrl && Key == 13; ++i)
        if (boxes[i]->hasFocus())
            search = i;

    if (ctrl && Key == 78)
        CreateByKey();
    else if (search >= 0)
        (this->*handlers[search])(buttons[search]);
    else if (Key == 117 && (plain || Shift == Qt::ShiftModifier))
        FocusVertex(plain ? 1 : -1);
    else if (marker && plain && Key == 32) {
        const bool begun = state_.EdgeStarted == 1;
        marker->Click();
        // A click that keeps the begun edge says which vertex it began at.
        if (begun)
            TellEdgeBegun();
    } else if (marker && plain && Key == 13)
        marker->DoubleClick();
    else if (marker && plain && Key == 27)
        AreaClick(Area);
    else if (marker && (plain || Shift == Qt::ShiftModifier) && Key >= 37 && Key <= 40) {
        const int by = plain ? 1 : 10;
        MoveByKey(marker, Key == 37 ? -by : Key == 39 ? by : 0, Key == 38 ? -by : Key == 40 ? by : 0);
    } else
        return;
    Key = 0;
}

void TForm1::FormKeyDown(QObject*, std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    // Keys other than a vertex's moves end the moves: their step and their last frame come first.
    if (Key < 37 || Key > 40)
        EndKeyMove();
    const QPointer<kit::Image> focused = FocusedMarker();
    const bool hadMarker = !focused.isNull();
    // A command may take the focused vertex's marker with it (a new graph, a load, an undo), on its
    // way to success or to an error box alike: the focus goes on to another control then.
    const auto keepFocus = qScopeGuard([&] {
        if (hadMarker)
            KeepKeyFocus(focused);
    });
    // What the command did, for a screen reader.
    QString told;
    if (Key == 112) {
        N2Click(this);
        told = QStringLiteral("Новый граф. Количество вершин: %1").arg(state_.PointCount);
    }
    if (Key == 113) {
        N3Click(this);
        kit::ShowMessage(QStringLiteral("Граф сохранен"), this);
    }
    if (Key == 114) {
        N10Click(this);
        kit::ShowMessage(QStringLiteral("Граф загружен"), this);
        told = QStringLiteral("Количество вершин: %1").arg(state_.PointCount);
    }
    if (Key == 115)
        kit::ShowModeless(forms_.Form2);
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. They are consumed, so that a search box with the
    // focus does not undo its own typing as well.
    if ((Key == 90 || Key == 89) && (Shift & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier) {
        const bool undo = Key == 90 && !(Shift & Qt::ShiftModifier);
        const QString what = undo ? history_->Undo() : history_->Redo();
        Key = 0;
        told = what.isEmpty() ? (undo ? QStringLiteral("Нечего отменять") : QStringLiteral("Нечего повторять"))
                              : QStringLiteral("%1: %2. Количество вершин: %3")
                                    .arg(undo ? QStringLiteral("Отменено") : QStringLiteral("Повторено"), what)
                                    .arg(state_.PointCount);
    }
    if (!told.isEmpty()) {
        if (hadMarker)
            KeepKeyFocus(focused, told);
        else
            Tell(told);
    }
    // The focused vertex went with its marker, and the key with it: it has no control to go on to.
    if (hadMarker && focused.isNull())
        Key = 0;
    if (Key != 0)
        KeysWithoutMouse(Key, Shift);
}

void TForm1::N2Click(QObject*)
{
    history_->RecordGraph([this] { NewGraph(); }, QStringLiteral("новый граф"));
}

void TForm1::RecordMatrixStep(const std::function<void()>& change)
{
    history_->RecordMatrix(change);
}

void TForm1::N3Click(QObject*)
{
    const kit::BusyCursor busy;
    SaveGraph(state_.WeightMatrix);
    SaveBitmap();
}

void TForm1::N10Click(QObject*)
{
    const kit::BusyCursor busy;
    history_->RecordGraph(
        [this] {
            NewGraph();
            LoadGraph();
        },
        QStringLiteral("загрузка графа"));
}

void TForm1::N5Click(QObject*)
{
    kit::ShowModeless(forms_.Form2);
}

void TForm1::N4Click(QObject*)
{
    close();
}

void TForm1::N6Click(QObject*)
{
    QStringList lines;
    for (const char* line : kHelpLines)
        lines << QString::fromUtf8(line);
    kit::ShowMessage(lines.join(QStringLiteral("\r\n")), this);
}

void TForm1::N8Click(QObject*)
{
    kit::ShowMessage(QStringLiteral("Автор: команда Plexaro\r\nВерсия программы 1.0"), this);
}
