// SPDX-License-Identifier: MIT
// The real main window through thousands of random user actions from one seed: creation with good,
// bad and extreme settings, drags, clicks, double-clicks, area clicks, new graph, save and load of
// intact, damaged and missing files, with a good, bad or missing vertex picture; the keys on a
// focused vertex, a key held down and quick separate presses among them, and a screen reader's
// actions on the markers. After
// every action the graph state, the markers, the focus and the boxes shown are checked.
// PLEXARO_SOAK_SEED replays another seed, PLEXARO_SOAK_ACTIONS sets the number of actions.
#include "UiFixture.h"

#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"
#include "kit/StringGrid.h"

#include "IntegerText.h"
#include "Limits.h"
#include "PrivateDevice.h"
#include "Undo.h"

#include <QCheckBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMap>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>

#include <climits>
#include <map>
#include <random>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A failure of a check, with what it found; empty when the check holds.
using Problem = QString;

// Drives the fixture's window and keeps a small model beside it: which creations failed, whether
// the vertex picture is usable, what was last done to Graph.txt. Each Step picks one action,
// carries it out, and compares the window with what that model and the typed texts say must
// follow. File names are relative, so the current directory must be one the run may fill and
// empty.
class Soak {
public:
    // The fixture is held by reference and must outlive this object. The good picture's bytes are
    // read from the assets once, here, so that ChangeVertexPicture can put them back after any
    // damage.
    Soak(UiFixture& ui, std::uint32_t seed)
        : ui_(ui)
        , random_(seed)
    {
        vertexPicture_ = Read(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"));
    }

    // Runs one random action and checks everything after it.
    Problem Step()
    {
        // Boxes are recorded for the whole run; the checks of this step look from this index on,
        // so a message of an earlier action neither satisfies nor fails them.
        const std::size_t before = ui_.boxes.boxes.size();
        // Emptied before the action, or a conversion error could be excused by a text typed into
        // the table some steps ago.
        tableTexts_.clear();
        // Taken before the action, because MouseChangesAreEdges compares the matrix cell by cell
        // with how it stood.
        const std::vector<std::int32_t> cells = Snapshot();
        // The position of a weight is the case number below, so a new case needs its weight in the
        // same place. The weights add up to 139: a vertex key (16) comes in about one step of
        // nine, new graph (3) in one of 46. Changing a weight changes what a given seed replays.
        const int action = Pick({14, 4, 12, 14, 14, 6, 3, 2, 6, 7, 5, 4, 2, 2, 8, 4, 8, 16, 8});
        Problem problem;
        bool fromMouse = false;
        switch (action) {
        case 0: problem = CreateFixed(before); break;
        case 1: problem = CreateRandom(before); break;
        case 2:
            Drag();
            fromMouse = true;
            break;
        case 3:
            ClickMarker();
            fromMouse = true;
            break;
        case 4:
            DoubleClickMarker();
            fromMouse = true;
            break;
        case 5:
            AreaClick();
            fromMouse = true;
            break;
        case 6: NewGraph(); break;
        case 7: SetFixedWeight(); break;
        case 8: problem = Save(before); break;
        case 9: problem = Load(before); break;
        case 10: DamageGraphFile(); break;
        case 11: ChangeVertexPicture(); break;
        case 12: OpenSettings(); break;
        case 13: ChangeSavedPicture(); break;
        case 14: problem = UndoOrRedo(); break;
        case 15: problem = WeightTable(before); break;
        case 16: problem = Search(before); break;
        case 17: problem = VertexKey(before, fromMouse); break;
        case 18:
            MarkerAction();
            fromMouse = true;
            break;
        }
        // The checks run from the most specific to the most general and stop at the first problem:
        // the action's own finding explains more than the broken invariant that may follow from
        // it. The edge check applies just where the action stood for the mouse, since creation,
        // load, undo and the weight table may rewrite or resize the matrix freely.
        if (problem.isEmpty() && fromMouse)
            problem = MouseChangesAreEdges(cells);
        if (problem.isEmpty())
            problem = BoxesAreTheSystemsOwn(before);
        if (problem.isEmpty())
            problem = Invariants();
        return problem;
    }

    // Some typed texts hold a zero character. The report is printed as a C string, which would end
    // there, so the character is spelled out as a backslash and 0 in a copy of the text.
    QString LastAction() const { return QString(last_).replace(QChar(0), QStringLiteral("\\0")); }
    // Cells the mouse wrote, each edge counting twice.
    int CellsByMouse() const { return cellsByMouse_; }
    int HistorySteps() const { return historySteps_; }
    int VertexKeys() const { return vertexKeys_; }
    int MarkerActions() const { return markerActions_; }
    int QuickPresses() const { return quickPresses_; }

private:
    // Uniform in 0 .. m-1; m must be at least 1, so callers check for an empty list or add 1
    // first. The standard leaves the algorithm of its distributions open, so a seed replays the
    // same actions with the same standard library, not necessarily with another.
    int Below(int m) { return std::uniform_int_distribution<int>(0, m - 1)(random_); }
    // Chance(70) holds for the draws 0 to 69 out of 0 to 99.
    bool Chance(int percent) { return Below(100) < percent; }
    // Returns an index with a probability in proportion to its weight: Pick({6, 2, 2}) gives 0 in
    // 60 percent of calls and 1 or 2 in 20 percent each.
    int Pick(std::initializer_list<int> weights)
    {
        std::discrete_distribution<int> d(weights.begin(), weights.end());
        return d(random_);
    }
    // The list must not be empty, and an entry written twice is twice as likely. The result refers
    // into the list passed in: with a temporary list it dies at the end of the full expression, so
    // callers copy it.
    template <class T>
    const T& OneOf(const std::vector<T>& items)
    {
        return items[std::size_t(Below(int(items.size())))];
    }

    // A file that cannot be opened reads as empty, the same as an empty file. Opening a pipe for
    // reading would wait for a writer, which is why Load and DamageGraphFile ask isFile() before
    // they call this.
    static QByteArray Read(const QString& name)
    {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Callers remove the name first: opening an existing link would write to what it points at, a
    // pipe would block, and a read-only file would refuse.
    static void Write(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(bytes);
    }
    // A saved file may be replaced: missing, or a regular file with a write bit.
    static bool Writable(const QString& name)
    {
        // lstat looks at the name itself, so a link counts as a link whatever it leads to and
        // fails the regular-file test below. A name that cannot be examined counts as missing,
        // which a save may create.
        struct stat st;
        if (::lstat(QFile::encodeName(name).constData(), &st) != 0)
            return true;
        // The mode bits are read rather than asking for access, because the superuser is granted
        // access to a read-only file and the expected result would then depend on who runs the
        // test.
        return S_ISREG(st.st_mode) && (st.st_mode & 0222);
    }
    static void Remove(const QString& name)
    {
        // isDir() follows links, so the link test keeps a link to a folder from having the
        // folder's contents deleted. Pipes, links and read-only files go through QFile::remove,
        // which needs write permission on the directory, not on the file.
        if (QFileInfo(name).isDir() && !QFileInfo(name).isSymLink())
            QDir(name).removeRecursively();
        else
            QFile::remove(name);
    }
    // Puts what `kind` names in the file's place: "missing", "a folder", "a pipe", or a link to
    // a null or a zero device of the soak's own, made beside it ("null", "zero"): the machine's
    // would be replaced by a save that went wrong.
    static void Plant(const QString& name, const QString& kind)
    {
        // Clears whatever an earlier action left under the name, since mkdir, mkfifo and link fail
        // on a name that exists. For "missing" this is the whole job: no branch below matches it.
        Remove(name);
        if (kind == QLatin1String("a folder")) {
            QDir().mkdir(name);
        } else if (kind == QLatin1String("a pipe")) {
            ::mkfifo(QFile::encodeName(name).constData(), 0666);
        } else if (kind.startsWith(QLatin1String("a link to "))) {
            // The words of `kind` select the device: "a link to a null device" holds "null", and
            // any other link text gives the zero device.
            const bool null = kind.contains(QLatin1String("null"));
            const QString device = null ? QStringLiteral("null") : QStringLiteral("zero");
            MakePrivateDevice(device.toStdString(), null ? DeviceKind::Null : DeviceKind::Zero);
            // The first argument is what the link points to, the second the link's own name. The
            // target is made absolute so that the link does not depend on how a relative path
            // would be resolved.
            QFile::link(QDir::current().absoluteFilePath(device), name);
        }
    }

    // Copies the matrix row after row, so the cell [a][b] lies at a * n + b. MouseChangesAreEdges
    // and WeightTable index the copy by that rule.
    std::vector<std::int32_t> Snapshot() const
    {
        const auto& m = ui_.state.WeightMatrix;
        std::vector<std::int32_t> cells;
        cells.reserve(m.size() * m.size());
        for (std::size_t a = 0; a < m.size(); ++a)
            cells.insert(cells.end(), m[a], m[a] + m.size());
        return cells;
    }

    QString PositionText()
    {
        // Half of the texts lie in or just round the drawing area (-10 to 509), so that markers
        // can be reached by the mouse; the others go far outside, to the ends of the 32-bit range,
        // or are spellings a strict reader may refuse. Nothing here says which are valid: Create
        // asks TryStrToInt about the same text.
        switch (Pick({10, 3, 2, 2, 1, 1, 1})) {
        case 0: return QString::number(Below(520) - 10);
        case 1: return QString::number(Below(2000) - 1000);
        case 2: return QStringLiteral("2147483647");
        case 3: return QStringLiteral("-2147483648");
        case 4: return QStringLiteral("2147483645");
        case 5:
            return OneOf<QString>({QStringLiteral("abc"), QString(), QStringLiteral("1.5"), QStringLiteral("a\0b"),
                                   QStringLiteral("2147483648"), QStringLiteral(" 40"), QStringLiteral("40 ")});
        default:
            return OneOf<QString>({QStringLiteral("$7FFFFFFF"), QStringLiteral("-$80000000"), QStringLiteral("x64")});
        }
    }

    QString CountText()
    {
        // Two thirds of the counts are 1 to 3, so that graphs grow slowly. The rest are zero or
        // negative, not numbers, or beyond the vertex bound.
        switch (Pick({20, 4, 2, 2, 2})) {
        case 0: return QString::number(1 + Below(3));
        case 1: return OneOf<QString>({QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("-2147483648")});
        case 2:
            return OneOf<QString>(
                {QStringLiteral("abc"), QString(), QStringLiteral("+"), QStringLiteral("3 "), QStringLiteral("1\0")});
        case 3:
            return OneOf<QString>({QStringLiteral("5001"), QStringLiteral("2147483647"), QStringLiteral("$7FFFFFFF")});
        // Just past the bound for the graph as it stands: with 10 vertices and a bound of 5000
        // this gives 4991 to 4993, totals of 5001 to 5003.
        default: return QString::number(plexaro::kMaxVertices - ui_.state.PointCount + 1 + Below(3));
        }
    }

    bool PictureIsGood() const { return pictureGood_; }

    // The create-vertices command against what it must do with these settings.
    Problem Create(std::size_t before, bool random)
    {
        // Keep the graph small enough that a step stays cheap.
        if (ui_.state.PointCount > 60)
            NewGraph();
        // Drawn after a possible NewGraph, because CountText reads the vertex count to aim just
        // past the bound.
        const QString count = CountText();
        const QString x = PositionText();
        const QString y = PositionText();
        // The fields are filled directly, without opening the settings window. In random mode the
        // position texts are still set, bad ones among them, and must then have no effect.
        ui_.form2->CheckBox1->setChecked(random);
        ui_.form2->Edit1->setText(count);
        ui_.form2->Edit2->setText(x);
        ui_.form2->Edit3->setText(y);
        last_ = QStringLiteral("create %1 at %2 (%3, %4), picture %5")
                    .arg(count, random ? QStringLiteral("random") : QStringLiteral("fixed"), x, y, pictureState_);
        // Taken after a possible NewGraph and just before the press, so that the differences below
        // belong to this creation alone.
        const std::int32_t pointsBefore = ui_.state.PointCount;
        const std::size_t nBefore = ui_.state.WeightMatrix.size();
        const int markersBefore = int(ui_.Markers().size());
        PressCreate();

        const QStringList shown = NewTexts(before);
        std::int32_t n = 0;
        // For a refused creation: exactly this one message, no number used up and no marker made.
        auto expectOnly = [&](const QString& message) -> Problem {
            if (shown != QStringList{message})
                return QStringLiteral("expected only \"%1\", shown: %2")
                    .arg(message, shown.join(QStringLiteral(" | ")));
            if (ui_.state.PointCount != pointsBefore || ui_.Markers().size() != markersBefore)
                return QStringLiteral("a refused creation made something");
            return {};
        };
        // From here the checks follow the order in which the command must refuse: count, count
        // below 1, bound, left, top, picture. With a bad count and a bad position together, the
        // count's error alone is expected.
        if (!plexaro::TryStrToInt(count.toStdString(), n))
            return expectOnly(QStringLiteral("'%1' is not a valid integer value.").arg(count));
        // A count of 0 or less is no error: no box and no vertex.
        if (n <= 0)
            return shown.isEmpty() && ui_.state.PointCount == pointsBefore
                ? Problem()
                : QStringLiteral("a count below 1 did something");
        // Added in 64 bits: 3 vertices and a count of 2147483647 would overflow a 32-bit sum and
        // slip under the bound.
        if (std::int64_t(pointsBefore) + n > plexaro::kMaxVertices)
            return expectOnly(QStringLiteral("Граф не может содержать больше %1 вершин.").arg(plexaro::kMaxVertices));
        std::int32_t left = 0, top = 0;
        if (!random) {
            if (!plexaro::TryStrToInt(x.toStdString(), left))
                return expectOnly(QStringLiteral("'%1' is not a valid integer value.").arg(x));
            if (!plexaro::TryStrToInt(y.toStdString(), top))
                return expectOnly(QStringLiteral("'%1' is not a valid integer value.").arg(y));
        }
        // A bad picture stops the creation at its first vertex, whatever the count. From 4
        // vertices with a count of 3, PointCount becomes 5, the matrix keeps its size and 5 goes
        // into failed_, where Invariants expects a number without a marker.
        if (!PictureIsGood()) {
            if (shown.size() != 1 || !IsPictureMessage(shown[0]))
                return QStringLiteral("a bad picture without its message: %1").arg(shown.join(QStringLiteral(" | ")));
            if (ui_.state.PointCount != pointsBefore + 1)
                return QStringLiteral("a failed creation did not take its number");
            if (ui_.state.WeightMatrix.size() != nBefore)
                return QStringLiteral("a failed creation grew the matrix");
            failed_.insert(ui_.state.PointCount);
            return {};
        }
        if (!shown.isEmpty())
            return QStringLiteral("a good creation showed %1").arg(shown.join(QStringLiteral(" | ")));
        // A good creation also makes up for earlier failures: with PointCount 5 and a matrix of 4,
        // creating 2 must leave both at 7.
        if (ui_.state.PointCount != pointsBefore + n
            || std::int64_t(ui_.state.WeightMatrix.size()) != ui_.state.PointCount)
            return QStringLiteral("after creating %1: PointCount %2, n %3")
                .arg(n)
                .arg(ui_.state.PointCount)
                .arg(ui_.state.WeightMatrix.size());
        if (ui_.form1->Label1->text() != QString::number(ui_.state.PointCount))
            return QStringLiteral("the count label shows %1").arg(ui_.form1->Label1->text());
        for (std::int32_t k = pointsBefore + 1; k <= ui_.state.PointCount; ++k) {
            const kit::Image* marker = ui_.Marker(k);
            if (!marker)
                return QStringLiteral("no marker Point%1").arg(k);
            // Random places cover the drawing area: 0 to 494 across, and 28 to 325 down in the
            // window's coordinates, as the area starts 28 below the top and is 298 high. In fixed
            // mode the new markers all lie on the same point.
            const bool placed = random
                ? marker->Left() >= 0 && marker->Left() <= 494 && marker->Top() >= 28 && marker->Top() <= 325
                : marker->Left() == left && marker->Top() == top;
            if (!placed)
                return QStringLiteral("Point%1 at (%2, %3)").arg(k).arg(marker->Left()).arg(marker->Top());
        }
        return {};
    }
    Problem CreateFixed(std::size_t before) { return Create(before, false); }
    Problem CreateRandom(std::size_t before) { return Create(before, true); }

    // Clicks a button of the main window where no marker covers it (markers lie above the
    // buttons), or presses it from the program's side when markers cover all of it.
    void ClickUncovered(kit::SpeedButton* button)
    {
        // Tries up to 20 random points and clicks the first where the button is the topmost child.
        // The button must be a direct child of the client widget, since its point is mapped to its
        // parent and looked up there.
        for (int tries = 0; tries < 20; ++tries) {
            const QPoint at(Below(button->width()), Below(button->height()));
            if (ui_.form1->Client()->childAt(button->mapToParent(at)) == button)
                return ui_.Click(button, at);
        }
        // Runs the command without a mouse event, so a button buried under markers still does its
        // work and the caller's checks hold.
        button->click();
    }
    void PressCreate() { ClickUncovered(ui_.form1->SpeedButton1); }

    // One of the three searches, on a text typed or picked from the list opened for it. A search
    // changes nothing and shows no box; a number search rings its vertex in blue.
    Problem Search(std::size_t before)
    {
        // One number selects both the box and its button, so the two lists below must keep the
        // same order. Only 0, the first pair, is the search by vertex number that must draw a
        // ring.
        const int which = Below(3);
        QComboBox* box =
            std::vector<QComboBox*>{ui_.form1->ComboBox1, ui_.form1->ComboBox2, ui_.form1->ComboBox3}[which];
        kit::SpeedButton* button = std::vector<kit::SpeedButton*>{ui_.form1->SpeedButton2, ui_.form1->SpeedButton3,
                                                                  ui_.form1->SpeedButton4}[which];
        if (Chance(50)) {
            // The list is opened before its entries are counted, so that the choice is made from
            // what it holds once open. An empty list leaves the text as it was.
            box->showPopup();
            if (box->count() > 0)
                box->setCurrentIndex(Below(box->count()));
            box->hidePopup();
        } else {
            // The first text runs from 0 to n + 1 for a matrix of n vertices, so the numbers just
            // below and just above the valid ones occur too.
            box->setEditText(
                OneOf<QString>({QString::number(Below(int(ui_.state.WeightMatrix.size()) + 2)),
                                QString::number(Below(5)), QStringLiteral("-7"), QStringLiteral("abc"), QString(),
                                QStringLiteral("2147483647"), QStringLiteral("$1"), QStringLiteral("99999999999")}));
        }
        const QString text = box->currentText();
        last_ = QStringLiteral("search %1 for '%2'").arg(button->objectName(), text);
        // The fingerprint catches a changed matrix, counter or marker; the undo index catches a
        // step recorded for a search that changed nothing.
        const QByteArray state = Fingerprint();
        const int index = ui_.form1->History().Stack().index();
        ClickUncovered(button);
        if (!NewTexts(before).isEmpty())
            return QStringLiteral("a search showed %1").arg(NewTexts(before).join(QStringLiteral(" | ")));
        if (Fingerprint() != state || ui_.form1->History().Stack().index() != index)
            return QStringLiteral("a search changed the graph");
        std::int32_t k = 0;
        // A text that is no number, or a number without a marker, has no ring to look for, and the
        // search ends here as correct.
        const kit::Image* marker = which == 0 && plexaro::TryStrToInt(text.toStdString(), k) ? ui_.Marker(k) : nullptr;
        if (!marker || std::int64_t(k) > std::int64_t(ui_.state.WeightMatrix.size()))
            return {};
        // The marker's centre in the area's coordinates: 5 in from its corner, and 28 less because
        // the area starts 28 down. A marker at (100, 128) has its centre at (105, 105). The sum is
        // in 64 bits, since a marker may stand at 2147483647.
        const std::int64_t cx = std::int64_t(marker->Left()) + 5;
        const std::int64_t cy = std::int64_t(marker->Top()) + 5 - 28;
        // Closer than 12 to an edge, the ring may be cut off or lie outside the picture, so it is
        // not looked for.
        if (cx < 12 || cx > 495 - 12 || cy < 12 || cy > 298 - 12)
            return {};
        const QImage picture = ui_.AreaPicture();
        // Looks in the 3 by 3 pixels round the point 10 above the centre. One pixel of pure blue
        // is enough, which allows the ring to be off by a pixel.
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                if (!picture.isNull() && picture.pixelColor(int(cx) + dx, int(cy) - 10 + dy) == QColor(0, 0, 255))
                    return {};
        return QStringLiteral("no blue ring round vertex %1").arg(k);
    }

    // A key on the vertex that has the focus, given it first by F6 or Ctrl+N when none has it, as
    // the window system delivers keys: to the focus widget. The keys that act as the mouse does
    // (a click, a double-click, a move, forgetting a begun edge) change what the mouse changes.
    Problem VertexKey(std::size_t before, bool& asMouse)
    {
        // Asked anew at each use instead of kept, because a key may delete the focused marker or
        // move the focus. It gives null when the focus is on something other than a marker that
        // takes keys.
        const auto focused = [this] {
            auto* marker = qobject_cast<QWidget*>(ui_.form1->focusWidget());
            auto* image = dynamic_cast<kit::Image*>(marker);
            return image && image->TakesKeyFocus() ? image : nullptr;
        };
        last_.clear();
        bool created = false;
        if (!focused()) {
            // Remembered in `created` because a creation resizes the matrix within this step,
            // after Step took its snapshot. F6 on a graph without markers leaves no vertex
            // focused, and the key below then goes to the window as it is.
            const bool create = created = Chance(20);
            last_ = create ? QStringLiteral("Ctrl+N, ") : QStringLiteral("F6, ");
            Window(create ? Qt::Key_N : Qt::Key_F6, create ? Qt::ControlModifier : Qt::NoModifier);
            if (ui_.form3->isVisible())
                ui_.form3->hide();
            // A creation that failed has said so: one box an action.
            if (std::size_t(ui_.boxes.boxes.size()) != before) {
                // The failed creation used up a number, so failed_ must learn of it before
                // Invariants runs. No key follows, as a second box would break the rule of one box
                // an action.
                NumbersWithoutMarkersFailed();
                return {};
            }
        }
        struct Press {
            // More than a label for the log: an ending of " held" or " quickly" decides below how
            // the key is sent.
            const char* name;
            Qt::Key key;
            Qt::KeyboardModifiers modifiers;
            // Whether the key may change the matrix just as the mouse can. False for keys that may
            // create, replace or bring back a graph, or open the table, where the edge check of
            // Step would not hold.
            bool asMouse;
        };
        // Space and F3 are listed twice to make them twice as likely.
        static const std::vector<Press> presses = {
            {"Space", Qt::Key_Space, {}, true},
            {"Space", Qt::Key_Space, {}, true},
            {"Enter", Qt::Key_Return, {}, true},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
            {"Escape", Qt::Key_Escape, {}, true},
            {"F6", Qt::Key_F6, {}, true},
            {"Shift+F6", Qt::Key_F6, Qt::ShiftModifier, true},
            {"Left", Qt::Key_Left, {}, true},
            {"Shift+Down", Qt::Key_Down, Qt::ShiftModifier, true},
            {"Up held", Qt::Key_Up, {}, true},
            {"Right pressed quickly", Qt::Key_Right, {}, true},
            {"Ctrl+N", Qt::Key_N, Qt::ControlModifier, false},
            {"Ctrl+1", Qt::Key_1, Qt::ControlModifier, true},
            {"Ctrl+2", Qt::Key_2, Qt::ControlModifier, true},
            {"Ctrl+3", Qt::Key_3, Qt::ControlModifier, true},
            {"Ctrl+Enter", Qt::Key_Return, Qt::ControlModifier, true},
            {"Ctrl+T", Qt::Key_T, Qt::ControlModifier, false},
            {"F1", Qt::Key_F1, {}, false},
            {"F3", Qt::Key_F3, {}, false},
            {"F3", Qt::Key_F3, {}, false},
            {"Ctrl+Z", Qt::Key_Z, Qt::ControlModifier, false},
            {"Ctrl+Y", Qt::Key_Y, Qt::ControlModifier, false},
        };
        const Press& press = OneOf(presses);
        const bool vertex = focused() != nullptr;
        // Written before the key is sent, as the key may delete the vertex it names.
        last_ += QStringLiteral("%1 on %2, Graph.txt %3, picture %4")
                     .arg(QLatin1String(press.name), vertex ? focused()->objectName() : QStringLiteral("no vertex"),
                          graphState_, pictureState_);
        // The edge check needs a focused vertex and a matrix of the size the snapshot had; after a
        // Ctrl+N in this same step the size has changed and the check would report it.
        asMouse = press.asMouse && vertex && !created;
        if (vertex)
            ++vertexKeys_;
        const int index = ui_.form1->History().Stack().index();
        if (QLatin1String(press.name).endsWith(QLatin1String(" held"))) {
            // A key held down: its press, the window system's repeats, its release.
            QWidget* target = ui_.form1->focusWidget() ? ui_.form1->focusWidget() : ui_.form1.get();
            // Becomes null if a key's handler deletes the widget, which ends the loop before an
            // event goes to freed memory.
            const QPointer<QWidget> alive = target;
            const int repeats = 1 + Below(12);
            // With 3 repeats: a plain press, three presses marked as repeats, a repeat release
            // after each of the first three, and the real release after the loop. The events are
            // built by hand because QTest::keyClick cannot mark a repeat.
            for (int i = 0; i <= repeats && alive; ++i) {
                QKeyEvent down(QEvent::KeyPress, press.key, press.modifiers, QString(), i > 0);
                QApplication::sendEvent(target, &down);
                if (alive && i < repeats) {
                    QKeyEvent up(QEvent::KeyRelease, press.key, press.modifiers, QString(), true);
                    QApplication::sendEvent(target, &up);
                }
                // Lets the window work through its posted events at random moments, so that
                // repeats arrive both before and after it has drawn.
                if (Chance(30))
                    QCoreApplication::processEvents();
            }
            if (alive) {
                QKeyEvent up(QEvent::KeyRelease, press.key, press.modifiers);
                QApplication::sendEvent(target, &up);
            }
            QCoreApplication::processEvents();
            // One press held, however long, is one undo step at most. No step at all is allowed
            // too.
            if (vertex && ui_.form1->History().Stack().index() > index + 1)
                return QStringLiteral("a key held down made %1 steps")
                    .arg(ui_.form1->History().Stack().index() - index);
        } else if (QLatin1String(press.name).endsWith(QLatin1String(" quickly"))) {
            // Separate presses faster than the window draws: each press and its release, taken by
            // the window in runs between its frames.
            QWidget* target = ui_.form1->focusWidget() ? ui_.form1->focusWidget() : ui_.form1.get();
            const QPointer<QWidget> alive = target;
            const int count = 2 + Below(20);
            // Kept in 64 bits for the sum further down, which may pass the largest 32-bit value.
            const std::int64_t from = vertex ? focused()->Left() : 0;
            for (int i = 0; i < count && alive; ++i) {
                QKeyEvent down(QEvent::KeyPress, press.key, press.modifiers);
                QApplication::sendEvent(target, &down);
                if (alive) {
                    QKeyEvent up(QEvent::KeyRelease, press.key, press.modifiers);
                    QApplication::sendEvent(target, &up);
                }
                if (Chance(30))
                    QCoreApplication::processEvents();
            }
            QCoreApplication::processEvents();
            ++quickPresses_;
            // Separate presses may be joined into fewer undo steps, but must not make more steps
            // than there were presses.
            if (vertex && ui_.form1->History().Stack().index() > index + count)
                return QStringLiteral("%1 quick presses made %2 steps")
                    .arg(count)
                    .arg(ui_.form1->History().Stack().index() - index);
            if (vertex && alive) {
                // Each press moves the vertex right by one, and it stops at the largest
                // coordinate: 5 presses from 2147483645 end at 2147483647. A press lost between
                // two frames shows here as a smaller number.
                if (std::int64_t(focused()->Left()) != std::min<std::int64_t>(from + count, INT_MAX))
                    return QStringLiteral("%1 quick presses moved the vertex from %2 to %3")
                        .arg(count)
                        .arg(from)
                        .arg(focused()->Left());
                // The last frame shows the graph as it stands.
                const QImage shown = ui_.AreaPicture();
                // The picture is taken first and the graph then drawn anew. A difference means
                // that the last frame was drawn before the last moves were taken in.
                ui_.form1->DrawGraph();
                if (shown != ui_.AreaPicture())
                    return QStringLiteral("the frame after %1 quick presses is not the graph as it stands").arg(count);
            }
        } else {
            Window(press.key, press.modifiers);
        }
        // A key may have opened the weight table. Left open, it would fail WeightTable later,
        // which requires the table to stay hidden for fewer than two vertices.
        if (ui_.form3->isVisible())
            ui_.form3->hide();
        // The key may have created, loaded, cleared or undone something, so the failed numbers are
        // read from the graph again rather than worked out for each key.
        NumbersWithoutMarkersFailed();
        // Whatever the command did to the focused vertex, the focus stays in the window.
        if (vertex && !ui_.form1->focusWidget())
            return QStringLiteral("the focus went nowhere");
        return {};
    }

    // After a command that may create, replace or bring back the graph: the vertex numbers without
    // a marker are those of the failed creations.
    void NumbersWithoutMarkersFailed()
    {
        // With PointCount 5 and markers 1, 2 and 4, failed_ becomes {3, 5}. The gaps then agree by
        // construction, and what Invariants still tests is that the number of unnamed controls
        // matches.
        failed_.clear();
        for (std::int32_t k = 1; k <= ui_.state.PointCount; ++k)
            if (!ui_.Marker(k))
                failed_.insert(k);
    }

    // A key as the window system delivers it, to the window's focus widget.
    void Window(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        // Sent to the native window, so that Qt itself finds the focus widget and the shortcuts,
        // as it does for a real key. The native window exists once the form has been shown.
        QTest::keyClick(ui_.form1->windowHandle(), key, modifiers);
    }

    // A screen reader's click, double-click or focus on a marker; it runs once its call has returned.
    void MarkerAction()
    {
        // With no marker in reach this becomes an area click, so the step still does something and
        // still writes its own log line.
        kit::Image* m = AnyMarker();
        if (!m)
            return AreaClick();
        QAccessibleActionInterface* actions = QAccessible::queryAccessibleInterface(m)->actionInterface();
        const QString name =
            OneOf<QString>({QStringLiteral("click"), QStringLiteral("click"), QStringLiteral("double click"),
                            QAccessibleActionInterface::setFocusAction()});
        last_ = QStringLiteral("%1 action on %2 with weight %3").arg(name, m->objectName(), ui_.form2->Edit4->text());
        // The call may return before the marker has acted, so the events are processed before Step
        // looks at the result.
        actions->doAction(name);
        QCoreApplication::processEvents();
        ++markerActions_;
    }

    // Whether a press at this point of the marker reaches it: a combo box or a later marker may
    // lie over it (a press on a combo box's arrow would open its list and take the next click).
    bool Reaches(kit::Image* m, QPoint at) const
    {
        // The marker must lie wholly within the client area, which leaves out those placed far
        // outside, and must be the topmost child at that point. Mapping to the parent relies on
        // markers being direct children of the client widget, which Invariants checks.
        return ui_.form1->Client()->rect().contains(m->geometry())
            && ui_.form1->Client()->childAt(m->mapToParent(at)) == m;
    }

    // A marker of the graph whose centre the mouse can reach, or null when there is none.
    kit::Image* AnyMarker()
    {
        const QList<kit::Image*> markers = ui_.Markers();
        std::vector<kit::Image*> named;
        // Controls without a name are the remains of failed creations and are no vertices. (5, 5)
        // is the centre of an 11 by 11 marker.
        for (kit::Image* m : markers)
            if (!m->objectName().isEmpty() && Reaches(m, QPoint(5, 5)))
                named.push_back(m);
        return named.empty() ? nullptr : named[std::size_t(Below(int(named.size())))];
    }

    // A point of the marker that reaches it, its transparent corners included.
    QPoint Inside(kit::Image* m)
    {
        // Falls back to the centre when another control covers the chosen point; AnyMarker has
        // already shown that the centre can be reached.
        const QPoint at(Below(11), Below(11));
        return Reaches(m, at) ? at : QPoint(5, 5);
    }

    void Drag()
    {
        kit::Image* m = AnyMarker();
        if (!m)
            return AreaClick();
        // Recorded before the press, while Left and Top still tell where the drag began.
        last_ = QStringLiteral("drag %1 from (%2, %3)").arg(m->objectName()).arg(m->Left()).arg(m->Top());
        ui_.Press(m, QPoint(5, 5));
        // One to four moves, each to a point between -55 and 65 in the marker's own coordinates,
        // so that it moves either way and may leave the area.
        for (int i = Below(4); i >= 0; --i)
            ui_.MoveTo(m, QPoint(5 + Below(121) - 60, 5 + Below(121) - 60));
        // One release in five comes at a point outside the marker.
        ui_.Release(m, Chance(80) ? QPoint(5, 5) : QPoint(40, 40));
    }

    void ClickMarker()
    {
        kit::Image* m = AnyMarker();
        if (!m)
            return AreaClick();
        last_ = QStringLiteral("click %1").arg(m->objectName());
        ui_.Click(m, Inside(m));
    }

    void DoubleClickMarker()
    {
        kit::Image* m = AnyMarker();
        if (!m)
            return AreaClick();
        last_ = QStringLiteral("double-click %1 with weight %2").arg(m->objectName(), ui_.form2->Edit4->text());
        ui_.DoubleClick(m, Inside(m));
    }

    void AreaClick()
    {
        const QPoint at(Below(495), Below(298));
        last_ = QStringLiteral("area click at (%1, %2)").arg(at.x()).arg(at.y());
        if (Chance(70))
            ui_.Click(ui_.form1->Area, at);
        else
            ui_.DoubleClick(ui_.form1->Area, at);
    }

    void NewGraph()
    {
        last_ = QStringLiteral("new graph");
        // The key and the menu item must do the same, so either is taken at random; Save and Load
        // do likewise with their own pairs.
        if (Chance(50))
            ui_.Key(ui_.form1->SpeedButton1, Qt::Key_F1);
        else
            ui_.form1->N2->trigger();
        // A new graph starts without failures, and Invariants then requires that the unnamed
        // controls of the old graph are gone.
        failed_.clear();
    }

    void SetFixedWeight()
    {
        // Texts that are no number are left in the field on purpose. A later action that reads it
        // may then show a conversion error, which BoxesAreTheSystemsOwn accepts because the field
        // still holds the quoted text.
        ui_.form2->Edit4->setText(
            OneOf<QString>({QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("-2"),
                            QStringLiteral("0"), QStringLiteral("2147483647"), QStringLiteral("abc"), QString(),
                            QStringLiteral("$10"), QStringLiteral("a\0b")}));
        // Read back from the field, so that the log tells what the field holds and not what was
        // put in.
        last_ = QStringLiteral("fixed weight %1").arg(ui_.form2->Edit4->text());
    }

    Problem Save(std::size_t before)
    {
        const bool key = Chance(70);
        last_ = QStringLiteral("save by %1, Graph.txt %2")
                    .arg(key ? QStringLiteral("F2") : QStringLiteral("menu"), graphState_);
        if (key)
            ui_.Key(ui_.form1->SpeedButton1, Qt::Key_F2);
        else
            ui_.form1->N3->trigger();
        const QStringList shown = NewTexts(before);
        // Graph.txt is judged before Graph.bmp: when both refuse, the error for the text file is
        // the one expected. Asking after the save still works, because a refused file must have
        // been left as it was and a file newly made is writable.
        if (!Writable(QStringLiteral("Graph.txt")))
            return shown == QStringList{QStringLiteral("File access denied.")}
                ? Problem()
                : QStringLiteral("a save over a refused Graph.txt showed %1").arg(shown.join(QStringLiteral(" | ")));
        // The picture is written whenever the area has one, and stamping any marker makes one.
        if (!Writable(QStringLiteral("Graph.bmp")) && ui_.form1->Area->HasPicture())
            return shown.size() == 1
                    && shown[0].startsWith(QStringLiteral("Cannot create file \"%1\". ")
                                               .arg(QDir::current().absoluteFilePath(QStringLiteral("Graph.bmp"))))
                ? Problem()
                : QStringLiteral("a save over a refused Graph.bmp showed %1").arg(shown.join(QStringLiteral(" | ")));
        // A save by key confirms itself with a message; the same save from the menu is silent.
        const QStringList expected = key ? QStringList{QStringLiteral("Граф сохранен")} : QStringList{};
        if (shown != expected)
            return QStringLiteral("save showed %1").arg(shown.join(QStringLiteral(" | ")));
        graphState_ = QStringLiteral("saved");
        // What was saved reads back as the matrix.
        const QByteArray text = Read(QStringLiteral("Graph.txt"));
        // Line ends and runs of blanks become single blanks, then the numbers are counted: a graph
        // of 3 vertices gives the 3 itself and 9 cells, 10 in all. The check covers the leading
        // count and how many numbers follow.
        const QList<QByteArray> numbers = text.simplified().split(' ');
        const auto& m = ui_.state.WeightMatrix;
        if (numbers.value(0).toLongLong() != qint64(m.size()) || numbers.size() != qsizetype(1 + m.size() * m.size()))
            return QStringLiteral("Graph.txt does not hold the matrix");
        return {};
    }

    Problem Load(std::size_t before)
    {
        const bool key = Chance(70);
        last_ = QStringLiteral("load by %1, Graph.txt %2, picture %3")
                    .arg(key ? QStringLiteral("F3") : QStringLiteral("menu"), graphState_, pictureState_);
        // Read before the load, so that the count compared below is the one the program saw. A
        // pipe, a folder or a link to a device gives an empty text here.
        const QByteArray text =
            QFileInfo(QStringLiteral("Graph.txt")).isFile() ? Read(QStringLiteral("Graph.txt")) : QByteArray();
        if (key)
            ui_.Key(ui_.form1->SpeedButton1, Qt::Key_F3);
        else
            ui_.form1->N10->trigger();
        // A load replaces the graph and with it the old failures. If the vertex picture could not
        // be read, the load stopped at the vertex it was making, whose number is the present
        // PointCount.
        failed_.clear();
        const QStringList shown = NewTexts(before);
        if (shown.size() == 1 && IsPictureMessage(shown[0]))
            failed_.insert(ui_.state.PointCount);
        if (ui_.state.EdgeStarted != 0)
            return QStringLiteral("a load left an edge begun");
        // By key a good load shows its message, from the menu nothing. Any other outcome must be a
        // single box, whose text BoxesAreTheSystemsOwn judges.
        const bool ok = shown == (key ? QStringList{QStringLiteral("Граф загружен")} : QStringList{});
        if (!ok && shown.size() != 1)
            return QStringLiteral("load showed %1").arg(shown.join(QStringLiteral(" | ")));
        if (ok) {
            // The file's count, when it is one, is the number of vertices now.
            std::int32_t count = 0;
            // A negative count loads as an empty graph, hence the max with 0: "-3" must give 0
            // vertices. PointCount and the matrix must then agree, as a good load leaves no
            // failures behind.
            if (plexaro::TryStrToInt(FirstToken(text), count)
                && (ui_.state.PointCount != std::max(count, 0)
                    || std::int64_t(ui_.state.WeightMatrix.size()) != ui_.state.PointCount))
                return QStringLiteral("a load of count %1 gave %2 vertices").arg(count).arg(ui_.state.PointCount);
        }
        return {};
    }

    void DamageGraphFile()
    {
        const QString name = QStringLiteral("Graph.txt");
        QByteArray bytes = QFileInfo(name).isFile() ? Read(name) : QByteArray();
        // Index 8 has no case of its own and reaches the default, the count just past the bound.
        switch (Pick({4, 4, 2, 2, 2, 2, 3, 1, 1, 1, 1, 1})) {
        case 0:
            graphState_ = QStringLiteral("truncated");
            // Keeps between 0 bytes and the whole file, so the cut may fall within a number,
            // between numbers or nowhere.
            bytes.truncate(Below(int(bytes.size()) + 1));
            break;
        case 1:
            graphState_ = QStringLiteral("with a byte changed");
            // Byte 26 ends the data for the reader and 0 is a separator, so a single such byte can
            // shorten the file or split a number. An empty file has no byte to change.
            if (!bytes.isEmpty())
                bytes[Below(int(bytes.size()))] = char(OneOf<int>({'x', '-', '+', '$', ' ', '\n', 0, 26, 0xFF, '9'}));
            break;
        case 2:
            graphState_ = QStringLiteral("of random bytes");
            bytes.clear();
            for (int i = Below(64); i > 0; --i)
                bytes += char(Below(256));
            break;
        case 3:
            graphState_ = QStringLiteral("with the count 2147483647");
            bytes = "2147483647\r\n0 0 \r\n";
            break;
        case 4:
            graphState_ = QStringLiteral("with a count below 1");
            bytes = OneOf<QByteArray>({"0\r\n", "-3\r\n1 2 3", "-2147483648"});
            break;
        // The assignment passes on its own value, so the words kept for the log are also the ones
        // Plant acts on; changing them here means changing them there.
        case 5: Plant(name, graphState_ = QStringLiteral("missing")); return;
        case 6: {
            graphState_ = QStringLiteral("written by hand");
            const int n = Below(8);
            bytes = QByteArray::number(n) + "\r\n";
            // About seven cells in ten are 0, the others -10 to 10. Nothing makes the two halves
            // match, so a loaded graph may have edges in one direction, which MouseChangesAreEdges
            // allows for.
            for (int i = 0; i < n * n; ++i)
                bytes += QByteArray::number(Chance(70) ? 0 : Below(21) - 10) + ' ';
            break;
        }
        case 7: Plant(name, graphState_ = QStringLiteral("a folder")); return;
        case 9: Plant(name, graphState_ = QStringLiteral("a pipe")); return;
        case 10: Plant(name, graphState_ = QStringLiteral("a link to a null device")); return;
        case 11:
            graphState_ = QStringLiteral("read-only");
            Remove(name);
            Write(name, bytes);
            // Set after writing, as the file could not be filled once read-only. With no write bit
            // left, Writable says that a save must be refused.
            QFile::setPermissions(name, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            return;
        default:
            graphState_ = QStringLiteral("with the vertex bound plus one");
            bytes = QByteArray::number(plexaro::kMaxVertices + 1) + "\r\n";
            break;
        }
        // The name may be a pipe, a link, a folder or a read-only file from an earlier action, so
        // it is cleared before the new bytes are written.
        Remove(name);
        Write(name, bytes);
        last_ = QStringLiteral("Graph.txt now %1").arg(graphState_);
    }

    void ChangeVertexPicture()
    {
        const QString name = QStringLiteral("Вершина.bmp");
        Remove(name);
        // False until the good picture is written again, so a kind of damage added below counts as
        // bad without further work. Create chooses its expected result by this flag.
        pictureGood_ = false;
        // 12 of 21 draws restore the good picture; otherwise most creations and loads would fail
        // and the graphs would stay small.
        switch (Pick({12, 2, 2, 2, 1, 1, 1})) {
        case 0:
            pictureState_ = QStringLiteral("good");
            Write(name, vertexPicture_);
            pictureGood_ = true;
            break;
        case 1: Plant(name, pictureState_ = QStringLiteral("missing")); break;
        case 2:
            pictureState_ = QStringLiteral("not a bitmap");
            Write(name, "BX not a picture");
            break;
        case 3:
            pictureState_ = QStringLiteral("truncated");
            // Cut within its headers: a picture short of only its last row's padding still loads.
            Write(name, vertexPicture_.left(Below(54)));
            break;
        case 4: Plant(name, pictureState_ = QStringLiteral("a pipe")); break;
        case 5: Plant(name, pictureState_ = QStringLiteral("a link to a zero device")); break;
        default: Plant(name, pictureState_ = QStringLiteral("a folder")); break;
        }
        last_ = QStringLiteral("vertex picture now %1").arg(pictureState_);
    }

    void ChangeSavedPicture()
    {
        const QString name = QStringLiteral("Graph.bmp");
        Remove(name);
        static const QString kinds[] = {QStringLiteral("missing"), QStringLiteral("a pipe"),
                                        QStringLiteral("a link to a null device")};
        // 0 to 2 index the kinds, whose words Plant understands; 3 makes a read-only file, which
        // Plant does not do.
        const int kind = Pick({6, 1, 1, 1});
        if (kind < 3) {
            Plant(name, kinds[kind]);
            last_ = QStringLiteral("Graph.bmp ") + kinds[kind];
        } else {
            last_ = QStringLiteral("Graph.bmp read-only");
            Write(name, "older");
            QFile::setPermissions(name, QFile::ReadOwner);
        }
    }

    // Undo and redo bring back an earlier graph whole, the remains of failed creations included:
    // the vertex numbers without a marker are then those of the failed creations.
    Problem UndoOrRedo()
    {
        const int which = Pick({6, 2, 2});
        last_ = QStringList{QStringLiteral("Ctrl+Z"), QStringLiteral("Ctrl+Y"), QStringLiteral("Ctrl+Shift+Z")}[which];
        const Qt::KeyboardModifiers modifiers =
            which == 2 ? Qt::ControlModifier | Qt::ShiftModifier : Qt::ControlModifier;
        const int index = ui_.form1->History().Stack().index();
        const QByteArray before = Fingerprint();
        // Ctrl+Y and Ctrl+Shift+Z both redo, Ctrl+Z undoes.
        ui_.Key(ui_.form1->SpeedButton1, which == 1 ? Qt::Key_Y : Qt::Key_Z, modifiers);
        // With nothing to undo or redo the index stays, and the step then counts for nothing and
        // promises nothing about a begun edge.
        const bool moved = ui_.form1->History().Stack().index() != index;
        if (moved)
            ++historySteps_;
        // An undo at once redone gives back the graph as it was.
        if (moved && which == 0 && Chance(50)) {
            last_ += QStringLiteral(", Ctrl+Y");
            ui_.Key(ui_.form1->SpeedButton1, Qt::Key_Y, Qt::ControlModifier);
            // Compares the matrix, the counter and the markers. A begun edge is not part of the
            // fingerprint, so one that the undo dropped does not count as a difference.
            if (Fingerprint() != before)
                return QStringLiteral("undo then redo did not give back the graph");
        }
        NumbersWithoutMarkersFailed();
        // An undo or redo that moved must also end a begun edge, whose first vertex may no longer
        // exist in the graph brought back.
        return !moved || ui_.state.EdgeStarted == 0 ? Problem()
                                                    : QStringLiteral("an edge still begun after %1").arg(last_);
    }

    // The weight table opened through "Настроить веса", some cells typed over, then "OK": every cell
    // of the table stored and the diagonal 0, or the conversion error of a bad cell.
    Problem WeightTable(std::size_t before)
    {
        // Input reaches a window once the window system has shown it.
        kit::ShowModeless(ui_.form2.get());
        if (!QTest::qWaitForWindowExposed(ui_.form2.get()))
            return QStringLiteral("the settings window was not shown");
        // Opens the table through the button of the settings window, as a user would; that window
        // is hidden again at once so that later actions find the main window as before.
        ui_.Click(ui_.form2->SpeedButton2, QPoint(5, 5));
        ui_.form2->hide();
        const std::size_t n = ui_.state.WeightMatrix.size();
        last_ = QStringLiteral("weight table of %1 vertices:").arg(n);
        // The table opens for two vertices or more; below, a message asks for a graph.
        if (n < 2)
            return !ui_.form3->isVisible() && NewTexts(before) == QStringList{QStringLiteral("Нарисуй граф!")}
                ? Problem()
                : QStringLiteral("the table for %1 vertices: %2")
                      .arg(n)
                      .arg(NewTexts(before).join(QStringLiteral(" | ")));
        if (!ui_.form3->isVisible() || !QTest::qWaitForWindowExposed(ui_.form3.get()))
            return QStringLiteral("\"Настроить веса\" did not open the table");
        kit::StringGrid* grid = ui_.form3->StringGrid1;
        // Starts as the present matrix, so the cells not typed over are expected to stay as they
        // are.
        std::vector<std::int32_t> expected = Snapshot();
        bool good = true;
        // Keyed by cell: when the same cell is typed twice, the later text replaces the earlier
        // one, as it does in the grid.
        std::map<std::pair<int, int>, QString> typed;
        for (int i = Below(5); i > 0; --i) {
            // Row 0 and column 0 hold no weights, so the cells of n vertices run from 1 to n.
            const int c = 1 + Below(int(n));
            const int r = 1 + Below(int(n));
            const QString text = OneOf<QString>({QStringLiteral("0"), QStringLiteral("3"), QStringLiteral("-7"),
                                                 QStringLiteral("2147483647"), QString(), QStringLiteral(" 5"),
                                                 QStringLiteral("$A"), QStringLiteral("abc"), QStringLiteral("5 ")});
            grid->SetCells(c, r, text);
            typed[{c, r}] = text;
            last_ += QStringLiteral(" (%1, %2) = '%3'").arg(c).arg(r).arg(text);
        }
        for (const auto& [cell, text] : typed) {
            tableTexts_ << text;
            std::int32_t value = 0;
            // An empty cell is stored as 0 and is no error; any other text must pass TryStrToInt.
            if (!text.isEmpty() && !plexaro::TryStrToInt(text.toStdString(), value))
                good = false;
            // The column selects the first index of the matrix, the row the second: with 4
            // vertices, column 2 and row 3 give place 1 * 4 + 2 = 6, the cell [1][2].
            expected[std::size_t(cell.first - 1) * n + std::size_t(cell.second - 1)] = value;
        }
        // Tab and Shift+Tab walk the cells, round at either end, and always leave one current.
        for (int i = Below(4); i > 0; --i) {
            const bool back = Below(2) == 1;
            QTest::keyClick(grid, back ? Qt::Key_Backtab : Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            last_ += back ? QStringLiteral(" Shift+Tab") : QStringLiteral(" Tab");
        }
        if (!grid->currentIndex().isValid())
            return QStringLiteral("Tab left no current cell");
        ui_.Click(ui_.form3->SpeedButton1, QPoint(5, 5));
        const QStringList shown = NewTexts(before);
        // A bad cell ends "OK" with its conversion error, before the table closes.
        if (!good) {
            // Noted before hiding, because the table must still be open after the error. It is
            // then closed here, so that it does not stay open into the next step.
            const bool open = ui_.form3->isVisible();
            ui_.form3->hide();
            return open && shown.size() == 1 && shown[0].endsWith(QStringLiteral("' is not a valid integer value."))
                ? Problem()
                : QStringLiteral("a bad cell showed %1").arg(shown.join(QStringLiteral(" | ")));
        }
        if (ui_.form3->isVisible())
            return QStringLiteral("\"OK\" left the table open");
        // The diagonal is stored as 0 even where a number was typed into it.
        for (std::size_t k = 0; k < n; ++k)
            expected[k * n + k] = 0;
        if (!shown.isEmpty() || Snapshot() != expected)
            return QStringLiteral("\"OK\" did not store the table (%1)").arg(shown.join(QStringLiteral(" | ")));
        return {};
    }

    // The matrix, the counter and every marker's name and position.
    QByteArray Fingerprint() const
    {
        // The remains of failed creations are included, with an empty name before the '@', so an
        // undo followed by a redo must bring those back too.
        QByteArray out = QByteArray::number(ui_.state.PointCount) + ';';
        for (const std::int32_t cell : Snapshot())
            out += QByteArray::number(cell) + ' ';
        for (const kit::Image* m : ui_.Markers())
            out += ';' + m->objectName().toUtf8() + '@' + QByteArray::number(m->Left()) + ','
                + QByteArray::number(m->Top());
        return out;
    }

    void OpenSettings()
    {
        last_ = QStringLiteral("settings opened and closed");
        // Up to two undo or redo keys are then sent to random fields while the window is open. The
        // checks after the step still apply, so a key that reached the graph and broke it would
        // show.
        ui_.Key(ui_.form1->SpeedButton1, Qt::Key_F4);
        // Undo and redo in a field tell its text; the texts the program set have no history to undo.
        QLineEdit* fields[] = {ui_.form2->Edit1, ui_.form2->Edit2, ui_.form2->Edit3, ui_.form2->Edit4};
        for (int i = Below(3); i > 0; --i) {
            QLineEdit* field = fields[Below(4)];
            const bool undo = Below(2) == 1;
            QTest::keyClick(field, undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier);
            last_ += QStringLiteral(", %1 in %2")
                         .arg(undo ? QStringLiteral("Ctrl+Z") : QStringLiteral("Ctrl+Y"), field->objectName());
        }
        ui_.form2->hide();
    }

    // The count as the reader sees it: bytes up to the blank separate, byte 26 ends the data.
    static std::string FirstToken(const QByteArray& text)
    {
        qsizetype i = 0;
        // Bytes are taken as unsigned, or those above 127 would be negative and pass for blanks.
        while (i < text.size() && quint8(text[i]) <= 32 && text[i] != 26)
            ++i;
        qsizetype j = i;
        // At most 32 bytes are taken. Byte 26 also ends a number, being below the blank.
        while (j < text.size() && j - i < 32 && quint8(text[j]) > 32)
            ++j;
        // No data before the end counts as 0, so an empty file must load as an empty graph. " 12",
        // a line end and "0 0" give "12".
        return i == text.size() || text[i] == 26 ? std::string("0") : text.mid(i, j - i).toStdString();
    }

    static bool IsPictureMessage(const QString& text)
    {
        // Which of the three appears depends on how the picture is bad; callers accept any of them
        // for any kind of damage.
        return text.startsWith(QStringLiteral("Cannot open file \""))
            || text == QStringLiteral("Bitmap image is not valid.") || text == QStringLiteral("Stream read error.");
    }

    QStringList NewTexts(std::size_t before) const
    {
        QStringList texts;
        for (qsizetype i = qsizetype(before); i < ui_.boxes.boxes.size(); ++i)
            texts << ui_.boxes.boxes[i].text;
        return texts;
    }

    // The cells a mouse action changed come in symmetric pairs, and none lies on the diagonal.
    Problem MouseChangesAreEdges(const std::vector<std::int32_t>& before)
    {
        const auto& m = ui_.state.WeightMatrix;
        const std::size_t n = m.size();
        // Checked first: the loops index the old copy by the present size, which would read the
        // wrong cells or past its end if the two differed.
        if (before.size() != n * n)
            return QStringLiteral("a mouse action resized the matrix");
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = 0; b < n; ++b) {
                // An edge between vertices 2 and 5 changes [1][4] and [4][1]; both are found here
                // and both are counted.
                if (m[a][b] == before[a * n + b])
                    continue;
                if (a == b)
                    return QStringLiteral("a self-loop from the mouse at vertex %1").arg(a + 1);
                // The mirror may have held that value already (a loaded file can be one-sided).
                if (m[b][a] != m[a][b])
                    return QStringLiteral("a one-sided edge from the mouse: %1 - %2").arg(a + 1).arg(b + 1);
                ++cellsByMouse_;
            }
        return {};
    }

    // Every box is one of the program's messages; errors name the field texts they quote.
    Problem BoxesAreTheSystemsOwn(std::size_t before) const
    {
        // The dot also matches line breaks, so a quoted text is captured whole whatever characters
        // it holds.
        static const QRegularExpression conversion(QStringLiteral("^'(.*)' is not a valid integer value\\.$"),
                                                   QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression fileError(
            QStringLiteral("^(File not found|File access denied|Invalid numeric input|Path not found|I/O error \\d+"
                           "|Stream write error|Cannot create file \".*\"\\. .+)\\.$"));
        // The bound is written out as 5000 here, while Create builds its text from kMaxVertices;
        // changing the bound means changing this pattern too.
        static const QRegularExpression tooMany(QStringLiteral(
            "^(В файле \"Graph.txt\" -?\\d+ вершин[аы]?, а граф|Граф) не может содержать больше 5000 вершин\\.$"));
        // Callers that would cause a second box, as VertexKey after a failed Ctrl+N, end their
        // action early for this reason.
        if (ui_.boxes.boxes.size() - qsizetype(before) > 1)
            return QStringLiteral("one action showed several boxes: %1")
                .arg(NewTexts(before).join(QStringLiteral(" | ")));
        for (qsizetype i = qsizetype(before); i < ui_.boxes.boxes.size(); ++i) {
            const kit::MessageRecorder::Box& box = ui_.boxes.boxes[i];
            if (box.title != kit::ApplicationTitle())
                return QStringLiteral("a box titled %1").arg(box.title);
            if (box.kind == kit::BoxKind::Message) {
                if (box.text != QStringLiteral("Граф сохранен") && box.text != QStringLiteral("Граф загружен")
                    && box.text != QStringLiteral("Нарисуй граф!"))
                    return QStringLiteral("an unknown message: %1").arg(box.text);
                continue;
            }
            const QRegularExpressionMatch quoted = conversion.match(box.text);
            if (quoted.hasMatch()) {
                // Compared with the fields as they are now, so an action must not change a field
                // after the press that may have failed on it. The table's texts are not in these
                // fields and are kept in tableTexts_.
                const QString field = quoted.captured(1);
                if (field != ui_.form2->Edit1->text() && field != ui_.form2->Edit2->text()
                    && field != ui_.form2->Edit3->text() && field != ui_.form2->Edit4->text()
                    && !tableTexts_.contains(field))
                    return QStringLiteral("a conversion error quoting no field: %1").arg(box.text);
                continue;
            }
            if (!fileError.match(box.text).hasMatch() && !tooMany.match(box.text).hasMatch()
                && !IsPictureMessage(box.text))
                return QStringLiteral("an error that is none of the program's: %1").arg(box.text);
        }
        return {};
    }

    // The graph state and the markers agree.
    Problem Invariants() const
    {
        const std::int64_t n = std::int64_t(ui_.state.WeightMatrix.size());
        const std::int32_t count = ui_.state.PointCount;
        if (n > count)
            return QStringLiteral("n = %1 exceeds PointCount = %2").arg(n).arg(count);
        // An upper limit, not an equality: after failures at 5 and 6 the matrix may have 4 rows
        // for a PointCount of 6, but the next good creation brings it level while failed_ still
        // holds both numbers.
        if (count - n > std::int64_t(failed_.size()))
            return QStringLiteral("n = %1 lags PointCount = %2 by more than the failed creations").arg(n).arg(count);
        if (ui_.state.EdgeStarted != 0 && ui_.state.EdgeStarted != 1)
            return QStringLiteral("EdgeStarted = %1").arg(ui_.state.EdgeStarted);
        std::int32_t previous = 0;
        int unnamed = 0;
        for (const kit::Image* marker : ui_.Markers()) {
            if (marker->objectName().isEmpty()) {
                ++unnamed;
                if (marker->isVisible())
                    return QStringLiteral("the remains of a failed creation are shown");
                continue;
            }
            std::int32_t k = 0;
            const std::string name = marker->objectName().toStdString();
            // Turning the number back into a name refuses other spellings of it: "Point07" reads
            // as 7 but is not the name of vertex 7.
            if (name.rfind("Point", 0) != 0 || !plexaro::TryStrToInt(name.substr(5), k)
                || plexaro::MarkerName(k) != name)
                return QStringLiteral("a marker named %1").arg(marker->objectName());
            // Markers must come in rising order without duplicates, which is what lets the loop
            // below find gaps by looking at the previous number alone.
            if (k <= previous || k > count || failed_.count(k))
                return QStringLiteral("marker %1 out of order, beyond %2 or of a failed creation").arg(k).arg(count);
            // If marker 5 follows marker 2, then 3 and 4 must both be failed creations.
            for (std::int32_t gap = previous + 1; gap < k; ++gap)
                if (!failed_.count(gap))
                    return QStringLiteral("no marker for vertex %1").arg(gap);
            if (!marker->isVisible() || marker->parentWidget() != ui_.form1->Client())
                return QStringLiteral("%1 is not shown on the main window").arg(marker->objectName());
            previous = k;
        }
        // The same test for the numbers after the last marker, which the loop above does not
        // reach.
        for (std::int32_t gap = previous + 1; gap <= count; ++gap)
            if (!failed_.count(gap))
                return QStringLiteral("no marker for vertex %1").arg(gap);
        // Each failed creation leaves exactly one hidden control without a name, so the two counts
        // must be equal.
        if (unnamed != int(failed_.size()))
            return QStringLiteral("%1 unnamed controls for %2 failed creations").arg(unnamed).arg(failed_.size());
        // A save that went through a planted link might put an ordinary file in the device's
        // place. The devices stay beside the files once made, so this is looked at after each
        // step, and passes while none has been made.
        for (const char* device : {"null", "zero"})
            if (QFileInfo::exists(QLatin1String(device)) && !IsPrivateDevice(device))
                return QStringLiteral("the %1 device planted beside the files was replaced").arg(QLatin1String(device));
        return {};
    }

    UiFixture& ui_;
    // The one source of the soak's choices. An added or removed draw shifts those after it, so an
    // old seed then leads to other actions.
    std::mt19937 random_;
    QByteArray vertexPicture_;
    // This and the two states below start as "good" and "missing" without touching a file, so the
    // fixture must begin with a usable vertex picture and no Graph.txt.
    bool pictureGood_ = true;
    QString pictureState_ = QStringLiteral("good");
    // Words for the log and for Plant; no check decides by them, since Save and Load look at the
    // file itself.
    QString graphState_ = QStringLiteral("missing");
    // Vertex numbers handed out to creations that failed since the last new graph.
    std::set<std::int32_t> failed_;
    QString last_;
    int cellsByMouse_ = 0;
    int historySteps_ = 0;
    int vertexKeys_ = 0;
    int quickPresses_ = 0;
    int markerActions_ = 0;
    // The texts typed into the weight table by the current action.
    QStringList tableTexts_;
};

// The offscreen platform warns at every raise of a window (the settings and the table are raised
// each time they open), at every keyboard grab (a search list opening) and at every mouse grab (the
// weight table opened by key, a search list); thousands of them would
// use up the test log's warnings.
QtMessageHandler previousHandler = nullptr;
// Compares whole texts and only for warnings, so any other message, a new platform warning
// included, goes on to the previous handler and into the test log.
void DropPlatformWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg
        && (message == QLatin1String("This plugin does not support raise()")
            || message == QLatin1String("This plugin does not support grabbing the keyboard")
            || message == QLatin1String("This plugin does not support grabbing the mouse")))
        return;
    previousHandler(type, context, message);
}

std::uint32_t FromEnvironment(const char* name, std::uint32_t fallback)
{
    bool ok = false;
    // Base 0 reads the usual prefixes: "0x10" is 16 and "010" is 8. An unset variable, a text that
    // is no number, a negative one or one beyond 32 bits gives the fallback.
    const std::uint32_t value = qEnvironmentVariable(name).toUInt(&ok, 0);
    return ok ? value : fallback;
}

} // namespace

class TestSoak : public QObject {
    Q_OBJECT
private slots:
    void randomActions();
};

void TestSoak::randomActions()
{
    const std::uint32_t seed = FromEnvironment("PLEXARO_SOAK_SEED", 20261222);
    const std::uint32_t actions = FromEnvironment("PLEXARO_SOAK_ACTIONS", 20000);
    // Written before the first action, so the seed is in the log even if the run ends in a crash.
    qInfo("soak: seed %u, %u actions (PLEXARO_SOAK_SEED and PLEXARO_SOAK_ACTIONS change them)", seed, actions);
    previousHandler = qInstallMessageHandler(DropPlatformWarnings);
    // Declared before the fixture and so destroyed after it: warnings given while the windows
    // close are still dropped. It also runs when QFAIL leaves the function early.
    const auto restore = qScopeGuard([] { qInstallMessageHandler(previousHandler); });
    UiFixture ui;
    // The program's random places come from the seed too, so that a run replays exactly.
    std::mt19937 places(seed ^ 0x5eedu);
    // A generator apart from the soak's, so the number of places the program draws does not shift
    // the actions chosen. Mixing the seed with a constant keeps the two sequences from being the
    // same.
    ui.form1->SeedSource = [&places] { return places(); };
    Soak soak(ui, seed);
    QStringList trail;
    for (std::uint32_t i = 1; i <= actions; ++i) {
        const Problem problem = soak.Step();
        // Added before the problem is looked at, so the action that failed is the last line of the
        // report.
        trail << soak.LastAction();
        if (trail.size() > 8)
            trail.removeFirst();
        // The first problem ends the run: the graph can no longer be relied on, and the steps
        // after it would report its consequences.
        if (!problem.isEmpty())
            QFAIL(qPrintable(QStringLiteral("seed %1, action %2: %3\nlast actions:\n  %4")
                                 .arg(seed)
                                 .arg(i)
                                 .arg(problem, trail.join(QStringLiteral("\n  ")))));
    }
    // What the run met, so a change that makes the actions miss their mark shows in the log.
    QMap<QString, int> seen;
    for (const kit::MessageRecorder::Box& box : ui.boxes.boxes)
        ++seen[box.text.left(40).replace(QChar(0), QStringLiteral("\\0"))];
    // These counts are logged and not tested, since a short run or an unlucky seed may leave any
    // of them at 0.
    qInfo("soak: %d matrix cells written by the mouse, %d undo or redo steps", soak.CellsByMouse(),
          soak.HistorySteps());
    qInfo("soak: %d keys on a focused vertex (%d runs of quick presses), %d actions on a marker", soak.VertexKeys(),
          soak.QuickPresses(), soak.MarkerActions());
    for (auto it = seen.cbegin(); it != seen.cend(); ++it)
        qInfo("soak: %5d x %s", it.value(), qPrintable(it.key()));
}

// Supplies a main function with the QApplication that widgets need. The moc output is included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSoak)
#include "test_Soak.moc"
