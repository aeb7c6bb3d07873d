#pragma once

// The user's request to quit (Ctrl+Q, the system tray's Quit, the Quit button in
// Settings). A window with work that would be lost first asks the user about it; the
// program quits only once every such question has been answered with something other
// than Cancel. A quit nobody can answer (a signal: a logout, a closed terminal) asks
// nothing and waits for no one: each window keeps its work where it can without a
// question, within a short time, and the program ends.
//
// A quit decided here ends the event loop directly. Qt's own quit first closes every
// window and gives up when one refuses, and a window that asks before closing would
// undo a quit already confirmed.

#include <QObject>

#include <functional>

namespace kyrozand::QuitRequest {

// Answers one question and calls `proceed` when quitting may go on; leaving it uncalled
// cancels the quit.
using Guard = std::function<void(std::function<void()> proceed)>;
// Keeps what would be lost without asking anyone, then calls `done`, once.
using Keeper = std::function<void(std::function<void()> done)>;

// Asks `guard` before every quit, and has `keep` run before every unattended one, for
// as long as `owner` lives.
void addGuard(QObject* owner, Guard guard, Keeper keep = {});

// Asks every guard in turn, then calls `quit` (the application's end unless a caller
// such as a test gives another).
void ask(std::function<void()> quit = {});

// The longest an unattended quit waits for the keepers.
inline constexpr int keepLimitMs = 2500;

// Runs every keeper at once and calls `quit` when all are done, after `keepLimitMs` at
// the latest. A second call while they run ends the wait at once.
void withoutAsking(std::function<void()> quit = {});

// Ends the event loop with status 0, closing no window first.
void quitNow();

} // namespace kyrozand::QuitRequest
