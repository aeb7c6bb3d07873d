/*
 * Converts one to-do to and from its JSON object. Reading is strict: a missing required key or a
 * date text that does not parse throws, so no half-filled item is returned. Both dates go through
 * decodeDate() inside withinKey(), which is given the key's name.
 */
#include "Features/Todos/TodoItem.h"

namespace kyrozand {

namespace {

zand::Date decodeDate(const zand::json::Value& value) {
    const std::string text = zand::json::decode<std::string>(value);
    const std::optional<zand::Date> date = zand::Date::fromIso8601(text);
    if (!date)
        throw zand::json::DecodeError("The data couldn’t be read because “" + text +
                                      "” is not a valid ISO-8601 date.");
    return *date;
}

} // namespace

TodoItem TodoItem::fromJson(const zand::json::Value& value) {
    const zand::json::ObjectReader reader(value);
    TodoItem item;
    item.id = reader.required<zand::Uuid>("id");
    item.title = QString::fromStdString(reader.required<std::string>("title"));
    item.done = reader.required<bool>("done");
    item.favorite = reader.required<bool>("favorite");
    // Looked up by hand because the text still has to pass decodeDate(). Unlike "completedAt"
    // below, a null is not skipped here.
    const zand::json::Value* created = reader.find("createdAt");
    if (created == nullptr)
        zand::json::throwMissingKey("createdAt");
    item.createdAt = zand::json::withinKey("createdAt", [&] { return decodeDate(*created); });
    const zand::json::Value* completed = reader.find("completedAt");
    if (completed != nullptr && !completed->is_null())
        item.completedAt = zand::json::withinKey("completedAt", [&] { return decodeDate(*completed); });
    return item;
}

zand::json::Value TodoItem::toJson() const {
    zand::json::Value object = zand::json::object();
    // An open date leaves the key out instead of writing null; fromJson() reads both forms as no
    // date.
    if (completedAt)
        object["completedAt"] = completedAt->iso8601();
    object["createdAt"] = createdAt.iso8601();
    object["done"] = done;
    object["favorite"] = favorite;
    object["id"] = id.text();
    object["title"] = title.toStdString();
    return object;
}

} // namespace kyrozand
