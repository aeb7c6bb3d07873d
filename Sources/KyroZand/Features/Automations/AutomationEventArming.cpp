// Event workflows: arming, the channel subscriptions that follow the armed set, the
// re-check that drops workflows whose channel or permission changed, and the start of a
// run by a channel event. Arming lives in memory only.

#include "Features/Automations/AutomationStore.h"

#include <algorithm>

#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace {

using Operation = zand::PluginBusMessage::Operation;

// Returns the first event node in document order, or null. Its channel is the one that gets
// subscribed for the workflow. The pointer refers into the document and is valid only while that
// stays unchanged.
const zand::WorkflowNode* firstEventNode(const zand::WorkflowDocument& document) {
    for (const auto& node : document.nodes)
        if (node.data.kind == zand::WorkflowNode::Kind::event)
            return &node;
    return nullptr;
}

// The catalog row an event node stands for: its address and its recorded channel.
zand::PluginCatalogEntry eventEntry(const zand::WorkflowNode& node) {
    // The node must have an address; callers test for it first.
    return zand::PluginCatalogEntry(*node.data.address, std::nullopt, node.data.channel);
}

bool contains(const std::vector<zand::PluginActionAddress>& list, const zand::PluginActionAddress& address) {
    return std::find(list.begin(), list.end(), address) != list.end();
}

} // namespace

// Each check throws before the armed set is touched, so a refusal leaves it as it was. The signal
// is sent only when the set really changes.
void AutomationStore::setArmed(const zand::WorkflowDocument& document, bool enabled) {
    if (!enabled) {
        if (armed_.erase(document.id) > 0) {
            refreshSubscriptions();
            Q_EMIT changed();
        }
        return;
    }
    // A workflow that is already armed takes no new place, so the limit does not apply to it.
    if (!armed_.contains(document.id) && armed_.size() >= maximumArmed)
        throw zand::ModuleProblem(tooManyArmed);
    const auto entries = catalog();
    document.validate(entries);
    const zand::WorkflowNode* start = firstEventNode(document);
    // The address is tested before eventEntry() dereferences it, so the order of these conditions
    // matters.
    if (start == nullptr || !start->data.address || router_ == nullptr ||
        !router_->allowed(automationsID, eventEntry(*start)))
        throw zand::ModuleProblem(chooseEvent);
    // A channel may start only one armed workflow, because eventArrived() stops at its first match
    // and a second one would never run.
    for (const auto& other : documents_) {
        if (other.id == document.id || !armed_.contains(other.id))
            continue;
        for (const auto& node : other.nodes)
            if (node.data.kind == zand::WorkflowNode::Kind::event && node.data.address &&
                *node.data.address == *start->data.address)
                throw zand::ModuleProblem(channelTaken);
    }
    // Once this many events were seen, eventArrived() ignores further ones, so arming would have
    // no effect.
    if (events_.size() >= maximumEvents)
        throw zand::ModuleProblem(eventLimit);
    if (armed_.insert(document.id).second) {
        refreshSubscriptions();
        Q_EMIT changed();
    }
}

// Derives the channels from the armed set and sends only the difference. If the old list is A and
// B and the new one B and C, A is unsubscribed, C is subscribed and B is left alone.
void AutomationStore::refreshSubscriptions() {
    std::vector<zand::PluginActionAddress> wanted;
    for (const auto& document : documents_) {
        if (!armed_.contains(document.id))
            continue;
        const zand::WorkflowNode* start = firstEventNode(document);
        if (start != nullptr && start->data.address && !contains(wanted, *start->data.address))
            wanted.push_back(*start->data.address);
    }
    // Recorded before sending: a subscription may deliver a retained state at once, and
    // the event start only listens to channels already in `subscriptions`.
    const auto previous = std::exchange(subscriptions_, wanted);
    // The list is already updated at this point; without a router just the messages are left out.
    if (router_ == nullptr)
        return;
    for (const auto& address : previous)
        if (!contains(wanted, address))
            send(automationsID,
                 zand::PluginBusMessage(Operation::unsubscribe, zand::Uuid::random(), address));
    for (const auto& address : wanted)
        if (!contains(previous, address))
            send(automationsID, zand::PluginBusMessage(Operation::subscribe, zand::Uuid::random(), address));
}

// Builds the set of workflows that may stay armed from scratch, which also drops ids that no
// longer belong to a library document.
void AutomationStore::recheckArmed() {
    if (armed_.empty())
        return;
    const auto entries = catalog();
    std::set<zand::Uuid> staying;
    for (const auto& document : documents_) {
        if (!armed_.contains(document.id))
            continue;
        const zand::WorkflowNode* start = firstEventNode(document);
        if (start == nullptr || !start->data.address)
            continue;
        const auto entry = eventEntry(*start);
        // The whole entry is compared, recorded channel included, so a channel that changed its
        // description under the same address no longer counts.
        if (std::find(entries.begin(), entries.end(), entry) != entries.end() && router_ != nullptr &&
            router_->allowed(automationsID, entry))
            staying.insert(document.id);
    }
    // Catalogues can arrive often; without a change there is nothing to send or report.
    if (staying == armed_)
        return;
    // Replaced before refreshSubscriptions(), which reads it. setMessage() then emits the changed
    // signal for both.
    armed_ = std::move(staying);
    refreshSubscriptions();
    setMessage(QString::fromUtf8(watchingStopped));
}

void AutomationStore::eventArrived(const zand::PluginBusMessage& message) {
    if (!message.address || !contains(subscriptions_, *message.address))
        return;
    if (events_.size() >= maximumEvents)
        return;
    // A repeated delivery with the same id must not start a second run. The id is spent even if
    // the event finds the store busy.
    if (!events_.insert(message.requestID).second)
        return;
    // An event during a run is not queued; it only leaves a message.
    if (busy_) {
        setMessage(QString::fromUtf8(eventDuringRun));
    } else {
        const zand::WorkflowDocument* chosen = nullptr;
        for (const auto& document : documents_) {
            if (!armed_.contains(document.id))
                continue;
            for (const auto& node : document.nodes)
                if (node.data.kind == zand::WorkflowNode::Kind::event && node.data.address &&
                    *node.data.address == *message.address) {
                    chosen = &document;
                    break;
                }
            if (chosen != nullptr)
                break;
        }
        if (chosen != nullptr) {
            // Copied because run() emits signals, and a receiver may rearrange the library
            // meanwhile.
            const zand::WorkflowDocument document = *chosen;
            // The fourth argument marks the run as started by an event; without it run() refuses a
            // workflow that has an event node.
            run(document, false, message.values.value_or(zand::PluginValues{}), true, {},
                zand::Uuid::random());
        }
    }
    // From here on every event would be ignored: armed workflows that still claimed to
    // watch would mislead, so watching ends visibly until the program restarts.
    if (events_.size() == maximumEvents) {
        // The subscriptions follow the armed set, so clearing it first makes the next call
        // unsubscribe every channel.
        armed_.clear();
        refreshSubscriptions();
        setMessage(QString::fromUtf8(eventLimit));
    }
}

} // namespace kyrozand
