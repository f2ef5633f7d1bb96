#include "Controls.h"

#include "BitmapFile.h"
#include "ErrorGuard.h"

#include <QCompleter>
#include <QKeyEvent>
#include <QListView>

#include <QGuiApplication>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kit {

QFont SansFont(int pixelHeight)
{
    // Liberation Sans keeps Arial's metrics, the nearest of Debian's fonts to the old Windows sans,
    // so the captions fit the rectangles they were laid out in.
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelHeight);
    return font;
}

SpeedButton::SpeedButton(QWidget* parent)
    : QToolButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

// Also replaces an accessible name that SetHint gave earlier, so the later of the two calls
// decides it.
void SpeedButton::SetCaption(const QString& caption)
{
    setText(caption);
    setAccessibleName(caption);
}

void SpeedButton::SetGlyph(const QImage& glyph)
{
    // Not an icon: the style would scale it to its own icon size and smooth it.
    glyph_ = WithTransparency(glyph);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    update();
}

void SpeedButton::paintEvent(QPaintEvent* event)
{
    if (glyph_.isNull()) {
        QToolButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The style draws only the bevel; icon and text are emptied so that nothing of its own appears
    // under the glyph.
    option.icon = QIcon();
    option.text.clear();
    painter.drawComplexControl(QStyle::CC_ToolButton, option);

    // Pixel for pixel, centred over the bevel; on a screen of two or more device pixels to one, by
    // the whole part of that ratio without smoothing. A button held down shows it one pixel down
    // and to the right, as if pushed in.
    const qreal ratio = devicePixelRatioF();
    // With a ratio of 2.5 the factor is 2: a 16-pixel glyph becomes 32 device pixels. On a button
    // 24 units wide, 60 device pixels, it starts at (60 - 32 + 1) / 2 = 14, or at 16 when pushed.
    const int factor = std::max(1, static_cast<int>(ratio));
    QImage shown = factor == 1 ? glyph_
                               : glyph_.scaled(glyph_.size() * factor, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // Gives the image the screen's own ratio, so that each of its pixels covers one device pixel
    // and the painter does not scale it again; the position is divided by the same ratio to get
    // back to widget units.
    shown.setDevicePixelRatio(ratio);
    const int pushed = (option.state & (QStyle::State_Sunken | QStyle::State_On)) ? factor : 0;
    const QSize device = size() * ratio;
    const QPoint at((device.width() - shown.width() + 1) / 2 + pushed, (device.height() - shown.height() + 1) / 2 + pushed);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QPointF(at) / ratio, shown);
}

// A button showing only a glyph has no visible words, so the hint becomes its accessible name.
// Call this after SetGlyph: before it, a captioned button still keeps its caption as the name.
void SpeedButton::SetHint(const QString& hint)
{
    setToolTip(hint);
    if (toolButtonStyle() == Qt::ToolButtonIconOnly || text().isEmpty())
        setAccessibleName(hint);
}

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Return would otherwise append the typed text to the list, which changes only when it opens.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    // Qt's inline completion ignores letter case and keeps the typed letters; matching case makes
    // what is filled in exactly an entry that begins with the typed text.
    completer()->setCaseSensitivity(Qt::CaseSensitive);
    // The rows all have one height, so a list of twenty thousand entries opens without Qt
    // measuring every one of them (four times faster at the vertex bound).
    if (auto* list = qobject_cast<QListView*>(view()))
        list->setUniformItemSizes(true);
}

void ComboBox::Clear()
{
    clear();
    // clear() keeps a typed text when the list was empty already.
    clearEditText();
}

void ComboBox::AddItems(const QStringList& entries)
{
    const QString text = currentText();
    addItems(entries);
    // Qt makes the first entry of an empty box current, which would replace the text.
    setCurrentIndex(-1);
    setEditText(text);
}

// OnDropDown runs before the entries are counted, so it can fill or empty the list that is about
// to open.
void ComboBox::showPopup()
{
    if (OnDropDown)
        Guard(OnDropDown);
    if (count() > 0) {
        QComboBox::showPopup();
        return;
    }
    // Qt opens no list on an empty box; this one opens on a single empty row, so that opening an
    // empty list visibly shows it empty.
    const QString text = currentText();
    addItem(QString());
    QComboBox::showPopup();
    // Taking the row out empties the list again, which also lets EntryList return to holding
    // numbers.
    removeItem(0);
    setEditText(text);
}

void ComboBox::keyPressEvent(QKeyEvent* event)
{
    // F4 is the window's command key (the settings), seen by the window before the box: here it
    // opens no list, which would take the first click meant for the settings.
    if (event->key() == Qt::Key_F4) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

// Computes a * b / c rounded to the nearest integer, halves away from zero, with the product
// formed in 64 bits. MulDiv(5, 1, 2) gives (10 + 2) / 4 = 3, and MulDiv(-5, 1, 2) gives -3. c must
// not be zero.
int MulDiv(int a, int b, int c)
{
    const long long p = static_cast<long long>(a) * b;
    const long long q = c;
    const long long r = (std::llabs(p) * 2 + std::llabs(q)) / (std::llabs(q) * 2);
    return static_cast<int>((p < 0) != (q < 0) ? -r : r);
}

// The font and text heights are 14 and 16 at 120 pixels per inch. At 96 they become 11 (from 11.2)
// and 13 (from 12.8).
DesignScale::DesignScale(int ppi)
    : fontHeight_(MulDiv(14, ppi, 120))
    , textHeight_(MulDiv(16, ppi, 120))
{
}

DesignScale DesignScale::ForScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // 96 is used when there is no primary screen.
    return DesignScale(screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96);
}

// Scales the edges and derives the size from them, so rectangles that touch in the design still
// touch afterwards. Rounding widths separately could open a gap or an overlap of a pixel; in
// return, equal design widths may differ by a pixel.
QRect DesignScale::Rect(int left, int top, int width, int height) const
{
    const int l = Scale(left);
    const int t = Scale(top);
    return QRect(l, t, Scale(left + width) - l, Scale(top + height) - t);
}

void CentreOnDesktop(QWidget* window)
{
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame includes the title bar and borders, and move() places the frame's corner, so the
    // whole window is centred within the area that panels leave free.
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

namespace {

// Overrides only the height of an entry and keeps the width Qt computes. EntryView takes its row
// height from this size hint.
class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), height_(height) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

} // namespace

void SetItemHeight(QComboBox* box, int height)
{
    // The box is the delegate's parent and so deletes it.
    box->setItemDelegate(new FixedHeightItems(height, box));
}

// Treats the two axes separately. On a screen from 0 to 1920 with a buffer of 16, a frame 410 wide
// at 1500 ends at 1910, 10 short of the edge, and moves to 1510. The left or top edge is tested
// first and wins when both are near; a distance equal to the buffer still snaps.
QPoint SnapToEdges(const QRect& frame, const QRect& screen, int buffer)
{
    auto snap = [buffer](int start, int length, int areaStart, int areaLength) {
        if (std::abs(start - areaStart) <= buffer)
            return areaStart;
        const int areaEnd = areaStart + areaLength;
        if (std::abs(start + length - areaEnd) <= buffer)
            return areaEnd - length;
        return start;
    };
    return QPoint(snap(frame.x(), frame.width(), screen.x(), screen.width()),
                  snap(frame.y(), frame.height(), screen.y(), screen.height()));
}

void SnapMovedWindow(QWidget* window)
{
    const QScreen* screen = window->screen();
    // A hidden window is left alone, so positions set before it is shown are not altered.
    if (!screen || !window->isVisible())
        return;
    const QRect frame = window->frameGeometry();
    const QPoint to = SnapToEdges(frame, screen->availableGeometry());
    // The move this makes is not spontaneous, so it does not come back here.
    if (to != frame.topLeft())
        window->move(to);
}

// Centres a window only the first time it is shown here; after being hidden it reopens where it
// was left. A visible window is just brought to the front.
void ShowModeless(QWidget* window)
{
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return;
    }
    // The mark is a dynamic property of the window itself, so it lasts as long as the window and a
    // newly created one is centred again.
    if (!window->property("kitShownOnce").toBool()) {
        window->setProperty("kitShownOnce", true);
        CentreOnDesktop(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace kit
