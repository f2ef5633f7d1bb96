#pragma once
// What a screen reader is told about controls that Qt cannot describe by itself.
#include <QAccessible>
#include <QString>

class QLabel;
class QWidget;

namespace kit {

// The role of a plain widget (a picture control, the drawing area): Qt reads every plain QWidget as
// a filler. Widgets of Qt's own classes keep the role Qt gives them. A window built on a plain
// QWidget reads as a dialog or a window, by its window type, without being told.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// Names a control that shows no caption of its own after the caption a sighted user reads beside
// it: a label that is never shown, the control's buddy. Qt takes a control's accessible name and its
// labelled-by relation from its buddy label, and on Linux names a combo box by its text, so the
// relation is what tells a screen reader which box it is in once the box holds a value.
QLabel* CaptionWithoutShowing(QWidget* control, const QString& caption);

} // namespace kit
