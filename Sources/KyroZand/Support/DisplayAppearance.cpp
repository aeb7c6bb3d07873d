/*
 * Turns one display's saved name and appearance into a JSON object and back, under the same two
 * keys both ways, with the name carried as UTF-8.
 */
#include "Support/DisplayAppearance.h"

namespace kyrozand {

namespace json = zand::json;

DisplayAppearance DisplayAppearance::fromJson(const json::Value& value) {
    const json::ObjectReader r(value);
    DisplayAppearance d;
    d.name = QString::fromStdString(r.required<std::string>("name"));
    d.appearance = r.required<ZandAppearance>("appearance");
    return d;
}

json::Value DisplayAppearance::toJson() const {
    json::Value v = json::object();
    v["name"] = name.toStdString();
    v["appearance"] = appearance.toJson();
    return v;
}

} // namespace kyrozand
