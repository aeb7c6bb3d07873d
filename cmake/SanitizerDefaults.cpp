// Linked into every program of the whole-program sanitizer build. The defaults apply
// to every process, also to those started with a minimal environment (plugins, the
// module runner, helpers), which would otherwise run with the runtime's own: leak
// checks at every exit and reports on a stderr that nobody reads.
// A variable set in the environment still wins over these.

extern "C" {

// Reports go to one file per process in the build's report folder, where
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

// Undefined behaviour goes to the same files: a helper's or a plugin's stderr is the
// null device or a log of the host's, where no report would be seen. The report path
// is one setting shared by both sanitizers in a process (the one read last wins), so
// it is named alike here. The process goes on after a report, so one run shows all of
// them (UBSAN_OPTIONS=halt_on_error=1 makes it fatal, as CI's suites do).
const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=0:symbolize=0"
           ":log_path=" KYROZAND_SANITIZER_REPORTS "/asan";
}

} // extern "C"
