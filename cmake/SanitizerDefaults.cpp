// Linked into every program of the whole-program sanitizer build. The defaults apply
// to every process, also to those started with a minimal environment (plugins, the
// module runner, helpers), which would otherwise run with the runtime's own: leak
// checks at every exit and reports on a stderr that nobody reads.
// A variable set in the environment still wins over these.

#include <dlfcn.h>

extern "C" {

// Memory reports go to one file per process in the build's report folder, where
// scripts/sanitize and scripts/exercise read them. halt_on_error=0 lets a process go on
// after a report from the allocator (wrong-size delete, double free), so one known
// report inside a library does not hide everything after it; a bad memory access still
// ends the process, as it is not built to recover from that. Leaks are not looked for:
// at exit the toolkit's and the desktop libraries' caches would fill the reports.
// symbolize=0: looking up symbols in a large binary takes seconds, and a child the
// host stops in the meantime (a plugin) would leave a report cut after its first
// lines; scripts/sanitizer-reports looks them up afterwards.
const char* __asan_default_options() {
    return "halt_on_error=0:detect_leaks=0:detect_stack_use_after_return=0:symbolize=0"
           ":log_path=" KYROZAND_SANITIZER_REPORTS "/asan";
}

// Undefined behaviour is reported and the process goes on, so one run shows all of it
// (UBSAN_OPTIONS=halt_on_error=1 makes it fatal, as CI's suites do). The report path
// here is not this sanitizer's own: GCC links its runtime apart from
// AddressSanitizer's, and at its first report it sets up its options and hands this
// path to the call by its bare name, which reaches AddressSanitizer's runtime: it is
// that runtime's own path again, so memory reports stay where they were.
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=0:symbolize=0"
           ":log_path=" KYROZAND_SANITIZER_REPORTS "/asan";
}

} // extern "C"

namespace {

// UndefinedBehaviorSanitizer's runtime, beside the other, keeps its own report file but
// takes no report path from any option: its reports went to stderr, which for a helper
// or a plugin is the null device or a log of the host's. Its own path is set here, by
// its own copy of the call, as the process starts: "ubsan.<pid>" in the report folder.
using SetReportPath = void (*)(const char*);
using SetReportFd = void (*)(void*);

template <typename Call> void inRuntime(const char* library, const char* name, Call call) {
    void* runtime = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    if (runtime == nullptr)
        return;
    if (void* found = dlsym(runtime, name))
        call(found);
    dlclose(runtime);
}

__attribute__((constructor)) void reportUndefinedBehaviourIntoTheFolder() {
    inRuntime("libubsan.so.1", "__sanitizer_set_report_path",
              [](void* set) { reinterpret_cast<SetReportPath>(set)(KYROZAND_SANITIZER_REPORTS "/ubsan"); });
}

void* asHandle(int fd) {
    return reinterpret_cast<void*>(static_cast<__UINTPTR_TYPE__>(fd));
}

} // namespace

// For a process that will be forbidden to open files (the module runner's lockdown):
// each runtime writes its reports to a descriptor opened while it still could be, by its
// own copy of the call (by its bare name the call reaches whichever runtime the dynamic
// linker finds first). Two files, not one: at its first report UndefinedBehaviorSanitizer
// gives AddressSanitizer its path again (above), which closes the descriptor
// AddressSanitizer had; a memory report after undefined behaviour in such a process is
// then lost, the undefined behaviour's is not.
extern "C" void kyrozand_sanitizer_report_fds(int memoryFd, int undefinedFd) {
    if (memoryFd >= 0)
        inRuntime("libasan.so.8", "__sanitizer_set_report_fd",
                  [memoryFd](void* set) { reinterpret_cast<SetReportFd>(set)(asHandle(memoryFd)); });
    if (undefinedFd >= 0)
        inRuntime("libubsan.so.1", "__sanitizer_set_report_fd",
                  [undefinedFd](void* set) { reinterpret_cast<SetReportFd>(set)(asHandle(undefinedFd)); });
}
