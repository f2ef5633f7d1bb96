// SPDX-License-Identifier: MIT
// The text of every line edit as a screen reader reads it: the span at, before and after each offset
// by characters, words, sentences and lines, answered at once (Qt 6.4's own search never returns at
// the end of a word), and everything else a line edit tells as Qt's own description tells it.
#include "UiFixture.h"

#include "kit/SpeedButton.h"
#include "kit/WindowPlacement.h"
#include "kit/StringGrid.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <mutex>
#include <thread>
#include <typeinfo>

namespace {

// Ends the run with a message naming the call when a call has not returned within the bound: a
// search that loops never returns, and the table must tell which call it was instead of waiting
// for ctest's timeout. Only a call under way is watched.
class Watchdog {
public:
    Watchdog()
        : thread_([this] { Watch(); })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Calling(const QString& what)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            what_ = what.toStdString();
            deadline_ = std::chrono::steady_clock::now() + kBound;
            armed_ = true;
        }
        wake_.notify_all();
    }
    void Answered()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }

private:
    static constexpr std::chrono::seconds kBound{10};

    void Watch()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            if (!armed_) {
                wake_.wait(lock, [this] { return done_ || armed_; });
                continue;
            }
            const auto deadline = deadline_;
            wake_.wait_until(lock, deadline, [this, deadline] { return done_ || !armed_ || deadline_ != deadline; });
            if (!done_ && armed_ && deadline_ == deadline && std::chrono::steady_clock::now() >= deadline) {
                std::fprintf(stderr, "FAIL! no answer within %lld s: %s\n", static_cast<long long>(kBound.count()),
                             what_.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    bool armed_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point deadline_;
    std::thread thread_;
};

enum Side { At, Before, After };
const char* const kSides[] = {"textAtOffset", "textBeforeOffset", "textAfterOffset"};

struct Span {
    int start = -1;
    int end = -1;
    bool operator==(const Span& other) const { return start == other.start && end == other.end; }
};

QString Show(const Span& span)
{
    return QStringLiteral("(%1, %2)").arg(span.start).arg(span.end);
}

// Spans of one side for offsets -1, 0, ... length + 1: "start,end" or "-" for none.
QList<Span> Spans(const QString& table)
{
    QList<Span> spans;
    for (const QString& cell : table.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = cell.split(QLatin1Char(','));
        spans << (ends.size() == 2 ? Span{ends[0].toInt(), ends[1].toInt()} : Span());
    }
    return spans;
}

// One text: for characters, words and sentences, the spans at, before and after every offset. They
// are Qt 6.4's own, but where Qt's search loops (the word or sentence at the end of the text, the
// word at the start of a text that begins with a space): there the last item, and what lies before
// the first word. "Before" the first item is Qt's (-1, 0).
struct Expected {
    QString text;
    QString spans[3][3];
};

const Expected kTexts[] = {
    {QStringLiteral("50"),
     {{"- 0,1 1,2 - -", "1,2 - 0,1 1,2 -", "- 1,2 - - -"},
      {"0,2 0,2 0,2 0,2 -", "0,2 - -1,0 0,2 -", "- - - - -"},
      {"0,2 0,2 0,2 0,2 -", "0,2 - -1,0 0,2 -", "- - - - -"}}},
    {QStringLiteral("12"),
     {{"- 0,1 1,2 - -", "1,2 - 0,1 1,2 -", "- 1,2 - - -"},
      {"0,2 0,2 0,2 0,2 -", "0,2 - -1,0 0,2 -", "- - - - -"},
      {"0,2 0,2 0,2 0,2 -", "0,2 - -1,0 0,2 -", "- - - - -"}}},
    {QStringLiteral("0"),
     {{"- 0,1 - -", "0,1 - 0,1 -", "- - - -"},
      {"0,1 0,1 0,1 -", "0,1 - 0,1 -", "- - - -"},
      {"0,1 0,1 0,1 -", "0,1 - 0,1 -", "- - - -"}}},
    {QString(), {{"- - -", "- - -", "- - -"}, {"- - -", "- - -", "- - -"}, {"- - -", "- - -", "- - -"}}},
    {QStringLiteral("ab, cd."),
     {{"- 0,1 1,2 2,3 3,4 4,5 5,6 6,7 - -", "6,7 - 0,1 1,2 2,3 3,4 4,5 5,6 6,7 -", "- 1,2 2,3 3,4 4,5 5,6 6,7 - - -"},
      {"6,7 0,2 0,2 2,4 2,4 4,6 4,6 6,7 6,7 -", "4,6 - -1,0 0,2 0,2 2,4 2,4 4,6 4,6 -",
       "- 2,4 2,4 4,6 4,6 6,7 6,7 - - -"},
      {"0,7 0,7 0,7 0,7 0,7 0,7 0,7 0,7 0,7 -", "0,7 - -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 0,7 -", "- - - - - - - - - -"}}},
    {QStringLiteral(" ab "),
     {{"- 0,1 1,2 2,3 3,4 - -", "3,4 - 0,1 1,2 2,3 3,4 -", "- 1,2 2,3 3,4 - - -"},
      {"3,4 0,1 1,3 1,3 3,4 3,4 -", "1,3 - 0,1 0,1 1,3 1,3 -", "- 1,3 3,4 3,4 - - -"},
      {"0,4 0,4 0,4 0,4 0,4 0,4 -", "0,4 - -1,0 -1,0 -1,0 0,4 -", "- - - - - - -"}}},
    {QStringLiteral("два слова. Второе"),
     {{"- 0,1 1,2 2,3 3,4 4,5 5,6 6,7 7,8 8,9 9,10 10,11 11,12 12,13 13,14 14,15 15,16 16,17 - -",
       "16,17 - 0,1 1,2 2,3 3,4 4,5 5,6 6,7 7,8 8,9 9,10 10,11 11,12 12,13 13,14 14,15 15,16 16,17 -",
       "- 1,2 2,3 3,4 4,5 5,6 6,7 7,8 8,9 9,10 10,11 11,12 12,13 13,14 14,15 15,16 16,17 - - -"},
      {"11,17 0,3 0,3 0,3 3,4 4,9 4,9 4,9 4,9 4,9 9,11 9,11 11,17 11,17 11,17 11,17 11,17 11,17 11,17 -",
       "11,17 - -1,0 -1,0 0,3 3,4 3,4 3,4 3,4 3,4 4,9 4,9 9,11 9,11 9,11 9,11 9,11 9,11 11,17 -",
       "- 3,4 3,4 3,4 4,9 9,11 9,11 9,11 9,11 9,11 11,17 11,17 - - - - - - - -"},
      {"11,17 0,11 0,11 0,11 0,11 0,11 0,11 0,11 0,11 0,11 0,11 0,11 11,17 11,17 11,17 11,17 11,17 11,17 11,17 -",
       "11,17 - -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 -1,0 0,11 0,11 0,11 0,11 0,11 0,11 11,17 -",
       "- 11,17 11,17 11,17 11,17 11,17 11,17 11,17 11,17 11,17 11,17 11,17 - - - - - - - -"}}},
    // A character outside the basic plane, two UTF-16 units: one character, one word.
    {QStringLiteral("x\U0001F600y"),
     {{"- 0,1 1,3 1,3 3,4 - -", "3,4 - 0,1 0,1 1,3 3,4 -", "- 1,3 3,4 3,4 - - -"},
      {"3,4 0,1 1,3 1,3 3,4 3,4 -", "3,4 - 0,1 0,1 1,3 3,4 -", "- 1,3 3,4 3,4 - - -"},
      {"0,4 0,4 0,4 0,4 0,4 0,4 -", "0,4 - -1,0 -1,0 -1,0 0,4 -", "- - - - - - -"}}},
};

// A line edit's text is one line (and one paragraph): the whole text at every offset within it,
// -1 (the end) and -2 (the caret) included, and nothing before or after it; the same without
// boundaries.
Span WholeText(int length, int offset, Side side)
{
    if (side != At || length == 0 || offset < -2 || offset > length)
        return Span();
    return Span{0, length};
}

const QAccessible::TextBoundaryType kItems[] = {QAccessible::CharBoundary, QAccessible::WordBoundary,
                                                QAccessible::SentenceBoundary};
const QAccessible::TextBoundaryType kWholes[] = {QAccessible::LineBoundary, QAccessible::ParagraphBoundary,
                                                 QAccessible::NoBoundary};

const char* BoundaryName(QAccessible::TextBoundaryType boundary)
{
    switch (boundary) {
    case QAccessible::CharBoundary: return "char";
    case QAccessible::WordBoundary: return "word";
    case QAccessible::SentenceBoundary: return "sentence";
    case QAccessible::ParagraphBoundary: return "paragraph";
    case QAccessible::LineBoundary: return "line";
    case QAccessible::NoBoundary: return "no boundary";
    }
    return "?";
}

// The interface a screen reader gets for a control.
QAccessibleTextInterface* TextOf(QWidget* control)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    return iface ? iface->textInterface() : nullptr;
}

} // namespace

class TestAccessibleText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void spansAtEveryOffset_data();
    void spansAtEveryOffset();
    void wordByWordAfterTyping_data();
    void wordByWordAfterTyping();
    void restAsQtTellsIt_data();
    void restAsQtTellsIt();

private:
    QLineEdit* Field(const QString& kind);
    // Asks and checks one span, the watchdog told first.
    void Ask(QAccessibleTextInterface* text, const QString& where, Side side, int offset,
             QAccessible::TextBoundaryType boundary, Span expected);

    // Made and described before any window: Qt's own description of a line edit, to compare with.
    std::unique_ptr<QWidget> referenceWindow_;
    QLineEdit* reference_ = nullptr;
    std::unique_ptr<UiFixture> ui_;
    std::unique_ptr<Watchdog> watchdog_;
};

void TestAccessibleText::initTestCase()
{
    referenceWindow_ = std::make_unique<QWidget>();
    reference_ = new QLineEdit(referenceWindow_.get());
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(reference_);
    QVERIFY(qt);
    QVERIFY2(QByteArray(typeid(*qt).name()).contains("QAccessibleLineEdit"),
             "the reference line edit must carry Qt's own description, made before any window");
    referenceWindow_->show();
    QVERIFY(QTest::qWaitForWindowExposed(referenceWindow_.get()));

    watchdog_ = std::make_unique<Watchdog>();
    ui_ = std::make_unique<UiFixture>();
    // Two vertices: the weight table opens on a graph of two at least.
    ui_->CreateAt(50, 50);
    ui_->CreateAt(200, 50);
    kit::ShowModeless(ui_->form2.get());
    QVERIFY(QTest::qWaitForWindowExposed(ui_->form2.get()));
    ui_->Click(ui_->form2->SpeedButton2);
    QVERIFY2(ui_->form3->isVisible(), qPrintable(ui_->boxes.Texts().join(QLatin1Char('|'))));
    QVERIFY(Field(QStringLiteral("table cell")));
}

void TestAccessibleText::cleanupTestCase()
{
    ui_.reset();
    referenceWindow_.reset();
    watchdog_.reset();
}

QLineEdit* TestAccessibleText::Field(const QString& kind)
{
    if (kind == QLatin1String("settings X field"))
        return ui_->form2->Edit2;
    if (kind == QLatin1String("number box"))
        return ui_->form1->ComboBox1->lineEdit();
    // The weight table's editor of cell (1, 1), opened with F2 where it is not open.
    kit::StringGrid* grid = ui_->form3->StringGrid1;
    auto open = [grid]() -> QLineEdit* {
        for (QLineEdit* edit : grid->viewport()->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return edit;
        return nullptr;
    };
    if (!open()) {
        ui_->form3->activateWindow();
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(0, 0));
        QTest::keyClick(grid, Qt::Key_F2);
    }
    return open();
}

void TestAccessibleText::Ask(QAccessibleTextInterface* text, const QString& where, Side side, int offset,
                             QAccessible::TextBoundaryType boundary, Span expected)
{
    const QString call = QStringLiteral("%1(%2, %3) %4")
                             .arg(QLatin1String(kSides[side]))
                             .arg(offset)
                             .arg(QLatin1String(BoundaryName(boundary)), where);
    watchdog_->Calling(call);
    Span got;
    QString said;
    switch (side) {
    case At: said = text->textAtOffset(offset, boundary, &got.start, &got.end); break;
    case Before: said = text->textBeforeOffset(offset, boundary, &got.start, &got.end); break;
    case After: said = text->textAfterOffset(offset, boundary, &got.start, &got.end); break;
    }
    watchdog_->Answered();
    QVERIFY2(got == expected,
             qPrintable(call + QStringLiteral(": ") + Show(got) + QStringLiteral(", expected ") + Show(expected)));
    const QString all = text->text(0, text->characterCount());
    const QString part = expected.start < 0 ? QString() : all.mid(expected.start, expected.end - expected.start);
    QVERIFY2(said == part,
             qPrintable(call + QStringLiteral(": \"") + said + QStringLiteral("\", expected \"") + part
                        + QStringLiteral("\"")));
}

void TestAccessibleText::spansAtEveryOffset_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("row");
    for (const char* field : {"settings X field", "number box", "table cell"})
        for (int row = 0; row < int(std::size(kTexts)); ++row)
            QTest::addRow("%s \"%s\"", field, qPrintable(kTexts[row].text)) << QString::fromLatin1(field) << row;
}

void TestAccessibleText::spansAtEveryOffset()
{
    QFETCH(QString, field);
    QFETCH(int, row);
    const Expected& expected = kTexts[row];
    QLineEdit* edit = Field(field);
    QVERIFY(edit);
    edit->setText(expected.text);
    QAccessibleTextInterface* text = TextOf(edit);
    QVERIFY(text);
    const int length = int(expected.text.size());
    const QString where = QStringLiteral("on \"%1\" in the %2").arg(expected.text, field);
    for (int b = 0; b < 3; ++b) {
        for (int side = At; side <= After; ++side) {
            const QList<Span> spans = Spans(expected.spans[b][side]);
            QCOMPARE(spans.size(), length + 3);
            for (int offset = -1; offset <= length + 1; ++offset) {
                Ask(text, where, Side(side), offset, kItems[b], spans[offset + 1]);
                // -2 stands for the caret.
                if (offset >= 0 && offset <= length) {
                    edit->setCursorPosition(offset);
                    Ask(text, where + QStringLiteral(", caret at %1").arg(offset), Side(side), -2, kItems[b],
                        spans[offset + 1]);
                }
            }
            // Below -2 nothing is found.
            Ask(text, where, Side(side), -3, kItems[b], Span());
        }
    }
    for (QAccessible::TextBoundaryType boundary : kWholes)
        for (int side = At; side <= After; ++side)
            for (int offset = -3; offset <= length + 1; ++offset)
                Ask(text, where, Side(side), offset, boundary, WholeText(length, offset, Side(side)));
}

void TestAccessibleText::wordByWordAfterTyping_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::newRow("number box 12") << "number box"
                                   << "12";
    QTest::newRow("settings X field 50") << "settings X field"
                                         << "50";
    QTest::newRow("table cell 7 15") << "table cell"
                                     << "7 15";
}

// As a screen reader does at each Ctrl+Left and Ctrl+Right: the word, sentence and line at the caret,
// with the caret given as -2 and as its offset.
void TestAccessibleText::wordByWordAfterTyping()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QLineEdit* edit = Field(field);
    QVERIFY(edit);
    edit->window()->activateWindow();
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), typed);
    QCOMPARE(edit->cursorPosition(), typed.size());
    QAccessibleTextInterface* text = TextOf(edit);
    QVERIFY(text);
    const int length = int(typed.size());
    const int lastWord = int(typed.lastIndexOf(QLatin1Char(' '))) + 1;
    // The caret at the end of the last word, then at its start, then at the end again.
    const struct {
        Qt::Key key;
        int caret;
        Span word;
    } steps[] = {
        {Qt::Key_unknown, length, Span{lastWord, length}},
        {Qt::Key_Left, lastWord, Span{lastWord, length}},
        {Qt::Key_Right, length, Span{lastWord, length}},
    };
    for (const auto& step : steps) {
        if (step.key != Qt::Key_unknown)
            QTest::keyClick(edit, step.key, Qt::ControlModifier);
        QCOMPARE(edit->cursorPosition(), step.caret);
        const QString where = QStringLiteral("on \"%1\" in the %2, caret at %3").arg(typed, field).arg(step.caret);
        for (int offset : {-2, step.caret}) {
            Ask(text, where, At, offset, QAccessible::WordBoundary, step.word);
            Ask(text, where, At, offset, QAccessible::SentenceBoundary, Span{0, length});
            Ask(text, where, At, offset, QAccessible::LineBoundary, Span{0, length});
        }
    }
    // Still answering keys.
    QTest::keyClick(edit, Qt::Key_Home);
    QCOMPARE(edit->cursorPosition(), 0);
}

void TestAccessibleText::restAsQtTellsIt_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("echo");
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<QString>("placeholder");
    QTest::addColumn<QString>("value");
    // The number box's field has no name of its own: it is read with the box, which the hint names.
    const struct {
        const char* field;
        const char* name;
    } fields[] = {{"settings X field", "X ="}, {"number box", ""}, {"table cell", "строка 1, столбец 1"}};
    for (const auto& f : fields) {
        auto row = [&](const char* what) -> QTestData& {
            return QTest::addRow("%s %s", f.field, what) << QString::fromLatin1(f.field) << QString::fromUtf8(f.name);
        };
        row("two words") << int(QLineEdit::Normal) << false << QString() << "12 34";
        row("Cyrillic") << int(QLineEdit::Normal) << false << QString() << "два слова. Второе";
        row("read-only") << int(QLineEdit::Normal) << true << QString() << "50";
        row("password") << int(QLineEdit::Password) << false << QString() << "secret";
        row("no echo") << int(QLineEdit::NoEcho) << false << QString() << "secret";
        row("password echo on edit") << int(QLineEdit::PasswordEchoOnEdit) << false << QString() << "secret";
        row("empty with placeholder") << int(QLineEdit::Normal) << false << "подсказка"
                                      << "";
    }
}

// Everything but the boundaries, against Qt's own description of a line edit set up the same way.
void TestAccessibleText::restAsQtTellsIt()
{
    QFETCH(QString, field);
    QFETCH(QString, name);
    QFETCH(int, echo);
    QFETCH(bool, readOnly);
    QFETCH(QString, placeholder);
    QFETCH(QString, value);
    QLineEdit* edit = Field(field);
    QVERIFY(edit);
    QLineEdit* qtEdit = reference_;
    const QLineEdit::EchoMode echoWas = edit->echoMode();
    for (QLineEdit* e : {edit, qtEdit}) {
        e->setEchoMode(QLineEdit::EchoMode(echo));
        e->setReadOnly(readOnly);
        e->setPlaceholderText(placeholder);
        e->setText(value);
    }
    qtEdit->setFont(edit->font());
    qtEdit->setTextMargins(edit->textMargins());
    qtEdit->setFrame(edit->hasFrame());
    qtEdit->setAlignment(edit->alignment());
    qtEdit->resize(edit->size());
    QAccessibleInterface* ours = QAccessible::queryAccessibleInterface(edit);
    QAccessibleInterface* qt = QAccessible::queryAccessibleInterface(qtEdit);
    QVERIFY(ours && qt && ours != qt);
    QVERIFY(ours->textInterface() && ours->editableTextInterface());
    QCOMPARE(ours->role(), QAccessible::EditableText);
    QCOMPARE(ours->role(), qt->role());
    QCOMPARE(ours->text(QAccessible::Name), name);
    for (QAccessible::Text t : {QAccessible::Value, QAccessible::Description, QAccessible::Help})
        QCOMPARE(ours->text(t), qt->text(t));
    const QAccessible::State mine = ours->state();
    const QAccessible::State theirs = qt->state();
    QCOMPARE(mine.editable, theirs.editable);
    QCOMPARE(mine.readOnly, theirs.readOnly);
    QCOMPARE(mine.passwordEdit, theirs.passwordEdit);
    QCOMPARE(mine.selectableText, theirs.selectableText);
    QCOMPARE(mine.focusable, theirs.focusable);
    QCOMPARE(mine.disabled, theirs.disabled);
    QCOMPARE(mine.multiLine, theirs.multiLine);
    QCOMPARE(bool(mine.readOnly), readOnly);
    QCOMPARE(bool(mine.passwordEdit), echo != QLineEdit::Normal);
    QCOMPARE(ours->actionInterface() != nullptr, qt->actionInterface() != nullptr);
    if (ours->actionInterface())
        QCOMPARE(ours->actionInterface()->actionNames(), qt->actionInterface()->actionNames());

    QAccessibleTextInterface* a = ours->textInterface();
    QAccessibleTextInterface* b = qt->textInterface();
    auto same = [&](const char* what) {
        QCOMPARE(a->characterCount(), b->characterCount());
        QCOMPARE(a->text(0, a->characterCount()), b->text(0, b->characterCount()));
        QCOMPARE(a->text(1, 3), b->text(1, 3));
        QCOMPARE(a->text(3, 1), b->text(3, 1));
        QCOMPARE(a->cursorPosition(), b->cursorPosition());
        QCOMPARE(a->selectionCount(), b->selectionCount());
        int s1, e1, s2, e2;
        for (int i : {0, 1}) {
            a->selection(i, &s1, &e1);
            b->selection(i, &s2, &e2);
            QVERIFY2(s1 == s2 && e1 == e2, what);
        }
        // No attributes, as Qt says; but in one run over the whole text, where Qt's ends where it
        // begins and Orca then reads the text a character short.
        const QString attributes = a->attributes(2, &s1, &e1);
        QCOMPARE(attributes, b->attributes(2, &s2, &e2));
        const int count = a->characterCount();
        QVERIFY2(count > 2 ? s1 == 0 && e1 == count : s1 == 2 && e1 == 2, what);
        // Places on the screen, from each field's own corner.
        const QPoint ourCorner = edit->mapToGlobal(QPoint(0, 0));
        const QPoint qtCorner = qtEdit->mapToGlobal(QPoint(0, 0));
        for (int k = -1; k <= a->characterCount() + 1; ++k) {
            const QRect r1 = a->characterRect(k);
            const QRect r2 = b->characterRect(k);
            QVERIFY2(r1.isNull() == r2.isNull(), what);
            if (!r1.isNull())
                QCOMPARE(r1.translated(-ourCorner), r2.translated(-qtCorner));
        }
        for (int x : {0, 5, 11, 20, 300})
            QCOMPARE(a->offsetAtPoint(ourCorner + QPoint(x, 5)), b->offsetAtPoint(qtCorner + QPoint(x, 5)));
        // A hidden text tells no spans, and Qt's own answers at once there.
        if (echo != QLineEdit::Normal) {
            for (int side = At; side <= After; ++side)
                for (QAccessible::TextBoundaryType boundary : kItems)
                    for (int offset : {-2, -1, 0, 1, 6}) {
                        Span got, want;
                        QString said, qtSaid;
                        if (side == At) {
                            said = a->textAtOffset(offset, boundary, &got.start, &got.end);
                            qtSaid = b->textAtOffset(offset, boundary, &want.start, &want.end);
                        } else if (side == Before) {
                            said = a->textBeforeOffset(offset, boundary, &got.start, &got.end);
                            qtSaid = b->textBeforeOffset(offset, boundary, &want.start, &want.end);
                        } else {
                            said = a->textAfterOffset(offset, boundary, &got.start, &got.end);
                            qtSaid = b->textAfterOffset(offset, boundary, &want.start, &want.end);
                        }
                        QVERIFY2(got == want && got == Span() && said == qtSaid && said.isEmpty(), what);
                    }
        }
    };
    same("as set");
    // Caret, selection and editing through the interfaces, done to both.
    const struct {
        const char* what;
        std::function<void(QAccessibleInterface*)> step;
    } steps[] = {
        {"caret set", [](QAccessibleInterface* i) { i->textInterface()->setCursorPosition(2); }},
        {"selection set", [](QAccessibleInterface* i) { i->textInterface()->setSelection(0, 1, 3); }},
        {"second selection refused", [](QAccessibleInterface* i) { i->textInterface()->setSelection(1, 0, 1); }},
        {"selection removed", [](QAccessibleInterface* i) { i->textInterface()->removeSelection(0); }},
        {"selection added", [](QAccessibleInterface* i) { i->textInterface()->addSelection(0, 2); }},
        {"scrolled to", [](QAccessibleInterface* i) { i->textInterface()->scrollToSubstring(1, 2); }},
        {"inserted", [](QAccessibleInterface* i) { i->editableTextInterface()->insertText(1, QStringLiteral("ый")); }},
        {"deleted", [](QAccessibleInterface* i) { i->editableTextInterface()->deleteText(0, 2); }},
        {"replaced",
         [](QAccessibleInterface* i) { i->editableTextInterface()->replaceText(0, 1, QStringLiteral("7")); }},
        {"value set", [](QAccessibleInterface* i) { i->setText(QAccessible::Value, QStringLiteral("99 1")); }},
    };
    for (const auto& step : steps) {
        step.step(ours);
        step.step(qt);
        QCOMPARE(edit->text(), qtEdit->text());
        same(step.what);
    }
    edit->setEchoMode(echoWas);
    edit->setReadOnly(false);
    edit->setPlaceholderText(QString());
}

QTEST_MAIN(TestAccessibleText)
#include "test_AccessibleText.moc"
