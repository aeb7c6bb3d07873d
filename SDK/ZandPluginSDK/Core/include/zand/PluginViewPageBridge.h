#pragma once

// What a plugin's page may post back: `kyro.emit(name, values)` arrives here as the
// JSON text of {name, values}; an accepted message becomes a PluginViewEvent for the
// host. At most 30 messages are counted in each fixed one-second window, which lives
// as long as the web view (reloads keep it).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zand/PluginCustomView.h"

namespace zand {

class PluginViewPageBridge {
public:
    using Instant = std::chrono::steady_clock::time_point;
    static constexpr int maximumPerWindow = 30;
    static constexpr std::size_t maximumValues = 16;
    static constexpr std::size_t maximumValueBytes = 32'768;
    // A body longer than this is not even parsed.
    static constexpr std::size_t maximumBodyBytes = 1'048'576;
    static constexpr const char* refused = "The plugin did not accept this view event.";

    struct Page {
        bool active = false;
        bool loaded = false;
        // The message came from the main frame, whose URL is "zand-view://surface…".
        bool fromEntryFrame = false;
    };

    // Whether the message was accepted and `deliver` (the host's event callback,
    // which throws to refuse) took the event.
    [[nodiscard]] bool receive(std::string_view body, const Page& page, Instant now,
                               const std::string& panelID, const PluginCustomView& definition,
                               const std::function<void(const PluginViewEvent&)>& deliver);

    [[nodiscard]] int countInWindow() const { return count_; }

    // Why the last refused message was refused, in words for the log (the page only
    // ever hears `refused`); empty after an accepted one.
    [[nodiscard]] const std::string& lastRefusal() const { return refusal_; }

private:
    bool refuse(std::string why);

    std::string refusal_;
    Instant windowStart_{}; // the distant past
    bool started_ = false;
    int count_ = 0;
};

// At most 12 image fetches of one web view are at the plugin at once; the others wait
// and get a slot strictly in the order in which they began to wait.
class PluginViewResourceSlots {
public:
    using Key = std::uint64_t;
    static constexpr int capacity = 12;

    // True when the caller holds a slot now; else it waits and `granted` runs when a
    // release hands it one.
    [[nodiscard]] bool acquire(Key key, std::function<void()> granted);
    // A waiter that gave up; nothing for a key that does not wait.
    void withdraw(Key key);
    // Gives a held slot back: straight to the oldest waiter, if any.
    void release();

    [[nodiscard]] int available() const { return available_; }
    [[nodiscard]] std::size_t waiting() const { return order_.size(); }

private:
    int available_ = capacity;
    std::vector<std::pair<Key, std::function<void()>>> order_;
};

} // namespace zand
