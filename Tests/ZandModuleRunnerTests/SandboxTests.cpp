#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "EntryDeadline.h"
#include "ProgramRun.h"

using zand::testing::runProgram;

namespace {

// A port the kernel hands to no program: below the range it picks from for bind(0) and
// for outgoing connections. A client elsewhere on the machine that tries again a port
// whose listener has gone (one of another test's, or a peer's) can then never reach a
// listener here by chance, as it could on a port the kernel handed out afresh.
std::uint16_t portBelowTheKernelsRange(int attempt) {
    int low = 32768;
    if (FILE* range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "re")) {
        if (std::fscanf(range, "%d", &low) != 1)
            low = 32768;
        std::fclose(range);
    }
    const int first = 10000;
    const int span = std::max(1, low - first);
    static const int start = static_cast<int>(getpid() * 7919L % span);
    return static_cast<std::uint16_t>(first + (start + attempt * 31) % span);
}

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A loopback TCP listener on a port of its own (see portBelowTheKernelsRange).
class Listener {
public:
    Listener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        for (int attempt = 0; fd_ >= 0 && attempt < 1000 && port_ == 0; ++attempt) {
            const sockaddr_in address = loopback(portBelowTheKernelsRange(attempt));
            if (bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
                port_ = ntohs(address.sin_port);
        }
        if (port_ == 0 || listen(fd_, 8) != 0)
            ADD_FAILURE() << "no listener";
    }
    ~Listener() { close(fd_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    [[nodiscard]] int port() const { return port_; }

    // Waits until a connection is ready to be accepted and takes it; -1 when none came
    // by the entry's deadline. A connection is ready once the listener's side has seen the
    // client's last handshake packet, which on a busy machine can come a while after
    // the client's connect() returned.
    int acceptOne() const {
        pollfd p{fd_, POLLIN, 0};
        bool ready = false;
        zand::testing::waitWithinEntry([&] {
            ready = poll(&p, 1, 100) == 1;
            return ready;
        });
        if (!ready)
            return -1;
        return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

    // How many connections reached the listener before one made now: that one comes
    // last, so once it is taken, every earlier one has been.
    [[nodiscard]] int connectionsBeforeOneMadeNow() const {
        const int marker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(static_cast<std::uint16_t>(port_));
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (marker < 0 || connect(marker, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(marker, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
            ADD_FAILURE() << "cannot reach the listener";
            close(marker);
            return -1;
        }
        int earlier = 0;
        for (;;) {
            const int connection = acceptOne();
            if (connection < 0) {
                ADD_FAILURE() << "the marking connection never arrived";
                break;
            }
            sockaddr_in peer{};
            length = sizeof peer;
            const bool marking = getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
                                 peer.sin_port == local.sin_port;
            close(connection);
            if (marking)
                break;
            ++earlier;
        }
        close(marker);
        return earlier;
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
        const sockaddr_in address = loopback(static_cast<std::uint16_t>(listener.port()));
        EXPECT_EQ(connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        const int accepted = listener.acceptOne();
        EXPECT_GE(accepted, 0) << "the connection reached the listener";
        close(accepted);
        close(client);
    }
    Listener untouched;

    const auto run = runProgram(
        {ZAND_MODULE_RUNNER, "--sandbox-probe", file.path(), std::to_string(untouched.port())}, "");
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, R"({"fileReadDenied":true,"networkDenied":true})");
    EXPECT_EQ(untouched.connectionsBeforeOneMadeNow(), 0) << "the runner reached the listener";
}

// A path that is not there is a failure of its own, not a denial: the lockdown refuses
// every open before the path is looked up, so the probe looks it up first.
TEST(ModuleRunnerSandbox, ProbeOfAPathThatIsNotThereReportsNoDenialAndFails) {
    ReadableFile file;
    const std::string cases[] = {file.path() + "-missing", file.path() + "/below-a-file"};
    Listener untouched;
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        const auto run =
            runProgram({ZAND_MODULE_RUNNER, "--sandbox-probe", path, std::to_string(untouched.port())}, "");
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, R"({"fileReadDenied":false,"networkDenied":true})");
    }
    EXPECT_EQ(untouched.connectionsBeforeOneMadeNow(), 0) << "the runner reached the listener";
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
