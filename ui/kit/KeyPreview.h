// SPDX-License-Identifier: MIT
#pragma once
// Lets a window see every key pressed in it before the focused control does; the control still gets
// the key unless the handler returns true. Keys pressed in other windows (dialogs, message boxes, menus) never reach
// it; a combo box's open list counts as the window's own.
#include <QObject>

#include <cstdint>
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

// The virtual key codes the windows' key handlers take, by name; a key handler that sets its key to
// 0 consumes it.
namespace vk {
constexpr std::uint16_t Return = 13;
constexpr std::uint16_t Escape = 27;
constexpr std::uint16_t Space = 32;
constexpr std::uint16_t Left = 37;
constexpr std::uint16_t Up = 38;
constexpr std::uint16_t Right = 39;
constexpr std::uint16_t Down = 40;
constexpr std::uint16_t Key1 = 49;
constexpr std::uint16_t Key2 = 50;
constexpr std::uint16_t Key3 = 51;
constexpr std::uint16_t N = 78;
constexpr std::uint16_t T = 84;
constexpr std::uint16_t Y = 89;
constexpr std::uint16_t Z = 90;
constexpr std::uint16_t F1 = 112;
constexpr std::uint16_t F2 = 113;
constexpr std::uint16_t F3 = 114;
constexpr std::uint16_t F4 = 115;
constexpr std::uint16_t F6 = 117;
constexpr bool IsArrow(std::uint16_t key)
{
    return key >= Left && key <= Down;
}
} // namespace vk

// The Qt key's virtual key code (the main Enter and the keypad's both Return); 0 for any other key.
std::uint16_t VirtualKeyFromQt(int qtKey);
// Previews a window's keys as virtual key codes, for its FormKeyDown; a handler that sets the key
// to 0 consumes it.
KeyPreview* PreviewKeys(QWidget* window, std::function<void(std::uint16_t& Key, Qt::KeyboardModifiers Shift)> keyDown);

} // namespace kit
