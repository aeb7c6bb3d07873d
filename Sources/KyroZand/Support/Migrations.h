#pragma once

// The one-time rewrites of stored settings that run at every launch before any service
// starts. Each runs only while its flag reads false, reads what the one before it wrote,
// and sets its flag at its end, also when it changed nothing.

#include <functional>

#include <QString>

namespace kyrozand {

class UserDefaults;

namespace Migrations {

inline const QString kNotesFlag = QStringLiteral("migration.notes.v3");
inline const QString kGoogleTabFlag = QStringLiteral("migration.googleTab.v4");
inline const QString kModulesTabFlag = QStringLiteral("migration.modulesTab.v6");
inline const QString kAutomationsFlag = QStringLiteral("migration.automations.v17");
inline const QString kScratchNote = QStringLiteral("scratchNote");

// Runs the four migrations in order. `importNote` receives the single note of earlier
// versions when there is a non-empty one; the caller puts it at the front of the notes.
void run(UserDefaults& defaults, const std::function<void(const QString& scratchText)>& importNote);

} // namespace Migrations

} // namespace kyrozand
