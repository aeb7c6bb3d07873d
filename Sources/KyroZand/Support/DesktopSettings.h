#pragma once

// Opens a page of the desktop's own settings program, where the running desktop has
// one we know: GNOME's control centre or KDE's system settings. Elsewhere there is no
// page to open, and the buttons that would open one are hidden.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace kyrozand {

class DesktopSettings final {
public:
    enum class Page { bluetooth, notifications };

    // The program and its arguments that open `page`, for a desktop named by
    // `currentDesktop` (XDG_CURRENT_DESKTOP: names separated by colons); `isInstalled`
    // tells whether a program is found on the PATH. None when no known program fits.
    struct Command {
        QString program;
        QStringList arguments;
        friend bool operator==(const Command&, const Command&) = default;
    };
    [[nodiscard]] static std::optional<Command>
    command(Page page, const QString& currentDesktop, const std::function<bool(const QString&)>& isInstalled);
    // The command for this session's desktop and PATH.
    [[nodiscard]] static std::optional<Command> command(Page page);

    // Whether this session can open `page` (a button for it is shown).
    [[nodiscard]] static bool canOpen(Page page) { return command(page).has_value(); }
    // Starts the settings program detached, argv only. Returns whether it started.
    static bool open(Page page);
};

} // namespace kyrozand
