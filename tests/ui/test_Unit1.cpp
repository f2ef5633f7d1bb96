// SPDX-License-Identifier: MIT
// The main window: layout, menu, command keys, help and about, the error guard, and the drawing
// area's lazily made bitmap.
#include "UiFixture.h"

#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"
#include "kit/ErrorGuard.h"

#include <QAction>
#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

// Drives the forms with simulated keys, clicks and menu triggers, then reads the outcome from the
// graph state, the windows' visibility, the recorded message boxes and, through Spoken, the
// accessibility interface. Qt Test runs the private slots as tests; a slot with the _data suffix
// fills rows that its namesake fetches by column name. A test that needs the forms builds its own
// UiFixture, so graph, boxes and typed values do not carry over to the next test or row. The
// fixture records boxes instead of showing them, so tests about a box's look or keyboard handling
// build a real one with kit::MakeBox.
class TestUnit1 : public QObject {
    Q_OBJECT
private slots:
    void layout_data();
    void layout();
    void windowFrame();
    void menuCaptions();
    void everyControlCanBeSpoken_data();
    void everyControlCanBeSpoken();
    void everyShownControlHasAName();
    void windowsAreSpokenByTheirCaptions();
    void theCountIsSpokenAsItChanges();
    void commandKeys_data();
    void commandKeys();
    void keysInOtherWindowsDoNotReachTheMainWindow();
    void aBoxThatTakesTheActivationDoesNotRepeatTheCommand();
    void keysInBoxesAndMenusDoNothingButAComboListPassesThem();
    void commandKeysAreNotConsumed();
    void realBoxesShowTextAsItIs();
    void longTextsShowWholeInABoxOnTheScreen_data();
    void longTextsShowWholeInABoxOnTheScreen();
    void longTextsBeginPastTheirBounds_data();
    void longTextsBeginPastTheirBounds();
    void fixtureNeverWorksInAFolderNotItsOwn();
    void helpAndAbout();
    void errorInAHandlerReachesTheErrorBox();
    void exitEndsTheProgramWithDialogsOpen();
    void areaMakesAWhiteBitmapOnFirstUse();
};

// One row per control. The text column counts for labels and buttons; for the other controls
// layout() does not read it, so it stays empty there.
void TestUnit1::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("text");
    QTest::newRow("Bevel1") << "Bevel1" << QRect(0, 0, 500, 28) << QString();
    QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(0, 1, 25, 25) << "Поиск вершины с номером...";
    QTest::newRow("ComboBox1") << "ComboBox1" << QRect(25, 3, 41, 21) << QString();
    QTest::newRow("SpeedButton3") << "SpeedButton3" << QRect(66, 1, 25, 25) << "Поиск вершины со стпенью...";
    QTest::newRow("ComboBox2") << "ComboBox2" << QRect(91, 3, 41, 21) << QString();
    QTest::newRow("SpeedButton4") << "SpeedButton4" << QRect(132, 1, 25, 25) << "Поиск ребра с весом...";
    QTest::newRow("ComboBox3") << "ComboBox3" << QRect(157, 3, 41, 21) << QString();
    // QRect takes x, y, width and height: the area starts where the 28-pixel Bevel1 ends and
    // reaches down to y = 326, which leaves the bottom row of controls, from y = 332, clear of it.
    QTest::newRow("Area") << "Area" << QRect(0, 28, 495, 298) << QString();
    QTest::newRow("Label2") << "Label2" << QRect(7, 336, 103, 13) << "Количество вершин:";
    QTest::newRow("Label1") << "Label1" << QRect(124, 336, 6, 13) << "0";
    QTest::newRow("Empty") << "Empty" << QRect(137, 332, 33, 20) << QString();
    QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(371, 332, 124, 20) << "Создать вершину";
}

// Finds the control by name and requires Client() as its parent, so the rectangles are relative to
// the client area and do not include the menu bar. The casts then pick the extra checks for
// labels, buttons and combo boxes.
void TestUnit1::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, rect);
    QFETCH(QString, text);
    UiFixture ui;
    auto* control = ui.form1->Components().Find<QWidget>(name);
    QVERIFY(control);
    QCOMPARE(control->objectName(), name);
    QCOMPARE(control->parentWidget(), ui.form1->Client());
    QCOMPARE(control->geometry(), rect);
    if (auto* label = qobject_cast<QLabel*>(control))
        QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QToolButton*>(control)) {
        // A button without a caption is checked by its tool tip, so a single text column serves
        // both sorts of button.
        QCOMPARE(button->text().isEmpty() ? button->toolTip() : button->text(), text);
        // A button that takes no focus leaves it where it was when clicked, so the command keys
        // keep going to the same control.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
    }
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        QVERIFY(combo->isEditable());
        QCOMPARE(combo->currentText(), QString());
        // The item height holds whatever the font: a large one would make the rows taller.
        combo->addItems({QStringLiteral("1"), QStringLiteral("12")});
        const QFont font = combo->font();
        QFont large = font;
        large.setPixelSize(30);
        combo->setFont(large);
        // Row 1 is the second item, "12". A 30-pixel font would by itself need a row far taller
        // than 13 pixels, so this passes only if the height is fixed independently of the font.
        QCOMPARE(combo->view()->sizeHintForRow(1), 13);
        combo->setFont(font);
        combo->clear();
    }
}

void TestUnit1::windowFrame()
{
    UiFixture ui;
    TForm1& f = *ui.form1;
    QCOMPARE(f.windowTitle(), QStringLiteral("Plexaro"));
    QCOMPARE(f.Client()->size(), QSize(495, 354));
    // The client area begins right below the menu bar, so the bar's height, which varies with the
    // style, adds to the window and takes nothing from the 354 pixels.
    QCOMPARE(f.Client()->y(), f.menuBar()->height());
    // Equal minimum and maximum sizes keep the user from resizing the window, which the fixed
    // control positions rely on.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(f.font().pixelSize(), 11);
    // No picture at start: the window's colour shows where the drawing area lies.
    QVERIFY(!f.Area->HasPicture());
    // Grabs the part of the client area that the drawing area covers, so the pixel coordinates
    // below count from the drawing area's own corner.
    const QImage shown = f.Client()->grab(f.Area->geometry()).toImage();
    QCOMPARE(shown.pixelColor(200, 100), f.Client()->palette().color(QPalette::Button));
    // Keeps the comparison above meaningful: with a white button colour, an area without a picture
    // and a blank white bitmap would look the same.
    QVERIFY(shown.pixelColor(200, 100) != QColor(Qt::white));
    QVERIFY(!ui.form2->isVisible());
    QVERIFY(!ui.form3->isVisible());
}

void TestUnit1::menuCaptions()
{
    UiFixture ui;
    const QList<QAction*> top = ui.form1->menuBar()->actions();
    QCOMPARE(top.size(), 2);
    QCOMPARE(top[0]->text(), QStringLiteral("Файл"));
    QCOMPARE(top[1]->text(), QStringLiteral("Помощь"));
    QStringList file;
    QStringList names;
    // Captions and object names are gathered in one pass, so the two lists compared below line up
    // entry by entry, separators included.
    for (QAction* a : ui.form1->N1->actions()) {
        file << (a->isSeparator() ? QStringLiteral("-") : a->text());
        names << a->objectName();
    }
    QCOMPARE(file,
             QStringList({"Новый граф           F1", "-", "Сохранить граф    F2", "Загрузить граф     F3", "-",
                          "Настройки...         F4", "Выход"}));
    // Set against the captions above, N12 and N11 are the separators and N4 is the exit item, the
    // one exitEndsTheProgramWithDialogsOpen triggers.
    QCOMPARE(names, QStringList({"N2", "N12", "N3", "N10", "N11", "N5", "N4"}));
    QStringList help;
    for (QAction* a : ui.form1->N7->actions())
        help << a->objectName() + QLatin1Char('=') + a->text();
    QCOMPARE(help, QStringList({"N6=Справка", "N8=О программе..."}));
    // The keys belong to the window alone: the items carry no shortcuts of their own.
    for (QAction* a : ui.form1->N1->actions() + ui.form1->N7->actions())
        QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->objectName()));
}

// The role travels as an int, a type the test table knows without registration, and the test casts
// its side to match. An empty number box takes the caption of the search button before it, both as
// its name and as its label.
void TestUnit1::everyControlCanBeSpoken_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("labels");
    const QString number = QStringLiteral("Поиск вершины с номером...");
    const QString degree = QStringLiteral("Поиск вершины со стпенью...");
    const QString weight = QStringLiteral("Поиск ребра с весом...");
    QTest::newRow("SpeedButton2") << "SpeedButton2" << int(QAccessible::Button) << number << QStringList();
    QTest::newRow("ComboBox1") << "ComboBox1" << int(QAccessible::ComboBox) << number << QStringList{number};
    QTest::newRow("SpeedButton3") << "SpeedButton3" << int(QAccessible::Button) << degree << QStringList();
    QTest::newRow("ComboBox2") << "ComboBox2" << int(QAccessible::ComboBox) << degree << QStringList{degree};
    QTest::newRow("SpeedButton4") << "SpeedButton4" << int(QAccessible::Button) << weight << QStringList();
    QTest::newRow("ComboBox3") << "ComboBox3" << int(QAccessible::ComboBox) << weight << QStringList{weight};
    QTest::newRow("Area") << "Area" << int(QAccessible::Canvas) << "Область рисования" << QStringList();
    QTest::newRow("Label2") << "Label2" << int(QAccessible::StaticText) << "Количество вершин:" << QStringList();
    // The count reads as its number, labelled by the caption before it.
    QTest::newRow("Label1") << "Label1" << int(QAccessible::StaticText) << "0" << QStringList{"Количество вершин:"};
    QTest::newRow("SpeedButton1") << "SpeedButton1" << int(QAccessible::Button) << "Создать вершину" << QStringList();
}

// Looks at the window as it starts, with no vertices and empty combo boxes. The names of the count
// and of the number box change later, which theCountIsSpokenAsItChanges covers.
void TestUnit1::everyControlCanBeSpoken()
{
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QStringList, labels);
    UiFixture ui;
    const Spoken spoken(ui.form1->Components().Find<QWidget>(control));
    QCOMPARE(int(spoken.role), role);
    QCOMPARE(spoken.name, name);
    QCOMPARE(spoken.labels, labels);
    QVERIFY(spoken.shown);
}

void TestUnit1::everyShownControlHasAName()
{
    UiFixture ui;
    // The graph gets a vertex first, so the walk below covers the window in use and not just its
    // starting state.
    ui.CreateAt(50, 50);
    // Direct children only: the inner parts of a combo box, such as its line edit, are not
    // controls of the form and need no name here.
    for (QWidget* w : ui.form1->Client()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const Spoken spoken(w);
        // Bevel1 is the one exception, being a frame with nothing to say; controls that are not
        // shown to a screen reader are passed over too.
        if (w != ui.form1->Bevel1 && spoken.shown)
            QVERIFY2(!spoken.name.isEmpty(), qPrintable(w->objectName()));
    }
}

void TestUnit1::windowsAreSpokenByTheirCaptions()
{
    UiFixture ui;
    // form2 and form3 are still hidden at this point, so role and caption must already be right
    // before a window is first shown.
    const QList<std::tuple<QWidget*, QAccessible::Role, QString>> windows = {
        {ui.form1.get(), QAccessible::Window, "Plexaro"},
        {ui.form2.get(), QAccessible::Dialog, "Создать..."},
        {ui.form3.get(), QAccessible::Window, "Таблица весов"}};
    for (const auto& [window, role, caption] : windows) {
        QCOMPARE(Spoken(window).role, role);
        QCOMPARE(Spoken(window).name, caption);
    }
}

void TestUnit1::theCountIsSpokenAsItChanges()
{
    UiFixture ui;
    // Three vertices are made in one go, so the label must read 3 and the vertex number box must
    // hold the last number, also 3.
    ui.CreateAt(50, 50, 3);
    QCOMPARE(Spoken(ui.form1->Label1).name, QStringLiteral("3"));
    QCOMPARE(Spoken(ui.form1->Label1).labels, QStringList{"Количество вершин:"});
    // The number box is named by its value now; its caption still labels it.
    const Spoken box(ui.form1->ComboBox1);
    QCOMPARE(box.name, QStringLiteral("3"));
    QCOMPARE(box.labels, QStringList{"Поиск вершины с номером..."});
    // Markers are numbered from 1, so the names run Point1, Point2, Point3.
    for (int k = 1; k <= 3; ++k) {
        const Spoken marker(ui.Marker(k));
        QCOMPARE(marker.role, QAccessible::Graphic);
        QCOMPARE(marker.name, QStringLiteral("Point%1").arg(k));
    }
    // F1 starts a new graph, and the spoken count must follow the label back to 0.
    ui.Key(ui.form1.get(), Qt::Key_F1);
    QCOMPARE(Spoken(ui.form1->Label1).name, QStringLiteral("0"));
}

// The expect column holds a code word, "new graph", "settings" or "nothing", or else the exact
// text of the box the key must raise. Three places of focus, three modifier states and four keys
// give 36 rows; two more cover keys that carry no command.
void TestUnit1::commandKeys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("expect");
    const QList<QPair<QString, int>> mods = {{"plain", 0}, {"Shift", Qt::ShiftModifier}, {"Ctrl", Qt::ControlModifier}};
    for (const QString& focus : {QStringLiteral("ComboBox1"), QStringLiteral("ComboBox3"), QStringLiteral("Form1")}) {
        // Shift and Ctrl must make no difference: a command key works the same with either held
        // down.
        for (const auto& [modName, mod] : mods) {
            const QString row = focus + QLatin1Char(' ') + modName;
            QTest::newRow(qPrintable(row + " F1")) << focus << int(Qt::Key_F1) << mod << "new graph";
            QTest::newRow(qPrintable(row + " F2")) << focus << int(Qt::Key_F2) << mod << "Граф сохранен";
            QTest::newRow(qPrintable(row + " F3")) << focus << int(Qt::Key_F3) << mod << "Граф загружен";
            QTest::newRow(qPrintable(row + " F4")) << focus << int(Qt::Key_F4) << mod << "settings";
        }
    }
    QTest::newRow("ComboBox1 F5") << "ComboBox1" << int(Qt::Key_F5) << 0 << "nothing";
    QTest::newRow("ComboBox2 Escape") << "ComboBox2" << int(Qt::Key_Escape) << 0 << "nothing";
}

void TestUnit1::commandKeys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, expect);
    UiFixture ui;
    // Written once the fixture exists, since the fixture sets the folder the program works in. The
    // temporary stream closes at the end of the statement, so the file is complete before F3 could
    // read it, and binary mode keeps the line ends exactly as given.
    std::ofstream("Graph.txt", std::ios::binary) << "2\r\n0 3 \r\n3 0 \r\n";
    // Three vertices here against two in the file make the outcomes distinct: 0 after F1, 3 after
    // F2 and 2 after F3.
    ui.CreateAt(50, 50, 3);
    QWidget* target = focus == QLatin1String("Form1") ? static_cast<QWidget*>(ui.form1.get())
                                                      : ui.form1->Components().Find<QWidget>(focus);
    target->setFocus();
    // Sends the key where a real one would go, to the widget that holds the focus; the target
    // itself is the fallback when no widget has it.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key(key),
                    Qt::KeyboardModifiers(modifiers));

    if (expect == QLatin1String("new graph")) {
        QCOMPARE(ui.state.PointCount, 0);
        QVERIFY(ui.Markers().isEmpty());
    } else if (expect == QLatin1String("settings")) {
        QVERIFY(ui.form2->isVisible());
    } else if (expect == QLatin1String("nothing")) {
        QCOMPARE(ui.state.PointCount, 3);
        QVERIFY(!ui.form2->isVisible());
        QVERIFY(ui.boxes.boxes.isEmpty());
    } else {
        // The whole list is compared, so a command that ran twice and raised a second box would
        // fail here.
        QCOMPARE(ui.boxes.Texts(), QStringList{expect});
        QCOMPARE(ui.boxes.boxes[0].title, kit::ApplicationTitle());
        QCOMPARE(ui.state.PointCount, key == Qt::Key_F3 ? 2 : 3);
    }
    // The two excluded cases have checked the settings window above; new graph, save and load must
    // leave it closed.
    if (expect != QLatin1String("nothing") && expect != QLatin1String("settings"))
        QVERIFY(!ui.form2->isVisible());
}

// Presses F1 and F2 in an edit field of the settings window. Had they reached the main window, F1
// would have emptied the graph and F2 would have left a file and a box.
void TestUnit1::keysInOtherWindowsDoNotReachTheMainWindow()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    kit::ShowModeless(ui.form2.get());
    // Waits until the settings window is really active; before that, its edit field could not hold
    // the application's focus.
    QVERIFY(QTest::qWaitForWindowActive(ui.form2.get()));
    ui.form2->Edit4->setFocus();
    QTest::keyClick(ui.form2->Edit4, Qt::Key_F1);
    QTest::keyClick(ui.form2->Edit4, Qt::Key_F2);
    QCOMPARE(ui.state.PointCount, 2);
    QVERIFY(ui.boxes.boxes.isEmpty());
    // The path is relative, so this looks in the working folder, the same place where commandKeys
    // puts the file that F3 loads.
    QVERIFY(!QFile::exists(QStringLiteral("Graph.txt")));
}

namespace {

// Stands in for a modal box on a real display: it takes the activation, and the main window gets it
// back only later, after the key that opened the box has gone on to the focused control's parents.
class ActivationTakingBoxes : public kit::MessageRecorder {
public:
    void Show(kit::BoxKind kind, const QString& title, const QString& text, QWidget* owner) override
    {
        // Recorded before the activation is taken away, so Texts() holds an entry for each call, a
        // repeated one included.
        MessageRecorder::Show(kind, title, text, owner);
        // No window active, at once: QWidget::activateWindow, the replacement Qt 6.5 names, only asks
        // the platform for one window's activation and cannot take it from every window.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
#endif
        QApplication::setActiveWindow(nullptr);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
        QT_WARNING_POP
#endif
    }
};

} // namespace

// Pressing F2 must save once even though the box deactivates the main window while the key is
// still on its way up through the parents. It runs with the focus in a child control and on the
// form itself, since the key's route differs.
void TestUnit1::aBoxThatTakesTheActivationDoesNotRepeatTheCommand()
{
    for (const QString& focus : {QStringLiteral("ComboBox1"), QStringLiteral("Form1")}) {
        UiFixture ui;
        // Made after the fixture, which has a recorder of its own: the box is expected to land in
        // this one, not in ui.boxes. Being declared later, it is also destroyed before the
        // fixture.
        ActivationTakingBoxes boxes;
        QWidget* target = focus == QLatin1String("Form1") ? static_cast<QWidget*>(ui.form1.get())
                                                          : ui.form1->Components().Find<QWidget>(focus);
        ui.form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
        target->setFocus();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : target, Qt::Key_F2);
        // A save repeated on the key's way through the parents would show as a second entry.
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Граф сохранен")});
    }
}

// Tries the keys in three places in turn: a message box, an open menu and an open combo box list.
// The graph keeps its two vertices through the first two, so the drop to 0 at the end can come
// only from the list.
void TestUnit1::keysInBoxesAndMenusDoNothingButAComboListPassesThem()
{
    UiFixture ui;
    ui.CreateAt(50, 50, 2);
    ui.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));

    // A message box is the main window's child, yet a window of its own.
    const auto box = kit::MakeBox(kit::BoxKind::Message, kit::ApplicationTitle(), QStringLiteral("x"));
    QCOMPARE(box->parentWidget(), ui.form1.get());
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // Prefers the widget that holds the focus within the box, as a real key press would, and uses
    // the box itself if there is none.
    QWidget* inBox = box->focusWidget() ? box->focusWidget() : box.get();
    QTest::keyClick(inBox, Qt::Key_F1);
    QTest::keyClick(inBox, Qt::Key_F2);
    box->hide();
    QCOMPARE(ui.state.PointCount, 2);
    QVERIFY(!QFile::exists(QStringLiteral("Graph.txt")));

    // popup() returns at once, unlike exec(), so the test can go on to send a key to the open
    // menu.
    ui.form1->N1->popup(ui.form1->mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(ui.form1->N1));
    QTest::keyClick(ui.form1->N1, Qt::Key_F1);
    ui.form1->N1->hide();
    QCOMPARE(ui.state.PointCount, 2);

    // An open drop-down list leaves the keys with its combo box, and so with the window.
    ui.form1->ComboBox1->addItems({QStringLiteral("1"), QStringLiteral("2")});
    ui.form1->ComboBox1->setFocus();
    ui.form1->ComboBox1->showPopup();
    // The list lives in a popup window of its own; view()->window() is that popup, not the main
    // window.
    QVERIFY(QTest::qWaitForWindowExposed(ui.form1->ComboBox1->view()->window()));
    QTest::keyClick(ui.form1->ComboBox1->view(), Qt::Key_F1);
    // F1 pressed in the list did reach the window and cleared the graph.
    QCOMPARE(ui.state.PointCount, 0);
    QVERIFY(ui.boxes.boxes.isEmpty());
}

namespace {

// What a screen reader reads of a message box as it shows: the box's description, then the texts
// of the labels shown in it.
QStringList ReadWithTheBox(QMessageBox* box)
{
    QStringList read;
    const QString description = Spoken(box).description;
    if (!description.isEmpty())
        read << description;
    // isVisibleTo asks whether a label would show if the box did, so this also works on boxes that
    // have not been shown. A label hidden in favour of the scrolling view is left out, and its
    // text is not counted twice.
    for (QLabel* label : box->findChildren<QLabel*>())
        if (label->isVisibleTo(box) && !label->text().isEmpty())
            read << Spoken(label).name;
    return read;
}

// Records the keys pressed on the object it watches.
class KeysSeen : public QObject {
public:
    // Kept in order of arrival, repeats included, so a key delivered twice shows up as two
    // entries.
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        // Returning false lets the event go on to the watched object; true would swallow the key
        // and alter the very behaviour under test.
        return false;
    }
};

} // namespace

void TestUnit1::commandKeysAreNotConsumed()
{
    UiFixture ui;
    ui.form1->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(ui.form1.get()));
    // F4 opens the settings, and the focused combo box still gets the key. It opens no list there:
    // a list would take the first click meant for the settings (Alt+Down opens it).
    ui.CreateAt(50, 50, 2);
    // Sets a weight of 3 between the first two vertices, in both halves of the matrix, so the list
    // found empty at the end is not empty merely for lack of a weight.
    ui.state.WeightMatrix[0][1] = ui.state.WeightMatrix[1][0] = 3;
    KeysSeen seen;
    ui.form1->ComboBox3->installEventFilter(&seen);
    ui.Key(ui.form1->ComboBox3, Qt::Key_F4);
    QVERIFY(ui.form2->isVisible());
    // One F4 and nothing more: the command neither swallowed the key nor sent it again.
    QCOMPARE(seen.keys, QList<int>{Qt::Key_F4});
    QVERIFY(!ui.form1->ComboBox3->view()->isVisible());
    QCOMPARE(ui.form1->ComboBox3->count(), 0);
}

void TestUnit1::realBoxesShowTextAsItIs()
{
    // What a user typed may look like markup; the box shows it literally.
    for (const kit::BoxKind kind : {kit::BoxKind::Message, kit::BoxKind::Error}) {
        const auto box = kit::MakeBox(kind, QStringLiteral("plexaro"), QStringLiteral("'<b>1</b>' is not"));
        // Qt's default for a message box guesses the format from the text and could render the
        // tags as bold; plain text must be set explicitly.
        QCOMPARE(box->textFormat(), Qt::PlainText);
        QCOMPARE(box->text(), QStringLiteral("'<b>1</b>' is not"));
        QCOMPARE(box->windowTitle(), QStringLiteral("plexaro"));
        QCOMPARE(box->icon(), kind == kit::BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok);
        // A screen reader meets it as an alert and reads the whole text once, every line of it.
        const Spoken spoken(box.get());
        QCOMPARE(spoken.role, QAccessible::AlertMessage);
        QCOMPARE(spoken.name, QStringLiteral("plexaro"));
        // The comparison is with a list of one entry: a text offered both as the description and
        // in a visible label would be read twice and fail.
        QCOMPARE(ReadWithTheBox(box.get()), QStringList{QStringLiteral("'<b>1</b>' is not")});
    }
    const QString lines = QStringLiteral("первая строка\r\nвторая строка");
    // The box is a temporary that lives to the end of the full expression, long enough for the
    // helper, which returns its strings by value.
    QCOMPARE(ReadWithTheBox(kit::MakeBox(kit::BoxKind::Message, QStringLiteral("plexaro"), lines).get()),
             QStringList{lines});
}

// Each count ends up inside the error message, since none of them is an integer. The two huge rows
// have the same length, 750,001 characters, but differ in where a line may break: one has no
// spaces and must be broken inside the word.
void TestUnit1::longTextsShowWholeInABoxOnTheScreen_data()
{
    QTest::addColumn<QString>("count"); // typed into "Создать вершин:"
    QTest::addColumn<bool>("scrolls"); // shown in a scrolling view rather than the box's own label
    QTest::addColumn<bool>("wraps"); // its first line fills the view's width
    QTest::newRow("750,001 characters, one word")
        << QString(750000, QLatin1Char('7')) + QLatin1Char('x') << true << true;
    QTest::newRow("125,000 words") << QStringLiteral("12345 ").repeated(125000) + QLatin1Char('x') << true << true;
    // Only 80 characters, far below the limit of 2000, so it is the number of lines that calls for
    // the view. The message's first line is just '1, too short to reach the right edge.
    QTest::newRow("40 lines") << QStringLiteral("1\n").repeated(40) << true << false;
    QTest::newRow("a short word") << QStringLiteral("abc") << false << false;
}

// Pairs on either side of each limit, with the other limit kept out of play: the 2000 letters form
// one line, and 31 lines of six letters with their two-character breaks come to 246 characters.
void TestUnit1::longTextsBeginPastTheirBounds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("2000 characters") << QString(2000, QLatin1Char('a')) << false;
    QTest::newRow("2001 characters") << QString(2001, QLatin1Char('a')) << true;
    QTest::newRow("30 lines") << QStringList(30, QStringLiteral("строка")).join(QStringLiteral("\r\n")) << false;
    QTest::newRow("31 lines") << QStringList(31, QStringLiteral("строка")).join(QStringLiteral("\r\n")) << true;
}

// Up to 2000 characters and 30 lines a text shows in the box's own label; past either, in the view.
void TestUnit1::longTextsBeginPastTheirBounds()
{
    QFETCH(QString, text);
    QFETCH(bool, scrolls);
    // The box is never shown: the choice between label and view is already made when MakeBox
    // returns.
    const auto box = kit::MakeBox(kit::BoxKind::Message, kit::ApplicationTitle(), text);
    QCOMPARE(box->findChild<QPlainTextEdit*>() != nullptr, scrolls);
}

// A message repeating a huge text stays whole, for copying and for a screen reader, in a box that
// keeps to the screen with its OK button on it: the text wraps and scrolls.
void TestUnit1::longTextsShowWholeInABoxOnTheScreen()
{
    QFETCH(QString, count);
    QFETCH(bool, scrolls);
    QFETCH(bool, wraps);
    UiFixture ui;
    ui.form2->Edit1->setText(count);
    // Clicking the button converts the typed count, which fails, and the error text that quotes it
    // is recorded.
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.boxes.size(), 1);
    const QString message = ui.boxes.boxes[0].text;
    // The text is quoted in full, however long: 750,001 typed characters plus 32 of wording and
    // quotes make a message of 750,033.
    QCOMPARE(message, QStringLiteral("'%1' is not a valid integer value.").arg(count));

    // The fixture only recorded the box, so a real one is built from the same text to be measured
    // and used.
    const auto box = kit::MakeBox(kit::BoxKind::Error, kit::ApplicationTitle(), message);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    // text() must return the whole message even where the scrolling view is what displays it.
    QCOMPARE(box->text(), message);
    // Read once, from the label or, where the scrolling view shows it, from the box's description.
    QCOMPARE(ReadWithTheBox(box.get()), QStringList{message});
    QCOMPARE(Spoken(box.get()).description, scrolls ? message : QString());
    // The available geometry leaves out space reserved by the desktop, such as a task bar, so the
    // box must not lie beneath that either.
    const QRect screen = box->screen()->availableGeometry();
    QVERIFY2(screen.contains(box->frameGeometry()),
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(box->frameGeometry().x())
                            .arg(box->frameGeometry().y())
                            .arg(box->frameGeometry().width())
                            .arg(box->frameGeometry().height())));
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    QVERIFY(ok->isVisible());
    // The button's rectangle is turned into screen coordinates first, as the screen's is; without
    // that the two could not be compared.
    QVERIFY(screen.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));

    auto* view = box->findChild<QPlainTextEdit*>();
    QCOMPARE(view != nullptr, scrolls);
    if (scrolls) {
        // A QPlainTextEdit gives its line breaks back as a bare \n. The rows here use only that,
        // so an exact comparison holds; a text with \r\n would come back changed.
        QCOMPARE(view->toPlainText(), message);
        QVERIFY(view->isVisible());
        // qt_msgbox_label is the object name Qt gives a message box's own text label. It has to be
        // hidden, or the text would appear twice.
        QVERIFY(!box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->isVisible());
        // Wrapped to the view's width, scrolled downwards.
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QVERIFY(view->verticalScrollBar()->maximum() > 0);
        // The first line is drawn across the view: text near its left edge and near its right.
        const QImage shot = view->viewport()->grab().toImage();
        // The middle pixel of the bottom row serves as the background colour that inked() compares
        // against.
        const QColor paper = shot.pixelColor(shot.width() / 2, shot.height() - 1);
        // Looks through a strip one text line high, plus 4 pixels for the margin, and reports
        // whether a pixel between the two columns differs from the background.
        const auto inked = [&](int from, int to) {
            for (int y = 0; y < view->fontMetrics().height() + 4; ++y)
                for (int x = from; x < to; ++x)
                    if (shot.pixelColor(x, y) != paper)
                        return true;
            return false;
        };
        QVERIFY(inked(0, shot.width() / 4));
        // The huge rows fill the line and so leave ink in the right-hand quarter. The 40-line row
        // starts with '1 alone, and that quarter must stay blank.
        QCOMPARE(inked(shot.width() * 3 / 4, shot.width()), wraps);
        // Tab reaches the text; Ctrl+A and Ctrl+C there copy all of it.
        QCOMPARE(view->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
        view->setFocus();
        // Emptied first, so that text left from an earlier row cannot pass for the copied message.
        QApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QApplication::clipboard()->text(), message);
    }
    // Return closes the box, wherever the focus is.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box.get(), Qt::Key_Return);
    QVERIFY(!box->isVisible());
}

// A window test that cannot make its scratch folder (here the temporary folder is a plain file)
// stops at once rather than run, and save, in the folder it was started in. The probe runs in a
// child process of this test, started in a folder of the parent's.
void TestUnit1::fixtureNeverWorksInAFolderNotItsOwn()
{
    // The child's part: it runs this same test function, told apart by the variable. With no
    // scratch folder to be had, the fixture should end the process here, before F2 can save.
    if (qEnvironmentVariableIsSet("PLEXARO_FIXTURE_PROBE")) {
        UiFixture ui;
        ui.Key(ui.form1.get(), Qt::Key_F2);
        return;
    }
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString notAFolder = scratch.filePath(QStringLiteral("file"));
    {
        QFile file(notAFolder);
        // Opening for writing creates the empty file; the inner scope closes it before the child
        // starts.
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QProcess probe;
    // Starts from the parent's environment, so the child keeps whatever settings the parent needed
    // to run, and changes just the two entries below.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PLEXARO_FIXTURE_PROBE"), QStringLiteral("1"));
    // On Unix, Qt takes the temporary folder from TMPDIR. A folder cannot be made beneath a plain
    // file, so the child's attempt must fail.
    environment.insert(QStringLiteral("TMPDIR"), notAFolder);
    probe.setProcessEnvironment(environment);
    // The child starts in the parent's scratch folder, so a file saved in the wrong place lands
    // where the last check looks for it.
    probe.setWorkingDirectory(scratch.path());
    // Naming the function on the command line makes the child run this one test instead of the
    // whole set.
    probe.start(QCoreApplication::applicationFilePath(), {QStringLiteral("fixtureNeverWorksInAFolderNotItsOwn")});
    QVERIFY(probe.waitForFinished(60000));
    // A crash or a non-zero exit code both count as stopping. The exit status is looked at first
    // because the exit code means something only after a normal exit.
    QVERIFY2(probe.exitStatus() == QProcess::CrashExit || probe.exitCode() != 0, "the probe ran to its end");
    QVERIFY(!QFile::exists(scratch.filePath(QStringLiteral("Graph.txt"))));
}

void TestUnit1::helpAndAbout()
{
    UiFixture ui;
    ui.form1->N6->trigger();
    ui.form1->N8->trigger();
    // Boxes are kept in the order they were raised: index 0 is the help text, index 1 the about
    // text.
    QCOMPARE(ui.boxes.boxes.size(), 2);
    const QStringList help = ui.boxes.boxes[0].text.split(QStringLiteral("\r\n"));
    QCOMPARE(help,
             QStringList({"Данная программа предназначена для", "создания или рисования простых графов.",
                          "Как известно графы состоят из вершин и", "ребер. Чтобы создать вершину нажмите",
                          "на кнопку \"Создать вершину\". На окне", "появится маленький кружочек - это и есть",
                          "Вершина. Вы можете ее перетаскивать с", "помощью мыши. Чтобы создать ребро нужно",
                          "щелкнуть на одной вершине и дважды на", "другой - между ними появится ребро.",
                          "В настройках вы можете задать количество", "создаваемых вершин и также можете настроить",
                          "веса ребер. Программа сохраняет граф ввиде", "текстового файла и рисунка в папке с",
                          "программой и оттуда же их загружает"}));
    // Fifteen lines joined by \r\n contain 14 line feeds, so the text ends without a trailing
    // break.
    QCOMPARE(ui.boxes.boxes[0].text.count(QLatin1Char('\n')), 14);
    const QStringList about = ui.boxes.boxes[1].text.split(QStringLiteral("\r\n"));
    QCOMPARE(about.size(), 2);
    QVERIFY(!about[0].isEmpty());
    QCOMPARE(about[1], QStringLiteral("Версия программы 1.0"));
    for (const auto& box : ui.boxes.boxes) {
        QCOMPARE(box.kind, kit::BoxKind::Message);
        QCOMPARE(box.title, kit::ApplicationTitle());
    }
    // Here the box title is the test program's name, while the window's caption is Plexaro: the
    // two are separate, and a box does not borrow the caption.
    QCOMPARE(kit::ApplicationTitle(), QStringLiteral("test_Unit1"));
}

void TestUnit1::errorInAHandlerReachesTheErrorBox()
{
    UiFixture ui;
    ui.form2->Edit1->setText(QStringLiteral("abc"));
    // The typed text is converted only on this click, and the failure must come back as a recorded
    // error box instead of escaping from the handler.
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    QCOMPARE(ui.boxes.boxes.size(), 1);
    QCOMPARE(ui.boxes.boxes[0].kind, kit::BoxKind::Error);
    QCOMPARE(ui.boxes.boxes[0].text, QStringLiteral("'abc' is not a valid integer value."));
    QCOMPARE(ui.boxes.boxes[0].title, kit::ApplicationTitle());
    // The program goes on: the next command works.
    ui.form2->Edit1->setText(QStringLiteral("2"));
    ui.Click(ui.form1->SpeedButton1, QPoint(10, 10));
    // Exactly 2: the failed click added no vertex, and the second one added what was asked for.
    QCOMPARE(ui.state.PointCount, 2);
    QCOMPARE(ui.boxes.boxes.size(), 1);
}

void TestUnit1::exitEndsTheProgramWithDialogsOpen()
{
    UiFixture ui;
    // The spy is connected before the exit item is triggered, since it counts only signals sent
    // after its creation.
    QSignalSpy closed(ui.form1.get(), &TForm1::Closed);
    kit::ShowModeless(ui.form2.get());
    ui.form1->N4->trigger();
    // Closed must be sent once, with the settings window still open; an open window must neither
    // hold the exit back nor repeat the signal.
    QCOMPARE(closed.count(), 1);
    QVERIFY(!ui.form1->isVisible());
}

void TestUnit1::areaMakesAWhiteBitmapOnFirstUse()
{
    UiFixture ui;
    kit::Image& area = *ui.form1->Area;
    QVERIFY(!area.HasPicture());
    // MoveTo only places the pen and draws nothing, yet the bitmap exists afterwards: using the
    // canvas is enough to create it, without a mark being made.
    area.GetCanvas().MoveTo(0, 0);
    QVERIFY(area.HasPicture());
    area.GetCanvas().LineTo(10, 0);
    const QImage picture = area.Picture();
    // The bitmap takes the size of the drawing area, the same 495 by 298 that the layout test
    // expects.
    QCOMPARE(picture.size(), QSize(495, 298));
    QCOMPARE(picture.pixelColor(100, 100), QColor(Qt::white));
    // This point lies on the line just drawn from (0, 0) to (10, 0), which shows the default pen
    // to be black.
    QCOMPARE(picture.pixelColor(5, 0), QColor(Qt::black));
    QCOMPARE(area.GetCanvas().PenWidth(), 1);
    // Empty holds no picture, so assigning from it drops the bitmap and brings the area back to
    // its starting state.
    area.AssignPicture(*ui.form1->Empty);
    QVERIFY(!area.HasPicture());

    // A wide blue pen left behind does not outlive the picture: the next bitmap's canvas is new.
    area.GetCanvas().SetPen(Qt::blue, 3);
    // Leaves the old canvas's pen at (50, 50), a position that must be lost together with its
    // colour and width.
    area.GetCanvas().MoveTo(50, 50);
    area.AssignPicture(*ui.form1->Empty);
    // Drawn with no MoveTo before it, so the line shows where the new canvas's pen starts: from
    // the origin it runs along the top edge, from the old position it would slope up from (50,
    // 50).
    area.GetCanvas().LineTo(60, 0);
    QCOMPARE(area.GetCanvas().PenColor(), QColor(Qt::black));
    QCOMPARE(area.GetCanvas().PenWidth(), 1);
    // The new canvas's pen starts at the origin.
    QCOMPARE(area.Picture().pixelColor(30, 0), QColor(Qt::black));
    // (55, 25) is the midpoint between (50, 50) and (60, 0), so it would be inked if the old pen
    // position had survived.
    QCOMPARE(area.Picture().pixelColor(55, 25), QColor(Qt::white));
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestUnit1)
#include "test_Unit1.moc"
