#include "Support/QuitRequest.h"

#include <QCoreApplication>
#include <QPointer>

#include <memory>
#include <vector>

namespace kyrozand::QuitRequest {

namespace {

struct Entry {
    QPointer<QObject> owner;
    Guard guard;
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

} // namespace

void addGuard(QObject* owner, Guard guard) {
    auto& entries = guards();
    std::erase_if(entries, [](const Entry& entry) { return !entry.owner; });
    entries.push_back({owner, std::move(guard)});
    QObject::connect(owner, &QObject::destroyed,
                     [] { std::erase_if(guards(), [](const Entry& entry) { return !entry.owner; }); });
}

void ask(std::function<void()> quit) {
    if (!quit)
        quit = [] { QCoreApplication::quit(); };
    askFrom(0, std::make_shared<std::function<void()>>(std::move(quit)));
}

} // namespace kyrozand::QuitRequest
