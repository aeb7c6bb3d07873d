#include "zand/PluginPresentationGate.h"

#include <iterator>

namespace zand {

bool PluginPresentationGate::accept(const std::string& key, TimePoint now) {
    auto it = latest_.find(key);
    // A time recorded after `now` makes the difference negative, so the key waits
    // until `now` is a full second past it.
    if (it != latest_.end() && now - it->second < minimumSpacing)
        return false;
    latest_[key] = now;
    if (latest_.size() > pruneAbove) {
        for (auto entry = latest_.begin(); entry != latest_.end();)
            entry = now - entry->second >= retention ? latest_.erase(entry) : std::next(entry);
    }
    return true;
}

} // namespace zand
