#include "Support/QuitRequest.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

namespace kyrozand::QuitRequest {

namespace {

struct Entry {
    QPointer<QObject> owner;
    Guard guard;
    Keeper keep;
};

std::vector<Entry>& guards() {
    static std::vector<Entry> entries;
    return entries;
}

// Asks the guards from `index` on, each after the one before has let the quit go on.
// The list is read afresh at each step: a guard's window may close meanwhile.
void askFrom(std::size_t index, std::shared_ptr<std::function<void()>> quit) {
    auto& entries = guards();
    while (index < entries.size() && (!entries[index].owner || !entries[index].guard))
        ++index;
    if (index >= entries.size()) {
        (*quit)();
        return;
    }
    const Guard guard = entries[index].guard;
    guard([index, quit] { askFrom(index + 1, quit); });
}

// The unattended quit under way: its quit, called once.
std::shared_ptr<std::function<void()>>& unattended() {
    static std::shared_ptr<std::function<void()>> pending;
    return pending;
}

void finishUnattended(const std::shared_ptr<std::function<void()>>& quit) {
    if (unattended() != quit || !*quit)
        return;
    const auto call = std::exchange(*quit, nullptr);
    unattended().reset();
    call();
}

struct ImmediateEntry {
    QPointer<QObject> owner;
    ImmediateKeeper keep;
};

std::vector<ImmediateEntry>& immediateKeepers() {
    static std::vector<ImmediateEntry> entries;
    return entries;
}

// Threads inside outside work, and whether the run has ended. Entering counts first and
// then looks at the end; the end is marked first and then the count is read: whichever
// comes second sees the other, so a thread never works on unseen past the end.
std::atomic<int> outsideWorkers{0};
std::atomic<bool> runEnded{false};

} // namespace

void addImmediateKeeper(QObject* owner, ImmediateKeeper keep) {
    auto& entries = immediateKeepers();
    std::erase_if(entries, [](const ImmediateEntry& entry) { return !entry.owner; });
    entries.push_back({owner, std::move(keep)});
}

void keepAtOnce() {
    // A snapshot: a keeper may let its owner go.
    const auto entries = immediateKeepers();
    for (const ImmediateEntry& entry : entries)
        if (entry.owner && entry.keep)
            entry.keep();
}

bool enterOutsideWork() {
    outsideWorkers.fetch_add(1);
    if (!runEnded.load())
        return true;
    outsideWorkers.fetch_sub(1);
    return false;
}

void leaveOutsideWork() {
    outsideWorkers.fetch_sub(1);
}

void endOfRun(int status) {
    runEnded.store(true);
    if (outsideWorkers.load() == 0)
        return;
    std::fputs("KyroZand: work still starting on another thread is left behind; quitting now\n", stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void addGuard(QObject* owner, Guard guard, Keeper keep) {
    auto& entries = guards();
    std::erase_if(entries, [](const Entry& entry) { return !entry.owner; });
    entries.push_back({owner, std::move(guard), std::move(keep)});
    QObject::connect(owner, &QObject::destroyed,
                     [] { std::erase_if(guards(), [](const Entry& entry) { return !entry.owner; }); });
}

void quitNow() {
    // Only a running event loop can be ended. Asked outside of one (a program that has
    // not started its loop), the request would stay behind and end the next loop at
    // once, a dialog's or a menu's among them.
    if (QThread::currentThread()->loopLevel() > 0)
        QCoreApplication::exit(0);
}

void ask(std::function<void()> quit) {
    if (!quit)
        quit = &quitNow;
    askFrom(0, std::make_shared<std::function<void()>>(std::move(quit)));
}

void withoutAsking(std::function<void()> quit) {
    if (!quit)
        quit = &quitNow;
    if (const auto running = unattended()) {
        // Asked again while the keepers work: the one asking will not wait longer.
        finishUnattended(running);
        return;
    }
    auto call = std::make_shared<std::function<void()>>(std::move(quit));
    unattended() = call;
    std::vector<Keeper> keepers;
    for (const Entry& entry : guards())
        if (entry.owner && entry.keep)
            keepers.push_back(entry.keep);
    auto left = std::make_shared<std::size_t>(keepers.size());
    if (keepers.empty()) {
        finishUnattended(call);
        return;
    }
    QTimer::singleShot(keepLimitMs, qApp, [call] { finishUnattended(call); });
    for (const Keeper& keep : keepers) {
        auto once = std::make_shared<bool>(false);
        keep([call, left, once] {
            if (std::exchange(*once, true))
                return;
            if (--*left == 0)
                finishUnattended(call);
        });
    }
}

} // namespace kyrozand::QuitRequest
