#pragma once

#include <QString>

#include <limits>

#include "zand/Json.h"

namespace kyrozand {

// One note: its whole text and when it was made and last changed. A list names a note
// by `id`; two notes are equal only when every field is.
struct NotesItem {
    zand::Uuid id;
    QString text;
    zand::Date createdAt;
    zand::Date updatedAt;

    // The title line the list shows: the first line that holds more than spaces and
    // tabs, trimmed of those at both ends, or "New Note" when there is none. At most
    // `longest` characters of it: a line of megabytes is not read whole for a title.
    [[nodiscard]] QString firstLinePreview(qsizetype longest = std::numeric_limits<qsizetype>::max()) const;

    // The note object of the notes file: ISO-8601 dates, the id in upper case.
    [[nodiscard]] static NotesItem fromJson(const zand::json::Value& value);
    [[nodiscard]] zand::json::Value toJson() const;

    friend bool operator==(const NotesItem&, const NotesItem&) = default;
};

} // namespace kyrozand
