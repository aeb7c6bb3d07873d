/*
 * Guards the way from a view's page to its plugin and shares out a limited number of resource
 * slots. A message passes page state, size, JSON shape and a rate limit in turn, is then decoded
 * to typed values, checked against the view's definition and handed to the caller's deliver
 * function. The first check that fails ends the run and leaves its text in refusal_. The slots are
 * separate: a caller that finds none free waits in line and is called back when another caller
 * gives one up.
 */
#include "zand/PluginViewPageBridge.h"

#include <algorithm>
#include <cmath>

#include "zand/Json.h"

namespace zand {

// The text names the condition that was not met, so it reads as a requirement and not as a
// description of the fault.
bool PluginViewPageBridge::refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
}

bool PluginViewPageBridge::receive(std::string_view body, const Page& page, Instant now,
                                   const std::string& panelID, const PluginCustomView& definition,
                                   const std::function<void(const PluginViewEvent&)>& deliver) {
    refusal_.clear();
    if (!page.active || !page.loaded)
        return refuse("the view is shown and its page has finished loading");
    if (!page.fromEntryFrame)
        return refuse("only the view's own page sends events, never a frame inside it");
    if (body.size() > maximumBodyBytes)
        return refuse("a message of at most 1 MiB");
    json::Value message;
    try {
        message = json::parse(body);
    } catch (const std::exception&) {
        return refuse("the message is JSON");
    }
    if (!message.is_object() || message.size() != 2 || !message.contains("name") ||
        !message.contains("values"))
        return refuse("the message is exactly {name, values}");
    const auto& name = message["name"];
    const auto& values = message["values"];
    if (!name.is_string() || !values.is_object())
        return refuse("the name is a text and the values an object");
    if (values.size() > maximumValues)
        return refuse("at most 16 values");

    // The window is fixed, not sliding: it opens with the first counted message. One opened at
    // 10.0 s that is full still refuses at 10.9 s and starts again from zero at 11.0 s.
    if (!started_ || now - windowStart_ >= std::chrono::seconds(1)) {
        started_ = true;
        windowStart_ = now;
        count_ = 0;
    }
    if (count_ >= maximumPerWindow)
        return refuse("at most 30 events a second");
    ++count_;

    // From here on a refused message has used up its count.
    try {
        if (json::write(values).size() > maximumValueBytes)
            return refuse("the values are at most 32,768 bytes as JSON");
        PluginValues decoded;
        for (const auto& [key, value] : values.items()) {
            if (value.is_string())
                decoded.emplace(key, PluginValue::string(value.get<std::string>()));
            else if (value.is_boolean())
                decoded.emplace(key, PluginValue::boolean(value.get<bool>()));
            else if (value.is_number() && std::isfinite(value.get<double>()))
                decoded.emplace(key, PluginValue::number(value.get<double>()));
            else
                return refuse("each value is a text, a finite number or a Boolean (field: " + key + ")");
        }
        // The event carries the definition's own revision, since the page sends none.
        const PluginViewEvent event(panelID, definition.revision, name.get<std::string>(),
                                    std::move(decoded));
        try {
            definition.validate(event);
        } catch (const std::exception& e) {
            return refuse("a declared event whose values fit its input schema (event: " +
                          name.get<std::string>() + "): " + e.what());
        }
        try {
            deliver(event);
        } catch (const std::exception& e) {
            return refuse(std::string("the plugin is running and takes view events: ") + e.what());
        }
        return true;
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
}

// True means the slot is held at once and granted is dropped uncalled; false means the caller
// waits until granted runs.
bool PluginViewResourceSlots::acquire(Key key, std::function<void()> granted) {
    if (available_ > 0) {
        --available_;
        return true;
    }
    order_.emplace_back(key, std::move(granted));
    return false;
}

// Only the queue changes here. A slot already granted has to come back through release.
void PluginViewResourceSlots::withdraw(Key key) {
    std::erase_if(order_, [key](const auto& waiter) { return waiter.first == key; });
}

void PluginViewResourceSlots::release() {
    if (order_.empty()) {
        ++available_;
        return;
    }
    // The slot passes straight to the oldest waiter, so available_ stays as it is. The waiter
    // leaves the queue before its callback runs, which lets that callback call acquire or release
    // again.
    auto waiter = std::move(order_.front());
    order_.erase(order_.begin());
    if (waiter.second)
        waiter.second();
}

} // namespace zand
