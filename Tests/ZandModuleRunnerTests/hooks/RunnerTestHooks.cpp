/*
 * Gives a module script functions that try a system call chosen by name and return a number
 * telling how it went. A call travels from the script engine through attemptFunction, which reads
 * the name and picks the thread, to tryCall, which makes the system call there. One early thread
 * is shared: afterConfine starts it before the engine exists, and attemptEarly later hands it
 * work. The numbers are 0 for success, a positive errno for a failure, -1 when no thread ran the
 * call and -2 for an unknown name.
 */
#include "RunnerTestHooks.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <linux/kcmp.h>
#include <linux/keyctl.h>
#include <linux/sched.h>
#include <sched.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ParkedThread.h"
#include "ScriptEngine.h"

namespace zand::runner::testhooks {

namespace {

// The thread object is built on first use, which is the start in afterConfine, and the same one
// serves later calls.
ParkedThread& earlyThread() {
    static ParkedThread thread;
    return thread;
}

// errno belongs to the calling thread and is overwritten by later calls, so this must run at once,
// on the thread that made the call. Positive results, such as a new descriptor or child id, count
// as success and become 0.
long result(long value) {
    return value < 0 ? errno : 0;
}

// Each call is harmless should it succeed: signal 0, empty transfers, a child that
// exits at once.
long tryCall(const std::string& name) {
    const pid_t parent = getppid();
    if (name == "open")
        return result(open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (name == "socket")
        return result(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (name == "kill-parent")
        return result(kill(parent, 0));
    if (name == "kill-all")
        return result(kill(-1, 0));
    if (name == "tgkill-parent")
        return result(syscall(SYS_tgkill, parent, parent, 0));
    if (name == "tkill-parent")
        return result(syscall(SYS_tkill, parent, 0));
    if (name == "pidfd_open")
        return result(syscall(SYS_pidfd_open, parent, 0));
    // Unless descriptor 0 happens to be a pidfd, this call fails even where it is permitted. What
    // tells a refusal apart is which errno comes back, not the failure itself.
    if (name == "pidfd_send_signal")
        return result(syscall(SYS_pidfd_send_signal, 0, 0, nullptr, 0));
    if (name == "pidfd_getfd")
        return result(syscall(SYS_pidfd_getfd, 0, 0, 0));
    if (name == "unshare-user")
        return result(unshare(CLONE_NEWUSER));
    if (name == "setns")
        return result(setns(0, 0));
    if (name == "fork") {
        // Without CLONE_VM the child runs on its own copy of the stack, so a null stack pointer
        // will do. It leaves by _exit to keep the parent's exit handlers and buffered output from
        // running twice.
        const long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
        if (child == 0)
            _exit(0);
        return result(child);
    }
    if (name == "vfork") {
        const long child = syscall(SYS_vfork);
        if (child == 0)
            _exit(0);
        return result(child);
    }
    if (name == "thread-in-new-user-namespace") {
        // The kernel itself rejects this pair of flags with EINVAL, so a different errno shows
        // that something else answered first.
        const long child = syscall(SYS_clone, CLONE_THREAD | CLONE_NEWUSER, nullptr, nullptr, nullptr, 0);
        if (child == 0)
            _exit(0);
        return result(child);
    }
    if (name == "clone3") {
        clone_args args{};
        args.exit_signal = SIGCHLD;
        const long child = syscall(SYS_clone3, &args, sizeof args);
        if (child == 0)
            _exit(0);
        return result(child);
    }
    if (name == "keyctl")
        return result(syscall(SYS_keyctl, KEYCTL_GET_KEYRING_ID, KEY_SPEC_SESSION_KEYRING, 0));
    if (name == "add_key")
        return result(syscall(SYS_add_key, "user", "zand-test", "x", 1, KEY_SPEC_SESSION_KEYRING));
    if (name == "request_key")
        return result(syscall(SYS_request_key, "user", "zand-test", nullptr, 0));
    if (name == "process_vm_readv" || name == "process_vm_writev") {
        char byte = 0;
        // Both lengths are 0, so no byte moves and the remote address, which is really one of this
        // process, is never used.
        iovec local{&byte, 0};
        iovec remote{&byte, 0};
        const long call = name == "process_vm_readv" ? SYS_process_vm_readv : SYS_process_vm_writev;
        return result(syscall(call, parent, &local, 1, &remote, 1, 0));
    }
    // kcmp answers a successful comparison with 0 to 3, and result turns each of these into 0.
    if (name == "kcmp")
        return result(syscall(SYS_kcmp, getpid(), parent, KCMP_VM, 0, 0));
    if (name == "ptrace")
        return result(ptrace(PTRACE_ATTACH, parent, nullptr, nullptr));
    if (name == "execve") {
        // execve returns only on failure. Were it to succeed, the process would be replaced and
        // the script would get no answer.
        char* const argv[] = {const_cast<char*>("/bin/true"), nullptr};
        return result(execve("/bin/true", argv, nullptr));
    }
    if (name == "setrlimit") {
        // Lifting a finite hard limit takes privilege, so without it this fails with EPERM where
        // such a limit is in force.
        const rlimit cpu{RLIM_INFINITY, RLIM_INFINITY};
        return result(setrlimit(RLIMIT_CPU, &cpu));
    }
    if (name == "io_uring_setup")
        return result(syscall(SYS_io_uring_setup, 1, nullptr));
    if (name == "signal-own-thread")
        return result(syscall(SYS_tgkill, getpid(), gettid(), 0));
    // Neither an errno nor the -1 of a thread that did not run, so a misspelt name cannot pass for
    // a denial.
    return -2;
}

// Gives an empty string for a missing argument or one whose conversion throws; tryCall then finds
// no such name and answers -2.
std::string argumentText(JSContextRef context, size_t count, const JSValueRef arguments[]) {
    if (count < 1)
        return {};
    JSStringRef text = JSValueToStringCopy(context, arguments[0], nullptr);
    if (text == nullptr)
        return {};
    std::string out(JSStringGetMaximumUTF8CStringSize(text), '\0');
    // The returned count includes the closing zero byte: "open" gives 5, and the string is cut to
    // 4.
    out.resize(JSStringGetUTF8CString(text, out.data(), out.size()) - 1);
    JSStringRelease(text);
    return out;
}

enum class Where { self, early, fresh };

// The engine takes a plain function pointer, so the thread is chosen by template argument and each
// choice is a function of its own. The work refers to name and outcome on this stack frame, so it
// must have ended before this function returns.
template <Where where>
JSValueRef attemptFunction(JSContextRef context, JSObjectRef, JSObjectRef, size_t count,
                           const JSValueRef arguments[], JSValueRef*) {
    const std::string name = argumentText(context, count, arguments);
    long outcome = -1;
    const auto work = [&] { outcome = tryCall(name); };
    if constexpr (where == Where::self)
        work();
    else if constexpr (where == Where::early)
        (void)earlyThread().run(work);
    else
        (void)runOnNewThread(work);
    return JSValueMakeNumber(context, static_cast<double>(outcome));
}

// The name string is created here and must be released here, after its last use. The function
// object needs no release: as a property of the global object it stays reachable for the garbage
// collector.
void define(JSGlobalContextRef context, const char* name, JSObjectCallAsFunctionCallback callback) {
    JSStringRef key = JSStringCreateWithUTF8CString(name);
    JSObjectRef function = JSObjectMakeFunctionWithCallback(context, key, callback);
    JSObjectSetProperty(context, JSContextGetGlobalObject(context), key, function, kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(key);
}

} // namespace

void afterConfine() {
    (void)earlyThread().start();
}

void install(ScriptEngine& engine) {
    JSGlobalContextRef context = engine.context();
    if (context == nullptr)
        return;
    define(context, "attempt", attemptFunction<Where::self>);
    define(context, "attemptEarly", attemptFunction<Where::early>);
    define(context, "attemptNew", attemptFunction<Where::fresh>);
}

} // namespace zand::runner::testhooks
