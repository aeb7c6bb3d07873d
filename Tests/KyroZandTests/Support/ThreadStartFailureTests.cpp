// A thread that cannot start, where nothing catches the failure, ends the program
// through std::terminate: on the main thread the quit's saving steps run first. Any
// other uncaught failure ends it as before, without them.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <system_error>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Support/ThreadStartFailure.h"

namespace kyrozand {
namespace {

// In a child of this process (the test program's application object on its main
// thread): the hook with a step that reports through a pipe, then `fail` thrown through
// a function that lets nothing out. Whether the step ran, and the child's end.
std::pair<bool, int> endWith(void (*fail)()) {
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        ThreadStartFailure::install([fd = report[1]] { (void)!::write(fd, "saved", 5); });
        [fail]() noexcept { fail(); }();
        ::_exit(0);
    }
    ::close(report[1]);
    char buffer[8] = {};
    const bool saved = ::read(report[0], buffer, sizeof buffer) == 5;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return {saved, status};
}

TEST(ThreadStartFailure, ARefusedThreadSavesBeforeTheEnd) {
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    const auto [saved, status] = endWith(
        [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;

    const auto [otherSaved, otherStatus] = endWith([] { throw std::runtime_error("something else"); });
    EXPECT_FALSE(otherSaved);
    EXPECT_TRUE(WIFSIGNALED(otherStatus) && WTERMSIG(otherStatus) == SIGABRT) << otherStatus;
}

// GLib ends the process when it cannot make a thread (a worker of its own, a library's
// thread): the same steps run before its end.
TEST(ThreadStartFailure, GLibUnableToMakeAThreadSavesBeforeTheEnd) {
    void* glib = ::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(glib, nullptr) << "Qt's event loop brings GLib";
    const auto [saved, status] = endWith([] {
        using Log = void (*)(const char*, int, const char*, ...);
        const auto log =
            reinterpret_cast<Log>(::dlsym(::dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD), "g_log"));
        // As GLib says it: G_LOG_LEVEL_ERROR is always fatal.
        log("GLib", 1 << 2, "creating thread '%s': %s", "",
            "Error creating thread: Resource temporarily unavailable");
    });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(WIFSIGNALED(status)) << status;
}

} // namespace
} // namespace kyrozand
