#pragma once

// The user's request to quit (Ctrl+Q, the system tray's Quit, the Quit button in
// Settings). A window with work that would be lost first asks the user about it; the
// program quits only once every such question has been answered with something other
// than Cancel. A quit the user cannot answer (SIGTERM at logout) does not come here.

#include <QObject>

#include <functional>

namespace kyrozand::QuitRequest {

// Answers one question and calls `proceed` when quitting may go on; leaving it uncalled
// cancels the quit.
using Guard = std::function<void(std::function<void()> proceed)>;

// Asks `guard` before every quit for as long as `owner` lives.
void addGuard(QObject* owner, Guard guard);

// Asks every guard in turn, then calls `quit` (the application's quit unless a caller
// such as a test gives another).
void ask(std::function<void()> quit = {});

} // namespace kyrozand::QuitRequest
