#pragma once

// One to-do as the list and "todos.json" keep it. Dates are whole seconds once they
// have been through the file, since the file writes ISO-8601 text without fractions.

#include <QString>

#include <optional>

#include "zand/Json.h"

namespace kyrozand {

struct TodoItem {
    zand::Uuid id;
    QString title;
    bool done = false;
    bool favorite = false;
    zand::Date createdAt;
    std::optional<zand::Date> completedAt;

    // The file's item object: every key but "completedAt" is required, "completedAt"
    // may be missing or null, other keys are ignored. Dates are ISO-8601 text in UTC
    // with whole seconds and "Z"; anything else fails.
    [[nodiscard]] static TodoItem fromJson(const zand::json::Value& value);
    [[nodiscard]] zand::json::Value toJson() const;

    friend bool operator==(const TodoItem&, const TodoItem&) = default;
};

} // namespace kyrozand
