#pragma once

// The application behind a player's desktop-entry id: the name and icon of
// "<id>.desktop" in the XDG applications folders, looked up once per id.

#include <QIcon>
#include <QString>

#include <optional>

namespace kyrozand::MediaAppDirectory {

struct Entry {
    QString name;
    QIcon icon;
};

// Whether the id may name a file at all: not empty, not "." or "..", no "/" and no line
// terminator.
[[nodiscard]] bool isUsableIdentifier(const QString& identifier);
// Main thread only. Nothing for an unusable id or when no readable entry has a name.
[[nodiscard]] std::optional<Entry> lookup(const QString& identifier);
// Forgets what was looked up (the folders changed, in tests).
void clearCache();

} // namespace kyrozand::MediaAppDirectory
