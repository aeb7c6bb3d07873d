/*
 * Keeps a name and a handler per participant id and passes the router's messages to the matching
 * handler.
 */
#include "Features/Automations/LocalBusParticipants.h"

#include "zand/ActionRouter.h"

namespace kyrozand {

LocalBusParticipants& LocalBusParticipants::shared() {
    static LocalBusParticipants participants;
    return participants;
}

// The router's callback holds a bare pointer to this object, which must therefore outlive the
// router's use of it.
void LocalBusParticipants::attach(zand::ActionRouter& router) {
    router.setDeliver(
        [this](const std::string& id, const zand::PluginBusMessage& message) { (void)deliver(id, message); });
}

// Joining again under the same id replaces both the name and the handler.
void LocalBusParticipants::join(const std::string& id, const QString& name, Consumer consumer) {
    names_[id] = name;
    consumers_[id] = std::move(consumer);
}

bool LocalBusParticipants::deliver(const std::string& id, const zand::PluginBusMessage& message) const {
    const auto it = consumers_.find(id);
    if (it == consumers_.end())
        return false;
    // A copy: the handler may join or replace participants while it runs.
    const Consumer consumer = it->second;
    consumer(message);
    return true;
}

} // namespace kyrozand
