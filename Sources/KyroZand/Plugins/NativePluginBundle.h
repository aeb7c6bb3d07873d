#pragma once

// The one check every plugin bundle passes before it is reviewed, installed, restored
// or launched: a plain, sealed "<Name>.app" folder of bounded size whose manifest,
// identity and executable agree. It also names the bundle's exact contents by its
// fingerprint, which every later step compares.
//
// It reads every file of the bundle, so callers run it off the main thread
// (`PluginInspection`); `cancelled` stops it between blocks.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "zand/ModuleProblem.h"
#include "zand/PluginManifest.h"

namespace kyrozand {

struct PluginBundleInspection {
    zand::PluginManifest manifest;
    std::string fingerprint; // 64 lower-case hexadecimal characters
    std::filesystem::path executable;
    std::filesystem::path bundle; // the bundle folder, its parent's links resolved
};

namespace NativePluginBundle {

// Files, folders and every other entry below the bundle folder, together.
inline constexpr std::uint64_t maximumEntries = 4096;
inline constexpr std::uint64_t maximumBytes = 134'217'728;
// Parts in the path of the deepest entry ("Contents/MacOS/tool" has three).
inline constexpr std::size_t maximumDepth = 32;
inline constexpr std::size_t maximumInfoPlistBytes = 1024 * 1024;
inline constexpr const char* manifestPath = "Contents/Resources/ZandPlugin.json";
inline constexpr const char* infoPlistPath = "Contents/Info.plist";

inline constexpr const char* notABundle = "Choose a plugin app bundle, not a symlink.";
inline constexpr const char* manifestTooLarge = "Plugin manifest exceeds its limit.";
inline constexpr const char* signatureInvalid = "The plugin's code signature is invalid.";
inline constexpr const char* identityMismatch = "Plugin manifest and app identity do not match.";
inline constexpr const char* invalidExecutable = "Invalid plugin executable.";
inline constexpr const char* executableMissing = "Plugin executable is missing.";
inline constexpr const char* executableNotExecutable =
    "Plugin executable cannot run: it lacks the execute permission.";
inline constexpr const char* specialFile =
    "The plugin bundle contains a FIFO, socket or device; a bundle holds only files and folders.";
inline constexpr const char* cannotRead = "Cannot read plugin bundle.";
inline constexpr const char* symlinkInside = "This native plugin preview does not accept bundle symlinks.";
inline constexpr const char* tooLarge = "Plugin bundle exceeds its size limit.";

// A bundle refused by one of the rules above (its name, its manifest, its seal, its
// identity, its executable, its files): what it holds, not whether it could be read. A
// bundle that passed the review and is refused so at install has changed since.
class Refused : public zand::ModuleProblem {
public:
    using ModuleProblem::ModuleProblem;
};

// Throws `Refused` with the first failing rule's sentence, the manifest's own sentence
// or a decoding error in words; `zand::ModuleProblem` with a reading error in words.
// Changes nothing on disk.
[[nodiscard]] PluginBundleInspection inspect(const std::filesystem::path& bundle,
                                             const std::atomic<bool>* cancelled = nullptr);

} // namespace NativePluginBundle

} // namespace kyrozand
