/*
 * Maps the panel's tabs to their raw text and symbols and back, and picks those that get a header
 * button. The raw text serves as stored value, search key and button title alike, so changing one
 * string in rawValue changes all three.
 */
#include "Panel/NotchTab.h"

namespace kyrozand {

QString rawValue(NotchTab tab) {
    switch (tab) {
    case NotchTab::home:
        return QStringLiteral("Zand");
    case NotchTab::shelf:
        return QStringLiteral("Tray");
    case NotchTab::tools:
        return QStringLiteral("Automations");
    case NotchTab::modules:
        return QStringLiteral("Modules");
    }
    // Reached only by a value outside the enum; with no default case, a compiler can warn about a
    // tab left out.
    return {};
}

// Searches through rawValue, so the two directions cannot drift apart.
std::optional<NotchTab> notchTab(QStringView raw) {
    for (NotchTab tab : allNotchTabs()) {
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

// Built once on first use; the reference stays valid until the program ends.
const QList<NotchTab>& allNotchTabs() {
    static const QList<NotchTab> tabs{NotchTab::home, NotchTab::shelf, NotchTab::tools, NotchTab::modules};
    return tabs;
}

QString headerSymbol(NotchTab tab) {
    switch (tab) {
    case NotchTab::home:
        return QStringLiteral("square.grid.2x2");
    case NotchTab::shelf:
        return QStringLiteral("tray");
    case NotchTab::tools:
        return QStringLiteral("slider.horizontal.3");
    case NotchTab::modules:
        return QStringLiteral("puzzlepiece.extension");
    }
    return {};
}

QList<NotchTab> headerTabs(const QString& visibleTabsText) {
    QList<NotchTab> tabs;
    for (NotchTab tab : allNotchTabs()) {
        switch (tab) {
        case NotchTab::home:
            tabs.append(tab);
            break;
        case NotchTab::modules:
            break;
        case NotchTab::shelf:
        case NotchTab::tools:
            if (visibleTabsText.contains(rawValue(tab), Qt::CaseSensitive))
                tabs.append(tab);
            break;
        }
    }
    return tabs;
}

} // namespace kyrozand
