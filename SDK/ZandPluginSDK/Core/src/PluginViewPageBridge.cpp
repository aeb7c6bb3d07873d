#include "zand/PluginViewPageBridge.h"

#include <algorithm>
#include <cmath>

#include "zand/Json.h"

namespace zand {

bool PluginViewPageBridge::receive(std::string_view body, const Page& page, Instant now,
                                   const std::string& panelID, const PluginCustomView& definition,
                                   const std::function<void(const PluginViewEvent&)>& deliver) {
    if (!page.active || !page.loaded || !page.fromEntryFrame || body.size() > maximumBodyBytes)
        return false;
    json::Value message;
    try {
        message = json::parse(body);
    } catch (const std::exception&) {
        return false;
    }
    if (!message.is_object() || message.size() != 2 || !message.contains("name") ||
        !message.contains("values"))
        return false;
    const auto& name = message["name"];
    const auto& values = message["values"];
    if (!name.is_string() || !values.is_object() || values.size() > maximumValues)
        return false;

    if (!started_ || now - windowStart_ >= std::chrono::seconds(1)) {
        started_ = true;
        windowStart_ = now;
        count_ = 0;
    }
    if (count_ >= maximumPerWindow)
        return false;
    ++count_;

    // From here on a refused message has used up its count.
    try {
        if (json::write(values).size() > maximumValueBytes)
            return false;
        PluginValues decoded;
        for (const auto& [key, value] : values.items()) {
            if (value.is_string())
                decoded.emplace(key, PluginValue::string(value.get<std::string>()));
            else if (value.is_boolean())
                decoded.emplace(key, PluginValue::boolean(value.get<bool>()));
            else if (value.is_number() && std::isfinite(value.get<double>()))
                decoded.emplace(key, PluginValue::number(value.get<double>()));
            else
                return false;
        }
        const PluginViewEvent event(panelID, definition.revision, name.get<std::string>(),
                                    std::move(decoded));
        definition.validate(event);
        deliver(event);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool PluginViewResourceSlots::acquire(Key key, std::function<void()> granted) {
    if (available_ > 0) {
        --available_;
        return true;
    }
    order_.emplace_back(key, std::move(granted));
    return false;
}

void PluginViewResourceSlots::withdraw(Key key) {
    std::erase_if(order_, [key](const auto& waiter) { return waiter.first == key; });
}

void PluginViewResourceSlots::release() {
    if (order_.empty()) {
        ++available_;
        return;
    }
    auto waiter = std::move(order_.front());
    order_.erase(order_.begin());
    if (waiter.second)
        waiter.second();
}

} // namespace zand
