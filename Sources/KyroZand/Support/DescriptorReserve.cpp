#include "Support/DescriptorReserve.h"

#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kyrozand::DescriptorReserve {

namespace {

// Plain values: a save on another thread may come while the process ends.
std::mutex& lock() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}
std::vector<int>& descriptors() {
    static auto* const held = new std::vector<int>;
    return *held;
}
// Nothing is held before the program takes its reserve (tests of a store, tools).
int wanted = 0;

thread_local bool shortSave = false;

void topUp() {
    std::vector<int>& held = descriptors();
    while (static_cast<int>(held.size()) < wanted) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return; // still short: topped up by a later save
        held.push_back(fd);
    }
}

} // namespace

void take() {
    const std::lock_guard guard(lock());
    wanted = size;
    topUp();
}

void takeBack() {
    const std::lock_guard guard(lock());
    topUp();
}

bool isShortage(int error) {
    return error == EMFILE || error == ENFILE;
}

bool letGo() {
    const std::lock_guard guard(lock());
    std::vector<int>& held = descriptors();
    if (held.empty())
        return false;
    for (const int fd : held)
        ::close(fd);
    held.clear();
    return true;
}

int held() {
    const std::lock_guard guard(lock());
    return static_cast<int>(descriptors().size());
}

bool shortSaveSeen() {
    return shortSave;
}

void forgetShortSaves() {
    shortSave = false;
}

void noteShortSave() {
    shortSave = true;
}

} // namespace kyrozand::DescriptorReserve
