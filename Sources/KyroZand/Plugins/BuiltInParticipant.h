#pragma once

// How a participant built into the program enters the action bus: it joins the plugin
// host's tables (its name for the views, and the handler the router's deliveries to it
// go to), connects to the router and registers what it offers.

#include <QString>

#include <functional>
#include <string>

#include "zand/ActionRouter.h"
#include "zand/PluginBusMessage.h"
#include "zand/RouterClock.h"

namespace kyrozand::builtInParticipant {

using Consumer = std::function<void(const zand::PluginBusMessage& message)>;
using Join = std::function<void(const std::string& id, const QString& name, Consumer consumer)>;

inline void enter(zand::ActionRouter& router, const Join& join, const std::string& id, const QString& name,
                  const std::string& fingerprint, Consumer consumer,
                  const zand::PluginRegistration& registration, const zand::RouterTime& now) {
    join(id, name, std::move(consumer));
    router.connect(id, fingerprint, zand::Uuid::random());
    zand::PluginBusMessage message(zand::PluginBusMessage::Operation::register_, zand::Uuid::random());
    message.registration = registration;
    router.receive(message, id, now);
}

} // namespace kyrozand::builtInParticipant
