// ZandModuleRunner: evaluates one module request per process. The request comes on
// standard input, the answer goes to standard output as one compact JSON document,
// and nothing else passes between this program and the host.
//
//   ZandModuleRunner                              a module run
//   ZandModuleRunner --sandbox-probe FILE PORT    reports what the lockdown denies

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Lockdown.h"
#include "ModuleRun.h"
#include "ParkedThread.h"
#include "SandboxProbe.h"
#include "ScriptEngine.h"
#include "zand/Json.h"

#ifdef ZAND_RUNNER_TEST_HOOKS
#include "RunnerTestHooks.h"
#endif

using namespace zand;
using namespace zand::runner;

namespace {

// Until end of input or one byte past the limit, so that an oversized request is
// recognised without ever being held whole.
std::string readRequest() {
    std::string request(kMaximumRequestBytes + 1, '\0');
    std::size_t length = 0;
    while (length < request.size()) {
        const ssize_t n = read(STDIN_FILENO, request.data() + length, request.size() - length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        length += static_cast<std::size_t>(n);
    }
    request.resize(length);
    return request;
}

// One compact document in one write, no line feed. When the answer cannot be
// encoded nothing is written, and the host reports an unreadable answer.
void respond(const ModuleResponse& response) {
    std::string bytes;
    try {
        bytes = json::encodeDocument(response);
    } catch (const std::exception&) {
        return;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += static_cast<std::size_t>(n);
    }
}

// The engine finds the local time zone by reading where /etc/localtime points, which
// the lockdown forbids. Named in TZ it needs no file: the engine's own data has every
// zone, so scripts keep the user's local time.
void nameLocalTimeZone() {
    if (getenv("TZ") != nullptr)
        return;
    char target[512];
    const ssize_t length = readlink("/etc/localtime", target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target)
        return;
    const std::string_view path(target, static_cast<std::size_t>(length));
    constexpr std::string_view folder = "zoneinfo/";
    const auto at = path.find(folder);
    if (at == std::string_view::npos || at + folder.size() == path.size())
        return;
    const std::string zone(path.substr(at + folder.size()));
    setenv("TZ", zone.c_str(), 1);
}

// Why `path` cannot be found, or 0 when it can.
int pathError(const char* path) {
    struct stat status {};
    return stat(path, &status) == 0 ? 0 : errno;
}

void refuse() {
    respond(ModuleResponse{std::nullopt, "The module engine could not start."});
}

} // namespace

int main(int argc, char** argv) {
    Lockdown::setProcessLimits();
    Lockdown lockdown;
    const bool probe = argc == 4 && std::string_view(argv[1]) == "--sandbox-probe";

    // Landlock binds the threads that exist when it is applied and those they start
    // later, so it comes while this is the only thread: before the engine, whose
    // first allocation starts a helper thread. The null device for the engine's
    // start-up chatter is opened while opening is still allowed.
    const int quietError = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Under the lockdown every open fails alike, before the path is looked up; what
    // the path itself would answer (a missing file) is asked while it still can be.
    const int probePathError = probe ? pathError(argv[2]) : 0;
    nameLocalTimeZone();
    const bool confined = lockdown.confine();
    ParkedThread earlyThread;
    if (probe)
        earlyThread.start(); // where the engine starts its own threads
#ifdef ZAND_RUNNER_TEST_HOOKS
    testhooks::afterConfine();
#endif

    // The probe starts the engine too, so that it sees the lockdown of a module run,
    // threads included; should any step fail, it reports what it finds all the same,
    // and that is a failure.
    ScriptEngine engine(quietError);
    if (quietError >= 0)
        close(quietError);
    const bool contextCreated = confined && engine.createContext();
    const bool lockedDown = confined && lockdown.capData() && lockdown.filter();

    // The process leaves through _exit everywhere: the engine's threads and static
    // objects have nothing to finish, and tearing them down only costs time.
    if (probe)
        _exit(runSandboxProbe(argv[2], probePathError, argv[3], earlyThread));
    if (!lockedDown) {
        refuse();
        _exit(0);
    }
#ifdef ZAND_RUNNER_TEST_HOOKS
    testhooks::install(engine);
#endif
    const std::string request = readRequest();
    respond(runModule(request, engine, contextCreated));
    _exit(0);
}
