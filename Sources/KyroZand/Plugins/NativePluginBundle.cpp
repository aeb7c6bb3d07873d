#include "Plugins/NativePluginBundle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include <QDebug>

#include "Plugins/BundleFiles.h"
#include "Plugins/BundleSeal.h"
#include "Plugins/FileDigest.h"
#include "Plugins/InfoPlist.h"
#include "Plugins/PluginLog.h"
#include "zand/Identifiers.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand::NativePluginBundle {

namespace fs = std::filesystem;
using zand::ModuleProblem;

namespace {

// The rule a bundle broke and where: the screen keeps the general sentence, the log
// names both once, so the plugin's author knows what to mend.
struct Broken {
    std::string rule;
    std::string field;
};

void logRefusal(const fs::path& bundle, const std::string& sentence, const Broken& broken) {
    qWarning().noquote() << PluginLog::sanitized(
        QStringLiteral("KyroZand: plugin bundle %1 was refused (rule: %2; field: %3): %4")
            .arg(QString::fromStdString(bundle.string()).left(300), QString::fromStdString(broken.rule),
                 QString::fromStdString(broken.field.empty() ? std::string("none") : broken.field).left(300),
                 QString::fromStdString(sentence)));
}

[[noreturn]] void refuse(const fs::path& bundle, const char* sentence, Broken broken) {
    logRefusal(bundle, sentence, broken);
    throw Refused(sentence);
}

[[noreturn]] void platform(const fs::path& bundle, const std::string& what, int error, std::string field) {
    const std::string sentence = what + ": " + std::strerror(error) + ".";
    logRefusal(bundle, sentence, {"every file the check reads can be read", std::move(field)});
    throw ModuleProblem(sentence);
}

// A cancelled check is no refusal: nothing is logged.
void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
        throw ModuleProblem(cannotRead);
}

// "<what>: <reason>." with one full stop, whatever the reason ended with.
std::string withReason(const std::string& what, std::string reason) {
    while (!reason.empty() && (reason.back() == '.' || reason.back() == ' '))
        reason.pop_back();
    return what + ": " + reason + ".";
}

// Which of the manifest's fields its own check refused, in the check's order.
Broken manifestRule(const zand::PluginManifest& manifest, const std::string& sentence) {
    using M = zand::PluginManifest;
    if (manifest.icon) {
        try {
            manifest.icon->validate();
        } catch (const std::exception&) {
            return {"the icon follows the icon rules", "icon"};
        }
    }
    if (manifest.launchMode && *manifest.launchMode != M::applicationLaunchMode)
        return {"launchMode is absent or \"application\"", "launchMode"};
    if (manifest.apiVersion != 1)
        return {"apiVersion is 1", "apiVersion"};
    if (!zand::identifiers::isNamespacedIdentifier(manifest.id))
        return {"id is a namespaced identifier (reverse-DNS, as com.example.hello)", "id"};
    if (manifest.name.empty() || !zand::text::hasAtMostCharacters(manifest.name, M::maximumNameCharacters))
        return {"name has 1 to " + std::to_string(M::maximumNameCharacters) + " characters", "name"};
    if (!zand::text::hasAtMostCharacters(manifest.summary, M::maximumSummaryCharacters))
        return {"summary has at most " + std::to_string(M::maximumSummaryCharacters) + " characters",
                "summary"};
    if (!zand::identifiers::isThreePartVersion(manifest.version))
        return {"version is three numbers joined by dots (1.0.0)", "version"};
    if (manifest.capabilities.size() > M::maximumCapabilities)
        return {"at most " + std::to_string(M::maximumCapabilities) + " capabilities", "capabilities"};
    for (std::size_t i = 0; i < manifest.capabilities.size(); ++i)
        if (manifest.capabilities[i].empty() ||
            !zand::text::hasAtMostCharacters(manifest.capabilities[i], M::maximumCapabilityCharacters))
            return {"each capability has 1 to " + std::to_string(M::maximumCapabilityCharacters) +
                        " characters",
                    "capabilities[" + std::to_string(i) + "]"};
    return {"the manifest's own check", sentence};
}

// The seal holds for the walked bundle: each regular file but the seal itself listed
// once with its digest (the walk holds no FIFO, socket or device by then). Fills
// `digests` (path → digest) for every regular file, the seal included. Otherwise: the
// rule it broke.
std::optional<Broken> sealBroken(const BundleFiles& files, const BundleFiles::Walk& walk,
                                 std::map<std::string, BundleSeal::Digest>& digests,
                                 const std::atomic<bool>* cancelled) {
    const std::string sealPath = BundleSeal::path;
    std::string sealBytes;
    try {
        sealBytes = files.read(BundleSeal::path, BundleSeal::maximumBytes);
    } catch (const BundleFiles::Failure&) {
        return Broken{"the seal is a regular file that can be read", sealPath};
    }
    if (sealBytes.size() > BundleSeal::maximumBytes)
        return Broken{"the seal has at most " + std::to_string(BundleSeal::maximumBytes) + " bytes",
                      sealPath};
    const std::optional<BundleSeal> seal = BundleSeal::parse(sealBytes);
    if (!seal)
        return Broken{"each line of the seal is a SHA-256 digest, two blanks and a relative path, "
                      "each path once",
                      sealPath};
    // Past the limits the walk stopped early and the rest is not read: the size rule
    // refuses such a bundle later on.
    if (walk.overLimit)
        return std::nullopt;
    std::size_t listed = 0;
    for (const auto& entry : walk.entries) {
        if (entry.kind != BundleFiles::Entry::Kind::file || entry.path == BundleSeal::path)
            continue;
        if (!seal->files.contains(entry.path))
            return Broken{"the seal lists every regular file of the bundle", entry.path};
        ++listed;
    }
    if (listed != seal->files.size()) {
        for (const auto& [path, digest] : seal->files)
            if (std::none_of(walk.entries.begin(), walk.entries.end(),
                             [&path](const BundleFiles::Entry& entry) {
                                 return entry.kind == BundleFiles::Entry::Kind::file && entry.path == path;
                             }))
                return Broken{"every file the seal lists is a regular file of the bundle", path};
        return Broken{"every file the seal lists is a regular file of the bundle", sealPath};
    }
    FileDigest sealDigest;
    sealDigest.update(sealBytes);
    digests[BundleSeal::path] = sealDigest.finish();
    for (const auto& entry : walk.entries) {
        if (entry.kind != BundleFiles::Entry::Kind::file || entry.path == BundleSeal::path)
            continue;
        checkCancelled(cancelled);
        BundleSeal::Digest digest{};
        try {
            const BundleFiles::Descriptor fd = files.openFile(entry.path);
            if (!FileDigest::ofDescriptor(fd.get(), digest, cancelled)) {
                checkCancelled(cancelled);
                return Broken{"every file the seal lists can be read", entry.path};
            }
        } catch (const BundleFiles::Failure&) {
            return Broken{"every file the seal lists can be read", entry.path};
        }
        if (digest != seal->files.at(entry.path))
            return Broken{"each file's SHA-256 digest is the one in the seal", entry.path};
        digests[entry.path] = digest;
    }
    return std::nullopt;
}

// A file the check must read refused for what stands in its way: a link or a FIFO,
// socket or device anywhere on its path says so, as the walk would; otherwise nothing.
void refuseOddPart(const BundleFiles& files, const fs::path& root, const std::string& relative) {
    const auto odd = files.oddPart(relative);
    if (!odd)
        return;
    if (odd->kind == BundleFiles::Entry::Kind::link)
        refuse(root, symlinkInside, {"no symbolic link anywhere in the bundle", odd->path});
    refuse(root, specialFile, {"no FIFO, socket or device anywhere in the bundle", odd->path});
}

// The file's bytes, or the refusal of what stands in its way, or the reading's failure.
std::string readInBundle(const BundleFiles& files, const fs::path& root, const std::string& relative,
                         std::size_t limit) {
    try {
        return files.read(relative, limit);
    } catch (const BundleFiles::Failure&) {
        refuseOddPart(files, root, relative);
        throw;
    }
}

std::string hex(const BundleSeal::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (std::uint8_t byte : digest) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out;
}

} // namespace

PluginBundleInspection inspect(const fs::path& bundle, const std::atomic<bool>* cancelled) {
    // 1. The chosen item itself: an ".app" folder name, not a link.
    fs::path chosen = bundle;
    if (!chosen.has_filename())
        chosen = chosen.parent_path();
    const std::string name = chosen.filename().string();
    if (name.size() <= 4 || !name.ends_with(".app")) {
        // "Hello.APP" looks like a bundle: the log says that the letter case is what counts.
        std::string lower = name;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        refuse(chosen, notABundle,
               {lower.size() > 4 && lower.ends_with(".app")
                    ? "the bundle's name ends in \".app\", in lower case"
                    : "the bundle is a folder whose name ends in \".app\"",
                name});
    }
    struct stat st {};
    if (::lstat(chosen.c_str(), &st) != 0)
        platform(chosen, "Could not read " + chosen.string(), errno, name);
    if (S_ISLNK(st.st_mode))
        refuse(chosen, notABundle, {"the bundle itself is not a symbolic link", name});

    // 2. The folder every later step works in: the parent's links resolved.
    std::error_code error;
    const fs::path parent = fs::canonical(fs::absolute(chosen, error).parent_path(), error);
    if (error)
        platform(chosen, "Could not read " + chosen.string(), error.value(), name);
    const fs::path root = parent / name;

    try {
        const BundleFiles files(root);

        // 3, 4. The manifest, read with its bound before it is decoded.
        const std::string manifestBytes =
            readInBundle(files, root, manifestPath, zand::PluginManifest::maximumBytes);
        if (manifestBytes.size() > zand::PluginManifest::maximumBytes)
            refuse(
                root, manifestTooLarge,
                {"the manifest has at most " + std::to_string(zand::PluginManifest::maximumBytes) + " bytes",
                 manifestPath});
        zand::PluginManifest manifest;
        try {
            manifest = zand::PluginManifest::fromJson(zand::json::parse(manifestBytes));
        } catch (const zand::json::DecodeError& e) {
            const std::string sentence = withReason("The plugin manifest could not be read", e.what());
            logRefusal(root, sentence,
                       {"the manifest is a JSON object with the manifest's keys", manifestPath});
            throw Refused(sentence);
        }
        try {
            manifest.validate();
        } catch (const ModuleProblem& problem) {
            logRefusal(root, problem.what(), manifestRule(manifest, problem.what()));
            throw Refused(problem.message());
        }
        checkCancelled(cancelled);

        // 5. The seal stands in for the code signature; each file is hashed once, here.
        BundleFiles::Walk walk;
        try {
            walk = files.walk({maximumEntries, maximumBytes, maximumDepth}, cancelled);
        } catch (const BundleFiles::Cancelled&) {
            throw ModuleProblem(cannotRead);
        } catch (const BundleFiles::Failure& failure) {
            refuse(root, cannotRead, {"every folder of the bundle can be read", failure.message});
        }
        // No seal can cover what a FIFO, a socket or a device would give, and a link
        // stands for a file the seal does not name: each such entry is refused by what
        // it is, before anything it stands in for (the executable, Info.plist, the seal)
        // is looked for and found wanting.
        for (const auto& entry : walk.entries) {
            if (entry.kind == BundleFiles::Entry::Kind::special)
                refuse(root, specialFile, {"no FIFO, socket or device anywhere in the bundle", entry.path});
            if (entry.kind == BundleFiles::Entry::Kind::link)
                refuse(root, symlinkInside, {"no symbolic link anywhere in the bundle", entry.path});
        }
        std::map<std::string, BundleSeal::Digest> digests;
        if (auto broken = sealBroken(files, walk, digests, cancelled))
            refuse(root, signatureInvalid, std::move(*broken));

        // 6. The identity.
        const std::string plistBytes = files.read(infoPlistPath, maximumInfoPlistBytes);
        if (plistBytes.size() > maximumInfoPlistBytes)
            platform(root, "Could not read " + std::string(infoPlistPath), EFBIG, infoPlistPath);
        InfoPlist plist;
        try {
            plist = InfoPlist::parse(plistBytes);
        } catch (const ModuleProblem& problem) {
            logRefusal(root, problem.what(), {"Info.plist is an XML property list", infoPlistPath});
            throw Refused(problem.message());
        }
        const auto identifier = plist.strings.find("CFBundleIdentifier");
        if (!plist.isDictionary || identifier == plist.strings.end() || identifier->second != manifest.id)
            refuse(root, identityMismatch,
                   {"Info.plist's CFBundleIdentifier is the manifest's id, exactly", "CFBundleIdentifier"});

        // 7, 8. The executable.
        const auto executable = plist.strings.find("CFBundleExecutable");
        if (executable == plist.strings.end() || executable->second.empty() ||
            executable->second.find('/') != std::string::npos ||
            executable->second.find("..") != std::string::npos)
            refuse(root, invalidExecutable,
                   {"Info.plist's CFBundleExecutable is a file name without \"/\" or \"..\"",
                    "CFBundleExecutable"});
        const std::string executablePath = "Contents/MacOS/" + executable->second;
        if (!files.isExecutableFile(executablePath)) {
            // A file that is there but may not run says so: "missing" would send the
            // author looking for a file that exists.
            const bool present =
                std::any_of(walk.entries.begin(), walk.entries.end(), [&](const auto& entry) {
                    return entry.kind == BundleFiles::Entry::Kind::file && entry.path == executablePath;
                });
            if (present)
                refuse(root, executableNotExecutable,
                       {"the executable has its execute permission (chmod +x)", executablePath});
            refuse(root, executableMissing, {"the executable is an executable regular file", executablePath});
        }

        // 9. The limits (links were refused with the walk).
        if (walk.overLimit)
            refuse(
                root, tooLarge,
                {"at most 4,096 files and folders, 32 levels deep and 134,217,728 bytes in all", "bundle"});

        // 10–12. The fingerprint over the sorted paths and the digests taken above.
        struct Item {
            std::string key; // canonically composed, for the order
            std::string path;
        };
        std::vector<Item> items;
        items.reserve(digests.size());
        for (const auto& [path, digest] : digests)
            items.push_back({zand::text::canonicalForm("/" + path), path});
        std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
        FileDigest fingerprint;
        static constexpr char zero = '\0';
        for (const Item& item : items) {
            fingerprint.update("/");
            fingerprint.update(item.path);
            fingerprint.update(std::string_view(&zero, 1));
            const BundleSeal::Digest& digest = digests.at(item.path);
            fingerprint.update(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
            fingerprint.update(std::string_view(&zero, 1));
        }
        return {std::move(manifest), hex(fingerprint.finish()), root / executablePath, root};
    } catch (const BundleFiles::Failure& failure) {
        logRefusal(root, failure.message, {"every file the check reads can be read", "none"});
        throw ModuleProblem(failure.message);
    }
}

} // namespace kyrozand::NativePluginBundle
