// kyrozand_test_hopper: a program that tries to outlive whoever ends it. Its child
// ignores SIGTERM and forks and ends in a loop, so that it has a new process id every
// fraction of a millisecond; with "--setsid" that child first starts a session of its
// own and forks twice, leaving both its parent's session and its process group.
//
//   kyrozand_test_hopper exit|stay [--setsid]
//
// Descriptor 9, when open, is held by every one of its processes: its reader sees the
// end of file only once none is left. "hopping" is written there once the hopper runs.
// Then the first process exits 0 ("exit") or waits, ignoring SIGTERM too ("stay").

#include <csignal>
#include <cstring>
#include <ctime>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 64;
    const bool stay = std::strcmp(argv[1], "stay") == 0;
    const bool ownSession = argc > 2 && std::strcmp(argv[2], "--setsid") == 0;
    int ready[2];
    if (::pipe(ready) != 0)
        return 1;
    if (::fork() == 0) {
        ::close(ready[0]);
        std::signal(SIGTERM, SIG_IGN);
        if (ownSession) {
            (void)::setsid();
            if (::fork() != 0)
                ::_exit(0);
        }
        if (::fork() != 0)
            ::_exit(0);
        (void)!::write(ready[1], "x", 1);
        ::close(ready[1]);
        const timespec pause{0, 100'000};
        for (;;) {
            // The parent ends at once; the child goes on as the hopper.
            if (::fork() > 0)
                ::_exit(0);
            ::nanosleep(&pause, nullptr);
        }
    }
    ::close(ready[1]);
    char byte = 0;
    if (::read(ready[0], &byte, 1) != 1)
        return 1;
    (void)!::write(9, "hopping\n", 8);
    if (!stay)
        return 0;
    std::signal(SIGTERM, SIG_IGN);
    for (;;)
        ::pause();
}
