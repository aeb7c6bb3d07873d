#include "Support/Migrations.h"

#include <QStringList>

#include "Support/UserDefaults.h"

namespace kyrozand::Migrations {

namespace {

const QString kVisibleTabs = QStringLiteral("layout.visibleTabs");
const QString kDefaultTab = QStringLiteral("layout.defaultTab");

bool hasRun(const UserDefaults& defaults, const QString& flag) {
    return defaults.boolean(flag).value_or(false);
}

// Adds a tab to the stored list unless a piece already names it exactly. Empty pieces
// are dropped; pieces are not trimmed. The list is written back in every case.
void appendTab(UserDefaults& defaults, const QString& fallbackList, const QString& tab) {
    QStringList pieces =
        defaults.text(kVisibleTabs).value_or(fallbackList).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (!pieces.contains(tab))
        pieces.append(tab);
    defaults.setText(kVisibleTabs, pieces.join(QLatin1Char(',')));
}

} // namespace

void run(UserDefaults& defaults, const std::function<void(const QString& scratchText)>& importNote) {
    if (!hasRun(defaults, kNotesFlag)) {
        // Only the empty text is skipped; a note of spaces is still the user's note.
        const auto scratch = defaults.text(kScratchNote);
        if (scratch && !scratch->isEmpty() && importNote)
            importNote(*scratch);
        defaults.setBoolean(kNotesFlag, true);
    }
    if (!hasRun(defaults, kGoogleTabFlag)) {
        appendTab(defaults, QStringLiteral("Zand,Tray,Tools"), QStringLiteral("Google"));
        defaults.setBoolean(kGoogleTabFlag, true);
    }
    if (!hasRun(defaults, kModulesTabFlag)) {
        appendTab(defaults, QStringLiteral("Zand,Tray,Google,Tools"), QStringLiteral("Modules"));
        defaults.setBoolean(kModulesTabFlag, true);
    }
    if (!hasRun(defaults, kAutomationsFlag)) {
        // A plain replacement over the whole text, not over its pieces.
        QString tabs = defaults.text(kVisibleTabs).value_or(QStringLiteral("Zand,Tray,Tools,Modules"));
        tabs.replace(QStringLiteral("Tools"), QStringLiteral("Automations"));
        defaults.setText(kVisibleTabs, tabs);
        if (defaults.text(kDefaultTab) == QStringLiteral("Tools"))
            defaults.setText(kDefaultTab, QStringLiteral("Automations"));
        defaults.setBoolean(kAutomationsFlag, true);
    }
}

} // namespace kyrozand::Migrations
