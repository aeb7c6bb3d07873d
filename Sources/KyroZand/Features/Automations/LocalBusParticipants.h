#pragma once

// The router's delivery to the built-in participants of the action bus: each joins
// with its id, its display name and the handler that the router's messages to it go
// to, and is called synchronously on the main thread from inside the router.
// Messages to any other id belong to plugin connections and are not handled here.

#include <QString>

#include <functional>
#include <map>
#include <string>

#include "zand/PluginBusMessage.h"

namespace zand {
class ActionRouter;
}

namespace kyrozand {

class LocalBusParticipants {
public:
    using Consumer = std::function<void(const zand::PluginBusMessage& message)>;

    // The participants of the running program, delivering from the plugin host's router.
    [[nodiscard]] static LocalBusParticipants& shared();

    // Becomes `router`'s delivery.
    void attach(zand::ActionRouter& router);

    void join(const std::string& id, const QString& name, Consumer consumer);
    [[nodiscard]] const std::map<std::string, QString>& names() const { return names_; }
    [[nodiscard]] bool deliver(const std::string& id, const zand::PluginBusMessage& message) const;

private:
    std::map<std::string, QString> names_;
    std::map<std::string, Consumer> consumers_;
};

} // namespace kyrozand
