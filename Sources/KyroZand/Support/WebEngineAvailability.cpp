/*
 * Decides whether the web engine's sandbox can start, and words the reason and remedy when it
 * cannot. gather() probes the process, /proc, a trial child and the setuid helper; refusal() turns
 * those facts into an answer without touching the system, so it can be fed made-up facts. check()
 * joins the two, remembers a pass for the rest of the process, and lets facts set for testing
 * replace the probing.
 */
#include "Support/WebEngineAvailability.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <csignal>

#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kyrozand {

namespace {

const QString disableVariable = QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX");

std::optional<WebEngineFacts>& factsOverride() {
    static std::optional<WebEngineFacts> facts;
    return facts;
}

// A file that is missing, unreadable or not a number gives none, so callers cannot tell these
// apart. The trim drops the trailing newline: "0\n" gives 0.
std::optional<long> readNumber(const char* path) {
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const long value = file.read(64).trimmed().toLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// As the engine tries it: a child in a new user namespace that ends at once. A raw
// clone without a new stack is a fork that runs nothing but its exit, which is safe in
// a process with threads.
bool childInNewUserNamespace() {
    // SIGCHLD as the exit signal lets the plain waitpid below collect the child.
    const long pid = ::syscall(SYS_clone, CLONE_NEWUSER | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
    if (pid == 0)
        ::_exit(0);
    if (pid < 0)
        return false;
    int status = 0;
    // A signal may interrupt the wait; trying again keeps the child from being left a zombie and
    // its status from being missed.
    while (::waitpid(static_cast<pid_t>(pid), &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool hasNoSandboxSwitch() {
    if (qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS")
            .split(QLatin1Char(' '))
            .contains(QStringLiteral("--no-sandbox")))
        return true;
    return QCoreApplication::instance() != nullptr &&
           QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox"));
}

} // namespace

std::optional<WebEngineAvailability::Refusal> WebEngineAvailability::refusal(const WebEngineFacts& facts) {
    if (facts.sandboxOff)
        return std::nullopt;
    // Starts in lower case because it ends every remedy below, each of which stops at a comma and
    // a space.
    const QString withoutSandbox =
        QStringLiteral("or start KyroZand with %1=1 to show its pages without the sandbox.")
            .arg(disableVariable);
    // The engine refuses root before it looks at anything else.
    if (facts.root)
        return Refusal{QStringLiteral("the web engine's sandbox does not run for the root user."),
                       QStringLiteral("Start KyroZand as your own user, ") + withoutSandbox};
    // The trial's result wins over both kernel settings. Without one, a missing setting counts as
    // 1, that is, allowed: with no unprivilegedClone and maxNamespaces 0, the test is 1 != 0 && 0
    // != 0, so false, and the helper decides.
    const bool namespaces = facts.namespaces.value_or(facts.unprivilegedClone.value_or(1) != 0 &&
                                                      facts.maxNamespaces.value_or(1) != 0);
    if (namespaces || facts.helperUsable)
        return std::nullopt;

    Refusal refusal;
    // An empty optional never equals 0, so a setting that could not be read is not blamed.
    if (facts.unprivilegedClone == 0) {
        refusal.why =
            QStringLiteral("the web engine's sandbox needs user namespaces, which this system does not "
                           "allow (kernel.unprivileged_userns_clone is 0).");
        refusal.fix = QStringLiteral("Allow them with “sysctl kernel.unprivileged_userns_clone=1”, ");
    } else if (facts.maxNamespaces == 0) {
        refusal.why =
            QStringLiteral("the web engine's sandbox needs user namespaces, which this system does not "
                           "allow (user.max_user_namespaces is 0).");
        refusal.fix = QStringLiteral("Allow them with “sysctl user.max_user_namespaces=10000”, ");
    } else {
        refusal.why =
            QStringLiteral("the web engine's sandbox needs user namespaces, which are not available here.");
        refusal.fix = QStringLiteral("Allow them for KyroZand (in a container, in its settings), ");
    }
    // Reached only with helperUsable false, so a path here names a helper that failed the checks.
    if (!facts.helper.isEmpty())
        refusal.fix +=
            QStringLiteral("give the sandbox helper %1 to root with mode 4755, ").arg(facts.helper);
    refusal.fix += withoutSandbox;
    return refusal;
}

WebEngineFacts WebEngineAvailability::gather() {
    WebEngineFacts facts;
    facts.root = ::geteuid() == 0 || ::getuid() == 0;
    // Being set is what counts, so even a value of 0 turns this on.
    facts.sandboxOff =
        qEnvironmentVariableIsSet(disableVariable.toLatin1().constData()) || hasNoSandboxSwitch();
    facts.unprivilegedClone = readNumber("/proc/sys/kernel/unprivileged_userns_clone");
    facts.maxNamespaces = readNumber("/proc/sys/user/max_user_namespaces");
    // refusal() settles both of these cases before it reads namespaces, so the child would be
    // wasted.
    if (!facts.root && !facts.sandboxOff)
        facts.namespaces = childInNewUserNamespace();

    // Where the engine looks for its helper: beside the program, else (for a program
    // the user owns) where CHROME_DEVEL_SANDBOX says.
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    QString helper = QFileInfo(program).absolutePath() + QStringLiteral("/chrome-sandbox");
    struct stat self {};
    // A file beside the program is used even if its owner or mode is wrong; the variable is read
    // only when no such file exists.
    if (!QFileInfo::exists(helper)) {
        helper.clear();
        if (::stat("/proc/self/exe", &self) == 0 && self.st_uid == ::getuid())
            helper = qEnvironmentVariable("CHROME_DEVEL_SANDBOX");
    }
    if (!helper.isEmpty()) {
        facts.helper = helper;
        struct stat st {};
        const QByteArray path = QFile::encodeName(helper);
        // Mode 4755 passes both bit tests; 0755 lacks the setuid bit and fails.
        facts.helperUsable = ::stat(path.constData(), &st) == 0 && st.st_uid == 0 &&
                             (st.st_mode & S_ISUID) != 0 && (st.st_mode & S_IXOTH) != 0 &&
                             ::access(path.constData(), X_OK) == 0;
    }
    return facts;
}

std::optional<WebEngineAvailability::Refusal> WebEngineAvailability::check() {
    // Once a view was made the engine runs, whatever changes later.
    static bool started = false;
    // Facts set for testing bypass the remembered pass. Refusals are not remembered, so each later
    // call gathers again and can pass once the system is changed.
    if (started && !factsOverride())
        return std::nullopt;
    const auto refused = refusal(factsOverride() ? *factsOverride() : gather());
    if (!refused) {
        // A pass on test facts leaves this false, so the next call without them probes the real
        // system.
        started = !factsOverride();
        return std::nullopt;
    }
    static bool logged = false;
    if (!logged) {
        logged = true;
        qWarning().noquote()
            << QStringLiteral("KyroZand: web pages cannot open: %1 %2").arg(refused->why, refused->fix);
    }
    return refused;
}

QString WebEngineAvailability::sentence(const QString& what, const Refusal& refusal) {
    return what + QStringLiteral(" cannot open: ") + refusal.why + QLatin1Char(' ') + refusal.fix;
}

void WebEngineAvailability::setFactsForTesting(std::optional<WebEngineFacts> facts) {
    factsOverride() = std::move(facts);
}

} // namespace kyrozand
