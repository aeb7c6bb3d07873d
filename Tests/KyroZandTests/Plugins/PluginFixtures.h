#pragma once

// Small sealed plugin bundles for tests: a "<Name>.app" folder with a manifest, an XML
// Info.plist, an executable and a seal in coreutils' sha256sum format, each part
// replaceable so a test can break exactly one rule. Sealing hashes what is on disk, so
// a test that changes a file after `seal` breaks the seal as a user's edit would.

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "zand/Json.h"

namespace kyrozand::test {

namespace fs = std::filesystem;

struct BundleLayout {
    std::string folderName = "Sample.app";
    std::string id = "com.example.sample";
    std::string name = "Sample";
    std::string version = "1.0.0";
    std::string summary = "A sample plugin.";
    std::vector<std::string> capabilities{"Shows a sample"};
    std::optional<std::string> icon; // the manifest's "icon" object as JSON text
    // The manifest file's bytes in place of the one built from the fields above.
    std::optional<std::string> manifestBytes;
    std::optional<std::string> bundleIdentifier; // defaults to `id`
    std::optional<std::string> executableName = std::string("sample");
    bool executableIsExecutable = true;
    bool writeExecutable = true;
    std::map<std::string, std::string> files; // further files, relative path → bytes
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string manifestJson(const BundleLayout& layout) {
    std::string capabilities;
    for (const auto& capability : layout.capabilities)
        capabilities += (capabilities.empty() ? "" : ",") + zand::json::write(capability);
    return "{\"id\":" + zand::json::write(layout.id) + ",\"name\":" + zand::json::write(layout.name) +
           ",\"version\":" + zand::json::write(layout.version) +
           ",\"apiVersion\":1,\"summary\":" + zand::json::write(layout.summary) + ",\"capabilities\":[" +
           capabilities + "]" + (layout.icon ? ",\"icon\":" + *layout.icon : std::string()) + "}";
}

inline std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

inline std::string infoPlist(const BundleLayout& layout) {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                        "<plist version=\"1.0\">\n<dict>\n"
                        "  <key>CFBundleIdentifier</key>\n  <string>" +
                        xmlEscaped(layout.bundleIdentifier.value_or(layout.id)) + "</string>\n";
    if (layout.executableName)
        plist += "  <key>CFBundleExecutable</key>\n  <string>" + xmlEscaped(*layout.executableName) +
                 "</string>\n";
    plist += "  <key>CFBundleVersion</key>\n  <integer>1</integer>\n</dict>\n</plist>\n";
    return plist;
}

inline std::string sha256Hex(const fs::path& file) {
    QFile in(QString::fromStdString(file.string()));
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&in);
    return hash.result().toHex().toStdString();
}

// Lists every regular file but the seal, as `sha256sum` run inside the bundle would.
inline void seal(const fs::path& bundle) {
    std::string lines;
    std::vector<std::string> paths;
    for (auto it = fs::recursive_directory_iterator(bundle); it != fs::recursive_directory_iterator(); ++it) {
        std::error_code ignored;
        if (it->is_symlink(ignored) || !it->is_regular_file(ignored))
            continue;
        const std::string relative = it->path().lexically_relative(bundle).string();
        if (relative == "Contents/_CodeSignature/SHA256SUMS")
            continue;
        paths.push_back(relative);
    }
    std::sort(paths.begin(), paths.end());
    for (const auto& relative : paths)
        lines += sha256Hex(bundle / relative) + "  " + relative + "\n";
    writeFile(bundle / "Contents/_CodeSignature/SHA256SUMS", lines);
}

// Writes the bundle into `parent` and seals it. Returns the bundle folder.
inline fs::path makeBundle(const fs::path& parent, const BundleLayout& layout = {}, bool sealed = true) {
    const fs::path bundle = parent / layout.folderName;
    fs::create_directories(bundle / "Contents/MacOS");
    writeFile(bundle / "Contents/Resources/ZandPlugin.json",
              layout.manifestBytes.value_or(manifestJson(layout)));
    writeFile(bundle / "Contents/Info.plist", infoPlist(layout));
    if (layout.writeExecutable && layout.executableName &&
        layout.executableName->find('/') == std::string::npos &&
        layout.executableName->find("..") == std::string::npos && !layout.executableName->empty()) {
        const fs::path executable = bundle / "Contents/MacOS" / *layout.executableName;
        writeFile(executable, "#!/bin/sh\nexit 0\n");
        ::chmod(executable.c_str(), layout.executableIsExecutable ? 0755 : 0644);
    }
    for (const auto& [path, bytes] : layout.files)
        writeFile(bundle / path, bytes);
    if (sealed)
        seal(bundle);
    return bundle;
}

} // namespace kyrozand::test
