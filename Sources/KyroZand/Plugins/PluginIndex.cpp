/*
 * Turns the bytes of the plugin list into records and back. `decode` checks size first, then the
 * list as a whole, then each record with its retained versions, and throws at the first broken
 * rule, so a caller gets the full list or none of it.
 */
#include "Plugins/PluginIndex.h"

#include <set>

#include "zand/ModuleProblem.h"

namespace kyrozand::PluginIndex {

using zand::ModuleProblem;

namespace {

// Exactly 64 hexadecimal digits, in either case.
bool isFingerprint(const std::string& text) {
    if (text.size() != 64)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

} // namespace

bool isFolderName(const std::string& text) {
    return text.size() == 36 && zand::Uuid::parse(text).has_value();
}

std::vector<NativePluginRecord> decode(std::string_view bytes) {
    // Tested before parsing, so an oversized file costs no decoding.
    if (bytes.size() > maximumBytes)
        throw ModuleProblem("Plugin index exceeds its limit.");
    auto records = zand::json::decodeDocument<std::vector<NativePluginRecord>>(bytes);
    // A set drops repeats, so a smaller set shows a duplicate: ids a, b, a give 2 entries for 3
    // records and are refused.
    std::set<std::string> ids;
    for (const auto& record : records)
        ids.insert(record.manifest.id);
    if (records.size() > maximumPlugins || ids.size() != records.size())
        throw ModuleProblem("Invalid plugin index.");
    for (const auto& record : records) {
        record.manifest.validate();
        if (!isFolderName(record.folder))
            throw ModuleProblem("Invalid plugin storage path.");
        const auto versions = record.versions();
        std::set<std::string> folders;
        for (const auto& version : versions)
            folders.insert(version.folder);
        if (versions.size() > maximumVersions || folders.size() != versions.size())
            throw ModuleProblem("Invalid plugin version history.");
        // A retained version must belong to the same plugin and lie in a folder other than the
        // current one.
        for (const auto& version : versions) {
            version.manifest.validate();
            // Folder names are UUID strings in either case: the same UUID is the same folder.
            if (version.manifest.id != record.manifest.id || !isFolderName(version.folder) ||
                zand::Uuid::parse(version.folder) == zand::Uuid::parse(record.folder) ||
                !isFingerprint(version.fingerprint))
                throw ModuleProblem("Invalid retained plugin version.");
        }
    }
    return records;
}

// The limits are applied when bytes are decoded, not here.
std::string encode(const std::vector<NativePluginRecord>& records) {
    return zand::json::encodeDocument(records);
}

} // namespace kyrozand::PluginIndex
