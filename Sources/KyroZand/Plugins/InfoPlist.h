#pragma once

// The two texts the host needs from a bundle's "Contents/Info.plist" (XML form): the
// identity and the executable's name. Only the top-level dictionary's string values
// are kept; other values are passed over.

#include <map>
#include <string>
#include <string_view>

namespace kyrozand {

struct InfoPlist {
    // Top-level keys whose value is a string.
    std::map<std::string, std::string> strings;
    // Whether the top level is a dictionary.
    bool isDictionary = false;

    // Throws `zand::ModuleProblem` with the reader's error when the bytes are not an
    // XML property list.
    [[nodiscard]] static InfoPlist parse(std::string_view bytes);
};

} // namespace kyrozand
