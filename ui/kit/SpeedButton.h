// SPDX-License-Identifier: MIT
#pragma once
// The flat push button of the windows' toolbars and dialogs: no keyboard focus, a caption or a
// glyph drawn pixel for pixel, and its hint as tool tip and accessible name.
#include <QImage>
#include <QToolButton>

namespace kit {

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

} // namespace kit
