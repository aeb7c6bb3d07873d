// Which settings program opens a page, by desktop and by what is installed.

#include <gtest/gtest.h>

#include "Support/DesktopSettings.h"

namespace kyrozand {
namespace {

using Page = DesktopSettings::Page;
using Command = DesktopSettings::Command;

// The desktop name is a colon-separated list, and an entry that isn't recognized is passed over:
// "X-Cinnamon:KDE" is served as KDE. The program must belong to the desktop, so GNOME with only
// "systemsettings" installed gets none rather than another desktop's program.
TEST(DesktopSettings, ChoosesTheDesktopsOwnSettingsProgramOrNone) {
    // Builds the lookup that stands in for searching the real system. The list is captured by
    // value, since the returned function outlives the parameter.
    const auto installed = [](QStringList programs) {
        return [programs](const QString& program) { return programs.contains(program); };
    };
    // With both programs present, only the desktop name can decide between them.
    const QStringList both{QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings")};
    const struct {
        const char* desktop;
        Page page;
        QStringList programs;
        std::optional<Command> expected;
    } cases[] = {
        {"GNOME", Page::bluetooth, both, Command{"gnome-control-center", {"bluetooth"}}},
        {"ubuntu:GNOME", Page::notifications, both, Command{"gnome-control-center", {"notifications"}}},
        {"KDE", Page::bluetooth, both, Command{"systemsettings", {"kcm_bluetooth"}}},
        {"KDE", Page::notifications, both, Command{"systemsettings", {"kcm_notifications"}}},
        {"GNOME", Page::bluetooth, {"systemsettings"}, std::nullopt},
        {"XFCE", Page::bluetooth, both, std::nullopt},
        {"", Page::bluetooth, both, std::nullopt},
        {"X-Cinnamon:KDE", Page::bluetooth, both, Command{"systemsettings", {"kcm_bluetooth"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop);
        EXPECT_EQ(DesktopSettings::command(c.page, QString::fromLatin1(c.desktop), installed(c.programs)),
                  c.expected);
    }
}

} // namespace
} // namespace kyrozand
