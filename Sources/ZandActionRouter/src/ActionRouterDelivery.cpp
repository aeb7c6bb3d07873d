// A message on its way out, as a record or as the envelope line a host writes.
//
// The line is put together by hand from pieces the writer would make, so that a
// catalog entry is encoded once per registration and not once per receiver. The
// library's objects keep their keys in ascending order, and the envelope's keys run
// "apiVersion", "bus", "pluginID", "sequence", "session", "type": the bus object
// comes second, between a fixed head and a tail that depends on the receiver only.

#include "EnvelopeLine.h"
#include "zand/ActionRouter.h"
#include "zand/PluginLines.h"

namespace zand {

namespace envelope {

std::shared_ptr<const std::string> tailFor(const std::string& participant, const Uuid& session) {
    std::string tail = ",\"pluginID\":";
    tail += json::write(json::Value(participant));
    tail += ",\"sequence\":0,\"session\":\"";
    tail += session.text();
    tail += "\",\"type\":\"bus\"}\n";
    return std::make_shared<const std::string>(std::move(tail));
}

std::optional<std::string> assemble(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto piece : pieces)
        size += piece.size();
    // The line feed does not count towards the limit.
    if (size == 0 || size - 1 > PluginLines::maximumBytes)
        return std::nullopt;
    std::string line;
    line.reserve(size);
    for (auto piece : pieces)
        line += piece;
    return line;
}

} // namespace envelope

namespace {

void appendText(std::string& out, const std::string& text) {
    out += json::write(json::Value(text));
}

// The bus object of the two messages of every run, the provider's "execute" and the
// caller's "update", written without building a document for the outer objects:
// only the payload goes through the document writer. Any other shape, nothing.
std::optional<std::string> runMessageBytes(const PluginBusMessage& m) {
    using Operation = PluginBusMessage::Operation;
    const bool isUpdate = m.operation == Operation::update && m.update && !m.values;
    const bool isExecute = m.operation == Operation::execute && m.values && !m.update;
    if ((!isUpdate && !isExecute) || !m.address || m.registration || m.catalog || m.lifetime || m.error ||
        m.complete)
        return std::nullopt;
    std::string out = "{\"address\":{\"name\":";
    appendText(out, m.address->name);
    out += ",\"plugin\":";
    appendText(out, m.address->plugin);
    out += isUpdate ? "},\"operation\":\"update\",\"requestID\":\""
                    : "},\"operation\":\"execute\",\"requestID\":\"";
    out += m.requestID.text();
    out += isUpdate ? "\",\"update\":" : "\",\"values\":";
    out += isUpdate ? json::write(m.update->toJson()) : json::write(json::encode(*m.values));
    out += '}';
    return out;
}

} // namespace

ActionRouter::Delivery::Delivery(const PluginBusMessage& message,
                                 std::shared_ptr<const std::string> envelopeTail)
    : ready_(&message), envelopeTail_(std::move(envelopeTail)) {}

ActionRouter::Delivery::Delivery(const EntryLine& pieces, const PluginCatalogEntry& entry,
                                 const std::string* entryBytes)
    : pieces_(&pieces), entry_(&entry), entryBytes_(entryBytes) {}

const PluginBusMessage& ActionRouter::Delivery::message() const {
    if (ready_ != nullptr)
        return *ready_;
    if (!made_)
        made_.emplace(PluginBusMessage::Operation::catalog, pieces_->request, std::nullopt, std::nullopt,
                      std::vector<PluginCatalogEntry>{*entry_});
    return *made_;
}

const std::optional<std::string>& ActionRouter::Delivery::line() const {
    if (line_)
        return *line_;
    std::optional<std::string> made;
    if (pieces_ != nullptr) {
        if (entryBytes_ != nullptr && pieces_->tail)
            made = envelope::assemble({envelope::catalogHead, *entryBytes_, *pieces_->tail});
    } else if (envelopeTail_) {
        try {
            std::optional<std::string> bus = runMessageBytes(*ready_);
            if (!bus)
                bus = json::write(ready_->toJson());
            made = envelope::assemble({envelope::head, *bus, *envelopeTail_});
        } catch (const json::EncodeError&) {
        }
    }
    line_.emplace(std::move(made));
    return *line_;
}

} // namespace zand
