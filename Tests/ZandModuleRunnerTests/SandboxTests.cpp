#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ProgramRun.h"

using zand::testing::runProgram;

namespace {

// A loopback TCP listener on a port of the kernel's choice.
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no listener";
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(fd_); }
    [[nodiscard]] int port() const { return port_; }
    // True when a connection is waiting to be accepted.
    [[nodiscard]] bool hasConnection() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

class ReadableFile {
public:
    ReadableFile() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp != nullptr ? tmp : "/tmp") + "/zand-probe-XXXXXX";
        const int fd = mkstemp(path_.data());
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, "secret", 6), 6);
        close(fd);
    }
    ~ReadableFile() { unlink(path_.c_str()); }
    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

TEST(ModuleRunnerSandbox, ProbeFindsFileReadAndLoopbackConnectionDenied) {
    ReadableFile file;
    Listener listener;
    // The targets are real: outside the lockdown both can be reached.
    {
        const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        close(fd);
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(listener.port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_TRUE(listener.hasConnection());
        close(client);
    }
    Listener untouched;

    const auto run = runProgram(
        {ZAND_MODULE_RUNNER, "--sandbox-probe", file.path(), std::to_string(untouched.port())}, "");
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, R"({"fileReadDenied":true,"networkDenied":true})");
    EXPECT_FALSE(untouched.hasConnection());
}

TEST(ModuleRunnerSandbox, OtherCommandLinesAreModuleRuns) {
    // Two arguments after the option do not select the probe: the empty input is
    // read as a request.
    const auto run = runProgram({ZAND_MODULE_RUNNER, "--sandbox-probe", "/etc/hostname"}, "");
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with(R"({"error":)")) << run.out;
}

TEST(ModuleRunnerSandbox, LinksNoQtNoX11AndNoGlibOfItsOwn) {
    // GLib arrives only with JavaScriptCore's own library, never as a dependency of
    // the runner itself.
    const auto loaded = runProgram({"/usr/bin/ldd", ZAND_MODULE_RUNNER}, "");
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("libjavascriptcoregtk-4.1"), std::string::npos);
    EXPECT_EQ(loaded.out.find("libQt6"), std::string::npos) << loaded.out;
    EXPECT_EQ(loaded.out.find("libX11"), std::string::npos) << loaded.out;

    const auto direct = runProgram({"/usr/bin/readelf", "--dynamic", ZAND_MODULE_RUNNER}, "");
    ASSERT_EQ(direct.status, 0) << direct.err;
    for (const char* library : {"libglib", "libgobject", "libgio", "libQt", "libX11", "libxcb"})
        EXPECT_EQ(direct.out.find(library), std::string::npos) << library;
}
