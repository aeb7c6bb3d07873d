#pragma once

// The tabs of an open panel. Everywhere outside this file a tab travels as its raw
// text, because the stored last tab and the panel's `tab` may hold any text (older
// values such as "Tools" and "Google" included).

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace kyrozand {

enum class NotchTab { home, shelf, tools, modules };

// "Zand", "Tray", "Automations", "Modules".
[[nodiscard]] QString rawValue(NotchTab tab);
// Exact, case-sensitive match of the four raw values; any other text is no tab.
[[nodiscard]] std::optional<NotchTab> notchTab(QStringView raw);
// Every case, in header order.
[[nodiscard]] const QList<NotchTab>& allNotchTabs();
// The symbol name shown beside the tab's title in the header.
[[nodiscard]] QString headerSymbol(NotchTab tab);

// The tabs that get a header button. "Zand" always, "Modules" never; "Tray" and
// "Automations" when the visible-tab text contains their raw value anywhere. The text
// is searched as it is stored (no splitting at commas, no trimming, case-sensitive),
// so a "Tray" inside a longer word still counts.
[[nodiscard]] QList<NotchTab> headerTabs(const QString& visibleTabsText);

} // namespace kyrozand
