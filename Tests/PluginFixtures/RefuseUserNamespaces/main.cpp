// kyrozand_refuse_user_namespaces [--id-maps] COMMAND [ARGUMENT…]: runs COMMAND where
// the kernel refuses new user namespaces, as some kernels do, so that what a plugin
// host does there is what the tests run under it see. Whatever COMMAND starts is held
// to the same, and nothing else of the machine changes.
//
// By default every new user namespace is refused with EPERM (a seccomp filter), as
// Debian's kernel.unprivileged_userns_clone=0 refuses them to an unprivileged user.
// With --id-maps a user namespace is made, but no process may write the id maps that
// make it of any use (Landlock keeps every file under /proc from being written), as a
// security module that takes a new namespace's capabilities away refuses them; it exits
// with 77 (skipped) where the kernel has no Landlock.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool refuseUserNamespaces(bool noNewPrivileges) {
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr)
        return false;
    bool ok = seccomp_attr_set(filter, SCMP_FLTATR_CTL_NNP, noNewPrivileges ? 1 : 0) == 0;
    for (const int call : {SCMP_SYS(clone), SCMP_SYS(unshare)})
        ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(EPERM), call, 1,
                                    SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_NEWUSER, CLONE_NEWUSER)) == 0;
    // clone3 keeps its flags in memory, where a filter cannot look: without it the C
    // library falls back to clone, whose flags the rule above reads.
    ok = ok && seccomp_rule_add(filter, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0) == 0;
    ok = ok && seccomp_load(filter) == 0;
    seccomp_release(filter);
    return ok;
}

// Landlock, version 1: writing a file is allowed beneath every entry of "/" but /proc.
bool refuseProcWrites() {
    constexpr std::uint64_t writeFile = 1ULL << 1;
    struct RulesetAttr {
        std::uint64_t handledAccessFs;
    } attr{writeFile};
    struct PathBeneathAttr {
        std::uint64_t allowedAccess;
        std::int32_t parentFd;
    } __attribute__((packed));
    const int ruleset = static_cast<int>(syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0));
    if (ruleset < 0)
        return false;
    bool ok = true;
    DIR* root = ::opendir("/");
    while (const dirent* entry = root != nullptr ? ::readdir(root) : nullptr) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == ".." || name == "proc")
            continue;
        const int fd = ::openat(dirfd(root), entry->d_name, O_PATH | O_CLOEXEC);
        if (fd < 0)
            continue;
        const PathBeneathAttr rule{writeFile, fd};
        ok = ok && syscall(SYS_landlock_add_rule, ruleset, 1, &rule, 0) == 0;
        ::close(fd);
    }
    if (root != nullptr)
        ::closedir(root);
    ok = ok && root != nullptr && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         syscall(SYS_landlock_restrict_self, ruleset, 0) == 0;
    ::close(ruleset);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const bool idMaps = argc > 1 && std::string_view(argv[1]) == "--id-maps";
    char** command = argv + (idMaps ? 2 : 1);
    if (*command == nullptr) {
        std::fputs("usage: kyrozand_refuse_user_namespaces [--id-maps] COMMAND [ARGUMENT…]\n", stderr);
        return 64;
    }
    if (idMaps && !refuseProcWrites()) {
        std::fprintf(stderr, "kyrozand_refuse_user_namespaces: no Landlock here: %s\n", std::strerror(errno));
        return 77;
    }
    // Without the privilege to filter, the kernel wants no new privileges first.
    if (!idMaps && !refuseUserNamespaces(false) && !refuseUserNamespaces(true)) {
        std::fprintf(stderr, "kyrozand_refuse_user_namespaces: the filter was refused\n");
        return 70;
    }
    ::execvp(command[0], command);
    std::fprintf(stderr, "kyrozand_refuse_user_namespaces: %s: %s\n", command[0], std::strerror(errno));
    return 127;
}
