#pragma once

// The stored text of the tabs an open panel offers: raw tab values joined with ",".
// Entries that are no tab (older names such as "Google") are kept, trimmed, in place.

#include <QString>
#include <QStringList>

namespace kyrozand::VisibleTabs {

// The entries of the text: split at commas, each trimmed of spaces and tabs (not of
// line breaks), empty ones dropped.
[[nodiscard]] QStringList parse(const QString& text);
// Whether an entry equals `raw` exactly (case-sensitive).
[[nodiscard]] bool contains(const QString& text, const QString& raw);
// The text with `raw` appended at the end (unless present) or with every entry equal
// to it removed, joined with "," and no blanks.
[[nodiscard]] QString withTab(const QString& text, const QString& raw, bool visible);

} // namespace kyrozand::VisibleTabs
