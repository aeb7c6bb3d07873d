#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

#include "Features/Notes/NotesItem.h"

namespace kyrozand {

// The three orders in which the note list is shown, stored by their raw texts under
// "notes.sortOrder". Every order is stable: notes that neither precedes keep the order
// they are given in, which for the list is the store's order.
enum class NotesSortOrder { recentlyEdited, recentlyCreated, alphabetical };

namespace notesSortOrder {

// In the order the settings pane offers them.
[[nodiscard]] const std::array<NotesSortOrder, 3>& all();
[[nodiscard]] QString rawValue(NotesSortOrder order);
// "Recently Edited", "Recently Created", "Title (A–Z)".
[[nodiscard]] QString label(NotesSortOrder order);
// None for a text that is not one of the three raw values.
[[nodiscard]] std::optional<NotesSortOrder> fromRawValue(const QString& raw);
// The order a stored text stands for: an unknown text counts as recentlyEdited.
[[nodiscard]] NotesSortOrder fromStored(const QString& raw);

// A sorted copy. recentlyEdited and recentlyCreated put the later date first;
// alphabetical compares titles in the user's language, ignoring case but not accents.
[[nodiscard]] QList<NotesItem> sorted(const QList<NotesItem>& notes, NotesSortOrder order);

} // namespace notesSortOrder

} // namespace kyrozand
