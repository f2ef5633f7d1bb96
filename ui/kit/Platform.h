// SPDX-License-Identifier: MIT
#pragma once
// What the window system lets the program do: which of Qt's platforms it runs on, and the few things
// a Wayland compositor decides for itself (placing windows, grabbing the pointer, maximizing).
class QWidget;

namespace kit {

// Run before the application object exists. Where the user has chosen no platform (QT_QPA_PLATFORM,
// -platform) and an X server answers on DISPLAY, as XWayland does on a Wayland desktop, Qt is sent
// to its xcb platform: there the windows are placed, centred and snapped as on any X desktop.
// Where no X server is found, Qt chooses, and finds a Wayland compositor named by WAYLAND_DISPLAY.
// Where one takes the connection and does not answer within a second (stopped, or hung), Qt is sent
// to its wayland platform if a compositor answers; otherwise the program ends with a message on
// stderr and a failure status, as Qt's xcb platform would wait on that server forever. Where no
// thread can be made to wait on it, a local server is first asked on this thread with the same bound.
// An X server that refuses the connection, with no compositor answering either, also ends the
// program with its message and a failure status, where Qt would abort.
void PreferX11WhereReachable(int argc, char** argv);

// Whether a window of the program may grab the pointer; Wayland grants that to popups alone.
bool CanGrabPointer();

// The window keeps its fixed size and never stays maximized or full screen: such a request (a
// compositor's title bar offers maximize for every window) is undone at once. On Wayland a fixed
// size cannot fill the state the compositor configures, which would be a protocol error that ends
// the program, so there the window takes the configured size until the compositor has it back.
void KeepNormalState(QWidget* window);

// The dialog belongs to the owner's window: the window system keeps it above that window. Takes
// effect at each showing.
void BelongTo(QWidget* dialog, QWidget* owner);

} // namespace kit
