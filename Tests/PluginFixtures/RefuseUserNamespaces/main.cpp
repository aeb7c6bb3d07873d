// kyrozand_refuse_user_namespaces COMMAND [ARGUMENT…]: runs COMMAND where the kernel
// refuses every new user namespace with EPERM, as Debian's
// kernel.unprivileged_userns_clone=0 refuses them to an unprivileged user, and as a
// security module may: what a plugin host does there is what the tests run under it
// see. The refusal is a seccomp filter, so it holds for every process COMMAND starts,
// and nothing else of the machine changes.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include <sched.h>
#include <seccomp.h>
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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs("usage: kyrozand_refuse_user_namespaces COMMAND [ARGUMENT…]\n", stderr);
        return 64;
    }
    // Without the privilege to filter, the kernel wants no new privileges first.
    if (!refuseUserNamespaces(false) && !refuseUserNamespaces(true)) {
        std::fprintf(stderr, "kyrozand_refuse_user_namespaces: the filter was refused\n");
        return 70;
    }
    ::execvp(argv[1], argv + 1);
    std::fprintf(stderr, "kyrozand_refuse_user_namespaces: %s: %s\n", argv[1], std::strerror(errno));
    return 127;
}
