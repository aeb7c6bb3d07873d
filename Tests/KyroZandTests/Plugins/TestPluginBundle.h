#pragma once

// Bundles of the test plugin: its program, a manifest with the id and launch mode, and
// a scenario that says what it sends when (see Tests/PluginFixtures/TestPlugin).

#include <QDir>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Plugins/PluginFixtures.h"

namespace kyrozand::test {

struct TestPluginSetup {
    std::string id = "com.example.testplugin";
    std::optional<std::string> launchMode; // "application" or none
    std::string scenario = "{}";           // JSON of Contents/Resources/Scenario.json
    // Further files of the bundle by their path in it (e.g. "Contents/Resources/Views/index.html").
    std::map<std::string, std::string> files;
    // The executable's bytes in place of the test plugin's program.
    std::optional<std::string> executable;
};

inline std::string testPluginManifest(const TestPluginSetup& setup) {
    return "{\"id\":" + zand::json::write(setup.id) +
           ",\"name\":\"Test Plugin\",\"version\":\"1.0.0\",\"apiVersion\":1,"
           "\"summary\":\"Plays a plugin.\",\"capabilities\":[\"Plays a plugin\"]" +
           (setup.launchMode ? ",\"launchMode\":" + zand::json::write(*setup.launchMode) : std::string()) +
           "}";
}

inline fs::path makeTestPluginBundle(const fs::path& parent, const TestPluginSetup& setup) {
    BundleLayout layout;
    layout.folderName = setup.id + ".app";
    layout.id = setup.id;
    layout.manifestBytes = testPluginManifest(setup);
    layout.executableName = "testplugin";
    layout.writeExecutable = false;
    layout.files["Contents/Resources/Scenario.json"] = setup.scenario;
    for (const auto& [path, content] : setup.files)
        layout.files[path] = content;
    const fs::path bundle = makeBundle(parent, layout, false);
    const fs::path executable = bundle / "Contents/MacOS/testplugin";
    if (setup.executable)
        writeFile(executable, *setup.executable);
    else
        fs::copy_file(KYROZAND_TEST_PLUGIN, executable, fs::copy_options::overwrite_existing);
    ::chmod(executable.c_str(), 0755);
    seal(bundle);
    return bundle;
}

// The lines the test plugin logged (in the TMPDIR it was given).
// The plugin's whole lines so far. The plugin may be writing its next line meanwhile (a
// long one in several writes): a last line without its newline is not whole yet.
inline std::vector<std::string> pluginLog(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!in.eof())
            lines.push_back(line);
    return lines;
}

inline bool logHas(const fs::path& file, const std::string& fragment) {
    for (const auto& line : pluginLog(file))
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

} // namespace kyrozand::test
