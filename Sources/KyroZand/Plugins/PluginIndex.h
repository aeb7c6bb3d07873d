#pragma once

// "installed-v1.json": the list of installed plugins, compact JSON, at most 256 KiB,
// 20 records and 5 retained versions each. Reading checks every rule before anything
// is used; the store writes the whole list at once.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Plugins/NativePluginRecord.h"

namespace kyrozand::PluginIndex {

inline constexpr const char* fileName = "installed-v1.json";
inline constexpr std::size_t maximumBytes = 262'144;
inline constexpr std::size_t maximumPlugins = 20;
inline constexpr std::size_t maximumVersions = 5;

// Whether `text` is a UUID string (36 characters, hexadecimal groups, either case).
[[nodiscard]] bool isFolderName(const std::string& text);

// The records of a file's bytes, checked by every read rule. Throws
// `zand::ModuleProblem` (a rule's sentence) or `zand::json::DecodeError`.
[[nodiscard]] std::vector<NativePluginRecord> decode(std::string_view bytes);
[[nodiscard]] std::string encode(const std::vector<NativePluginRecord>& records);

} // namespace kyrozand::PluginIndex
