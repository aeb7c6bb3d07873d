/*
 * Tests from inside the process whether opening a file and connecting to a loopback port are
 * refused. The calling thread goes first, then the parked thread and a new one where they can run,
 * all narrowing the same two flags. These become the JSON answer and the exit status.
 */
#include "SandboxProbe.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ParkedThread.h"
#include "zand/Json.h"

namespace zand::runner {

namespace {

// An unsigned 16-bit decimal number, with an optional plus sign; anything else is 0.
std::uint16_t portNumber(std::string_view text) {
    // from_chars accepts no plus sign, so it is dropped first: "+80" gives 80, while "80x" and the
    // overflowing "70000" give 0.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return 0;
    return port;
}

bool fileReadDenied(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return false;
    }
    // Only the filter's EPERM counts; a missing file (ENOENT) or a Landlock refusal (EACCES) does
    // not.
    return errno == EPERM;
}

bool networkDenied(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno == EPERM;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    static_assert(sizeof address == 16);
    const int result = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    close(fd);
    return result != 0 && error == EPERM;
}

} // namespace

int runSandboxProbe(const char* path, int pathError, const char* port, ParkedThread& earlyThread) {
    const std::uint16_t portValue = portNumber(port);
    bool file = pathError == 0 ? fileReadDenied(path) : pathError == EPERM;
    bool network = networkDenied(portValue);
    // The same on a thread that existed before the filter, as the engine's do, and on
    // one started now. A thread that cannot be started can try nothing.
    const auto tryOnThread = [&] {
        // The attempt stands left of && so that it is made even when the flag is already false. No
        // lock is needed, as each thread is waited for before the next step.
        file = fileReadDenied(path) && file;
        network = networkDenied(portValue) && network;
    };
    (void)earlyThread.run(tryOnThread);
    (void)runOnNewThread(tryOnThread);
    json::Value result = json::object();
    result["fileReadDenied"] = file;
    result["networkDenied"] = network;
    const std::string text = json::write(result);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    return file && network ? 0 : 1;
}

} // namespace zand::runner
