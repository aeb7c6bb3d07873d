#include "Plugins/NativePluginBundle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <sys/stat.h>

#include "Plugins/BundleFiles.h"
#include "Plugins/BundleSeal.h"
#include "Plugins/FileDigest.h"
#include "Plugins/InfoPlist.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand::NativePluginBundle {

namespace fs = std::filesystem;
using zand::ModuleProblem;

namespace {

[[noreturn]] void refuse(const char* sentence) {
    throw ModuleProblem(sentence);
}

[[noreturn]] void platform(const std::string& what, int error) {
    throw ModuleProblem(what + ": " + std::strerror(error) + ".");
}

void checkCancelled(const std::atomic<bool>* cancelled) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed))
        refuse(cannotRead);
}

// The seal holds for the walked bundle: each regular file but the seal itself listed
// once with its digest, and nothing that is neither file, folder nor link. Fills
// `digests` (path → digest) for every regular file, the seal included.
bool sealHolds(const BundleFiles& files, const BundleFiles::Walk& walk,
               std::map<std::string, BundleSeal::Digest>& digests, const std::atomic<bool>* cancelled) {
    std::string sealBytes;
    try {
        sealBytes = files.read(BundleSeal::path, BundleSeal::maximumBytes);
    } catch (const BundleFiles::Failure&) {
        return false;
    }
    if (sealBytes.size() > BundleSeal::maximumBytes)
        return false;
    const std::optional<BundleSeal> seal = BundleSeal::parse(sealBytes);
    if (!seal)
        return false;
    for (const auto& entry : walk.entries)
        if (entry.kind == BundleFiles::Entry::Kind::special)
            return false;
    // Past the limits the walk stopped early and the rest is not read: the size rule
    // refuses such a bundle later on.
    if (walk.overLimit)
        return true;
    std::size_t listed = 0;
    for (const auto& entry : walk.entries) {
        if (entry.kind != BundleFiles::Entry::Kind::file || entry.path == BundleSeal::path)
            continue;
        if (!seal->files.contains(entry.path))
            return false;
        ++listed;
    }
    if (listed != seal->files.size())
        return false;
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
                return false;
            }
        } catch (const BundleFiles::Failure&) {
            return false;
        }
        if (digest != seal->files.at(entry.path))
            return false;
        digests[entry.path] = digest;
    }
    return true;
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
    if (name.size() <= 4 || !name.ends_with(".app"))
        refuse(notABundle);
    struct stat st {};
    if (::lstat(chosen.c_str(), &st) != 0)
        platform("Could not read " + chosen.string(), errno);
    if (S_ISLNK(st.st_mode))
        refuse(notABundle);

    // 2. The folder every later step works in: the parent's links resolved.
    std::error_code error;
    const fs::path parent = fs::canonical(fs::absolute(chosen, error).parent_path(), error);
    if (error)
        platform("Could not read " + chosen.string(), error.value());
    const fs::path root = parent / name;

    try {
        const BundleFiles files(root);

        // 3, 4. The manifest, read with its bound before it is decoded.
        const std::string manifestBytes = files.read(manifestPath, zand::PluginManifest::maximumBytes);
        if (manifestBytes.size() > zand::PluginManifest::maximumBytes)
            refuse(manifestTooLarge);
        zand::PluginManifest manifest;
        try {
            manifest = zand::PluginManifest::fromJson(zand::json::parse(manifestBytes));
        } catch (const zand::json::DecodeError& e) {
            throw ModuleProblem(std::string("The plugin manifest could not be read: ") + e.what());
        }
        manifest.validate();
        checkCancelled(cancelled);

        // 5. The seal stands in for the code signature; each file is hashed once, here.
        BundleFiles::Walk walk;
        try {
            walk = files.walk({maximumEntries, maximumBytes, maximumDepth}, cancelled);
        } catch (const BundleFiles::Cancelled&) {
            refuse(cannotRead);
        } catch (const BundleFiles::Failure&) {
            refuse(cannotRead);
        }
        std::map<std::string, BundleSeal::Digest> digests;
        if (!sealHolds(files, walk, digests, cancelled))
            refuse(signatureInvalid);

        // 6. The identity.
        const std::string plistBytes = files.read(infoPlistPath, maximumInfoPlistBytes);
        if (plistBytes.size() > maximumInfoPlistBytes)
            platform("Could not read " + std::string(infoPlistPath), EFBIG);
        const InfoPlist plist = InfoPlist::parse(plistBytes);
        const auto identifier = plist.strings.find("CFBundleIdentifier");
        if (!plist.isDictionary || identifier == plist.strings.end() || identifier->second != manifest.id)
            refuse(identityMismatch);

        // 7, 8. The executable.
        const auto executable = plist.strings.find("CFBundleExecutable");
        if (executable == plist.strings.end() || executable->second.empty() ||
            executable->second.find('/') != std::string::npos ||
            executable->second.find("..") != std::string::npos)
            refuse(invalidExecutable);
        const std::string executablePath = "Contents/MacOS/" + executable->second;
        if (!files.isExecutableFile(executablePath))
            refuse(executableMissing);

        // 9. Links and limits, in the walk's order.
        for (const auto& entry : walk.entries)
            if (entry.kind == BundleFiles::Entry::Kind::link)
                refuse(symlinkInside);
        if (walk.overLimit)
            refuse(tooLarge);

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
        throw ModuleProblem(failure.message);
    }
}

} // namespace kyrozand::NativePluginBundle
