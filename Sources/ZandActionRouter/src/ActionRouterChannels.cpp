// Channels: subscriptions, publications and the retained state of state channels.

#include <cmath>

#include "RouterProblems.h"
#include "zand/ActionRouter.h"

namespace zand {

namespace {

constexpr const char* kChannelUnavailable = "Channel unavailable or access not granted.";
constexpr const char* kNotPublisher = "Channel does not belong to this publisher.";

} // namespace

ActionRouter::Refusal ActionRouter::handleSubscription(const PluginBusMessage& message,
                                                       const std::string& from, const RouterTime& now) {
    if (!message.address)
        return kChannelUnavailable;
    const PluginActionAddress& address = *message.address;
    // The check covers unsubscribe too. A missing channel and a missing grant get the same
    // sentence, so the sender cannot tell which one it was.
    const auto row = channelRow(address);
    if (!row || !allowedRow(from, *row))
        return kChannelUnavailable;

    if (message.operation == PluginBusMessage::Operation::unsubscribe) {
        if (auto it = subscriptions_.find(from); it != subscriptions_.end())
            it->second.erase(address);
        return std::nullopt;
    }

    auto& followed = subscriptions_[from];
    // The limit holds for new addresses only. A participant that is already at the maximum can
    // still repeat a subscription it has, which is how it asks for the current state.
    if (followed.size() >= maximumSubscriptions && !followed.contains(address))
        return "Too many subscriptions.";
    followed.insert(address);

    // The retained state goes out on every subscribe, also a repeated one, so a
    // participant can ask for the current state again.
    if (auto it = retained_.find(address);
        it != retained_.end() && it->second.expires > now.monotonic && delivering()) {
        // Works on a copy, so the retained message keeps its full lifetime. The copy carries the
        // time left: a state that expires at 100 s and is asked for at 70 s goes out with 30.
        PluginBusMessage event = it->second.message;
        event.lifetime = secondsBetween(now.monotonic, it->second.expires);
        send(from, event);
    }
    return std::nullopt;
}

ActionRouter::Refusal ActionRouter::handlePublish(const PluginBusMessage& message, const std::string& from,
                                                  const RouterTime& now) {
    // Only the provider named in the address may publish there; no grant can extend this to
    // others.
    if (!message.address || message.address->plugin != from)
        return kNotPublisher;
    const PluginActionAddress address = *message.address;
    const auto row = channelRow(address);
    if (!row)
        return kNotPublisher;
    const PluginChannel& channel = *row->entry.channel;
    // Missing values are checked against the schema as an empty set, not passed over.
    PluginValues values = message.values.value_or(PluginValues{});
    if (auto problem = problemOf([&] { channel.schema.validate(values); }))
        return problem;
    const double lifetime = message.lifetime.value_or(defaultLifetimeSeconds);
    // The test for a finite number is needed because NaN compares false with both bounds and would
    // otherwise pass. The lifetime is checked for every kind of channel, though only state
    // channels use it.
    if (!std::isfinite(lifetime) || lifetime < minimumLifetimeSeconds || lifetime > maximumLifetimeSeconds)
        return "Invalid state lifetime.";

    const bool state = channel.kind == PluginChannel::Kind::state;
    PluginBusMessage event(PluginBusMessage::Operation::event, message.requestID, address, std::nullopt,
                           std::nullopt, std::move(values));
    // A state channel keeps its latest event even if nobody is subscribed, replacing the one
    // before. Events of other kinds carry no lifetime and are not kept.
    if (state) {
        event.lifetime = lifetime;
        retained_[address] = RetainedState{event, monotonicAfter(now.monotonic, lifetime)};
    }

    // Collected before the first send, because a delivery can change subscriptions_ during the
    // walk.
    std::vector<std::string> subscribers;
    for (const auto& [holder, addresses] : subscriptions_)
        if (addresses.contains(address))
            subscribers.push_back(holder);
    // Access is judged again right before each send, since an earlier delivery in this loop may
    // have led to a grant being withdrawn or a participant leaving.
    for (const auto& subscriber : subscribers)
        if (delivering() && allowedRow(subscriber, *row))
            send(subscriber, event);
    return std::nullopt;
}

} // namespace zand
