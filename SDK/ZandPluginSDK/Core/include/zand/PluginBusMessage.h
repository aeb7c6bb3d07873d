#pragma once

// One message of the action bus. The record carries any combination of fields: the
// router decides what each operation needs and answers a refused message with a
// "failure", and the payloads validate themselves. An invoke's requestID becomes the
// run's identifier, and every later message about that run carries it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginRun.h"
#include "zand/PluginValue.h"

namespace zand {

// JSON `operation` is spelled as the enumerators, "register" for `register_`.
struct PluginBusMessage {
    // Participants send register, discover, invoke, cancel, update, subscribe,
    // unsubscribe and publish; catalog, execute, event and failure come from the router.
    enum class Operation {
        register_, // "register"
        discover,
        catalog,
        invoke,
        execute,
        cancel,
        update,
        subscribe,
        unsubscribe,
        publish,
        event,
        failure,
    };

    Operation operation = Operation::discover;
    Uuid requestID;
    std::optional<PluginActionAddress> address;
    std::optional<PluginRegistration> registration;
    std::optional<std::vector<PluginCatalogEntry>> catalog;
    std::optional<PluginValues> values;
    std::optional<PluginRunUpdate> update;
    std::optional<double> lifetime; // seconds a published state value stays retained
    std::optional<std::string> error;
    std::optional<bool> complete;

    PluginBusMessage() = default;
    // Stores everything unchanged; checks nothing.
    PluginBusMessage(Operation operation, Uuid requestID,
                     std::optional<PluginActionAddress> address = std::nullopt,
                     std::optional<PluginRegistration> registration = std::nullopt,
                     std::optional<std::vector<PluginCatalogEntry>> catalog = std::nullopt,
                     std::optional<PluginValues> values = std::nullopt,
                     std::optional<PluginRunUpdate> update = std::nullopt,
                     std::optional<double> lifetime = std::nullopt,
                     std::optional<std::string> error = std::nullopt,
                     std::optional<bool> complete = std::nullopt)
        : operation(operation), requestID(requestID), address(std::move(address)),
          registration(std::move(registration)), catalog(std::move(catalog)), values(std::move(values)),
          update(std::move(update)), lifetime(lifetime), error(std::move(error)), complete(complete) {}

    // The operation whose text is exactly `text` (case-sensitive), else nothing.
    [[nodiscard]] static std::optional<Operation> operationFromRawValue(std::string_view text);

    friend bool operator==(const PluginBusMessage&, const PluginBusMessage&) = default;

    static PluginBusMessage fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

[[nodiscard]] const char* rawValue(PluginBusMessage::Operation operation);

namespace json {

template <> struct Codec<PluginBusMessage::Operation> {
    static PluginBusMessage::Operation decode(const Value& v);
    static Value encode(PluginBusMessage::Operation o) { return rawValue(o); }
};

} // namespace json
} // namespace zand
