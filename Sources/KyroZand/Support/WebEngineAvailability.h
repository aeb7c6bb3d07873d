#pragma once

// Whether the web engine can start here, asked before the first web view is made. The
// engine runs its pages in a sandbox; where that sandbox cannot start (as root without
// the engine's own opt-out, or without user namespaces and without its setuid helper)
// the engine ends the whole process the moment the first view is made. So the views
// ask first and, where it cannot start, say why and how to fix it instead. KyroZand
// never turns the sandbox off by itself.

#include <QString>

#include <optional>

namespace kyrozand {

// What the engine's sandbox needs, as found on this system.
struct WebEngineFacts {
    // The effective user is root.
    bool root = false;
    // The sandbox is off by the user's choice: QTWEBENGINE_DISABLE_SANDBOX is set, or
    // "--no-sandbox" is among the engine's switches.
    bool sandboxOff = false;
    // A child could be made in a new user namespace; none when that was not tried.
    std::optional<bool> namespaces;
    // /proc/sys/kernel/unprivileged_userns_clone (only some kernels have it).
    std::optional<long> unprivilegedClone;
    // /proc/sys/user/max_user_namespaces.
    std::optional<long> maxNamespaces;
    // The engine's setuid helper "chrome-sandbox" where the engine looks for it; empty
    // when there is none.
    QString helper;
    // The helper is owned by root, setuid and executable by everyone.
    bool helperUsable = false;
};

class WebEngineAvailability {
public:
    // Why the engine cannot start and how to fix it; none when it can start.
    struct Refusal {
        QString why;
        QString fix;
    };

    [[nodiscard]] static std::optional<Refusal> refusal(const WebEngineFacts& facts);

    // The facts of this process and system.
    [[nodiscard]] static WebEngineFacts gather();

    // Asked by each view before it makes a web view: none when the engine can start
    // (or already started). A refusal is logged once.
    [[nodiscard]] static std::optional<Refusal> check();

    // The sentence a view shows in its place, e.g. "The workflow editor cannot open: …".
    [[nodiscard]] static QString sentence(const QString& what, const Refusal& refusal);

    // Tests give their own facts; none goes back to this system's.
    static void setFactsForTesting(std::optional<WebEngineFacts> facts);
};

} // namespace kyrozand
