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

// Keeps, at once and without the event loop, what would be lost, as long as `owner`
// lives: for an end that cannot wait for any answer (the display is gone).
using ImmediateKeeper = std::function<void()>;
void addImmediateKeeper(QObject* owner, ImmediateKeeper keep);
// Runs every immediate keeper; on the main thread.
void keepAtOnce();

// Work on another thread inside code that is not ours and can take long (a media
// framework's first start, which may build its plugin registry): a quit never waits for
// it. The thread enters before the work and leaves after its last use of anything the
// process's end tears down (its report to the main thread included). Entering fails
// once the program has begun to end: the thread then leaves the work undone.
[[nodiscard]] bool enterOutsideWork();
void leaveOutsideWork();

class OutsideWork {
public:
    OutsideWork() : entered_(enterOutsideWork()) {}
    ~OutsideWork() {
        if (entered_)
            leaveOutsideWork();
    }
    OutsideWork(const OutsideWork&) = delete;
    OutsideWork& operator=(const OutsideWork&) = delete;
    [[nodiscard]] bool entered() const { return entered_; }

private:
    bool entered_;
};

// The end of the run, after the saving steps, on the main thread: from here no outside
// work begins. When some still runs on another thread, the process ends here with
// `status` (the buffered log written first), skipping the teardown of the libraries
// that work is inside: their end would wait for it, and it would go on into what was
// torn down. Otherwise it returns, and the program ends as usual.
void endOfRun(int status);

} // namespace kyrozand::QuitRequest
