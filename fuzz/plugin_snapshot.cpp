// Snapshots come from plugins. Whatever the bytes, reading ends in a snapshot or a
// reading error and validation in a pass or a sentence; a snapshot survives its own
// JSON form unchanged and gets the same verdict again; the lookups the views use on
// kept snapshots never fail.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zand/ModuleProblem.h"
#include "zand/PluginSnapshot.h"

using namespace zand;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

std::string verdict(const PluginSnapshot& snapshot) {
    try {
        snapshot.validate();
        return "";
    } catch (const ModuleProblem& p) {
        check(!p.message().empty());
        return p.message();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PluginSnapshot snapshot;
    try {
        snapshot = json::decodeDocument<PluginSnapshot>(bytes);
    } catch (const json::DecodeError&) {
        return 0;
    }
    const auto first = verdict(snapshot);

    const auto again = PluginSnapshot::fromJson(json::parse(json::write(snapshot.toJson())));
    check(again == snapshot);
    check(verdict(again) == first);

    for (const auto& action : snapshot.displayActions()) {
        const auto found = snapshot.enabledDisplayAction(action.id);
        check(!found || found->enabled);
        if (action.enabled)
            check(found.has_value());
    }
    return 0;
}
