/*
 * Converts the plugin bus message to and from JSON. One record shape serves all operations: the
 * operation and the request id are required, and the remaining fields are optional payload.
 * Decoding does not check that the payload present suits the operation, so code that handles a
 * message must test the fields it needs.
 */
#include "zand/PluginBusMessage.h"

#include <array>

namespace zand {

namespace {

using Operation = PluginBusMessage::Operation;

// Shared by rawValue, operationFromRawValue and the codec. The trailing underscore in register_
// avoids the C++ keyword and does not appear in the JSON name. A new operation needs a row here
// and a larger array size.
constexpr std::array<std::pair<Operation, const char*>, 12> kOperationNames{{
    {Operation::register_, "register"},
    {Operation::discover, "discover"},
    {Operation::catalog, "catalog"},
    {Operation::invoke, "invoke"},
    {Operation::execute, "execute"},
    {Operation::cancel, "cancel"},
    {Operation::update, "update"},
    {Operation::subscribe, "subscribe"},
    {Operation::unsubscribe, "unsubscribe"},
    {Operation::publish, "publish"},
    {Operation::event, "event"},
    {Operation::failure, "failure"},
}};

} // namespace

const char* rawValue(PluginBusMessage::Operation operation) {
    return json::enumName(operation, kOperationNames);
}

// Matching is exact and case-sensitive; an unknown name gives nullopt, leaving the caller to
// decide what to do.
std::optional<PluginBusMessage::Operation> PluginBusMessage::operationFromRawValue(std::string_view text) {
    for (const auto& [op, name] : kOperationNames)
        if (text == name)
            return op;
    return std::nullopt;
}

PluginBusMessage PluginBusMessage::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginBusMessage m;
    m.operation = r.required<Operation>("operation");
    m.requestID = r.required<Uuid>("requestID");
    m.address = r.optional<PluginActionAddress>("address");
    m.registration = r.optional<PluginRegistration>("registration");
    m.catalog = r.optional<std::vector<PluginCatalogEntry>>("catalog");
    m.values = r.optional<PluginValues>("values");
    m.update = r.optional<PluginRunUpdate>("update");
    m.lifetime = r.optional<double>("lifetime");
    m.error = r.optional<std::string>("error");
    m.complete = r.optional<bool>("complete");
    return m;
}

json::Value PluginBusMessage::toJson() const {
    json::Value o = json::object();
    o["operation"] = rawValue(operation);
    o["requestID"] = requestID.text();
    json::setOptional(o, "address", address);
    json::setOptional(o, "registration", registration);
    json::setOptional(o, "catalog", catalog);
    json::setOptional(o, "values", values);
    json::setOptional(o, "update", update);
    json::setOptional(o, "lifetime", lifetime);
    json::setOptional(o, "error", error);
    json::setOptional(o, "complete", complete);
    return o;
}

namespace json {

// Uses the table that toJson writes from, so each written name reads back as the same operation.
PluginBusMessage::Operation Codec<PluginBusMessage::Operation>::decode(const Value& v) {
    return decodeEnum(v, kOperationNames);
}

} // namespace json
} // namespace zand
