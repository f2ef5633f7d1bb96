#pragma once
// Lets a window see every key pressed in it before the focused control does; the control still gets
// the key unless the handler returns true. Keys pressed in other windows (dialogs, message boxes, menus) never reach it; a combo box's open
// list counts as the window's own.
#include <QObject>

#include <functional>

class QWidget;

namespace kit {

class KeyPreview : public QObject {
public:
    // Returns true when it has consumed the key.
    using Handler = std::function<bool(int qtKey, Qt::KeyboardModifiers modifiers)>;
    KeyPreview(QWidget* window, Handler handler);
    ~KeyPreview() override;

    // While the handler runs: whether the key is a repeat of a key held down.
    bool AutoRepeat() const { return autoRepeat_; }
    // Told of each key let go in the window, its repeats' releases left out; the key goes on.
    std::function<void(int qtKey)> OnRelease;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Handler handler_;
    bool autoRepeat_ = false;
};

} // namespace kit
