#pragma once
// Small stand-ins for the controls the windows are laid out with: geometry in pixels, the
// designer's names as object names, an accessible name on each.
#include <QComboBox>
#include <QFont>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QToolButton>

#include <functional>

namespace kit {

// The sans font standing in for "MS Sans Serif" at the given pixel height.
QFont SansFont(int pixelHeight);

// A push-style button that never takes the keyboard focus, with an optional glyph whose
// bottom-left colour is transparent and a hint shown as its tool tip.
class SpeedButton : public QToolButton {
public:
    explicit SpeedButton(QWidget* parent);
    void SetCaption(const QString& caption);
    void SetGlyph(const QImage& glyph);
    void SetHint(const QString& hint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage glyph_;
};

// The editable combo box the windows are written against. Its drop-down event runs as the list
// opens, before the list is sized and shown; the list keeps its entries in the order they were
// added and shows at most 8 rows; typing completes from it but never adds to it.
class ComboBox : public QComboBox {
public:
    explicit ComboBox(QWidget* parent);
    std::function<void()> OnDropDown;
    // Empties the list and the text.
    void Clear();
    // Appends the entries; the text stays as it is.
    void AddItems(const QStringList& entries);
    // The mouse and Alt+Down open the list through here; an empty list shows one empty row.
    void showPopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Gives every item of a combo box's list the same height in pixels.
void SetItemHeight(QComboBox* box, int height);

// Rounds like the platform's MulDiv: a * b / c to the nearest, halves away from zero.
int MulDiv(int a, int b, int c);

// Rescales a layout given at 120 pixels per inch to the screen: the font height by the screen's
// pixels per inch over 120, then every position and size by the font's text height over 16.
class DesignScale {
public:
    // ppi: the screen's logical pixels per inch.
    explicit DesignScale(int ppi);
    static DesignScale ForScreen();
    int FontHeight() const { return fontHeight_; }
    int TextHeight() const { return textHeight_; }
    int Scale(int v) const { return MulDiv(v, textHeight_, 16); }
    // Edges are scaled, so neighbouring controls stay flush.
    QRect Rect(int left, int top, int width, int height) const;

private:
    int fontHeight_;
    int textHeight_;
};

// Shows a window without blocking, or only brings it to the front when it is visible already.
// The first showing centres it on the desktop; later ones open it where it was.
void ShowModeless(QWidget* window);

// Centres a window on the screen's available area.
void CentreOnDesktop(QWidget* window);

// Where a window moved to `frame` comes to rest: each edge within `buffer` pixels of the same edge
// of the screen's available area lands on it.
QPoint SnapToEdges(const QRect& frame, const QRect& screen, int buffer = 10);

// Snaps a window that the user has moved (a spontaneous move) to the screen edges.
void SnapMovedWindow(QWidget* window);

} // namespace kit
