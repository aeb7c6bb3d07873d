// The plugin authors' reference (SDK/README.md) against the host: every JSON example
// in it passes the same rules a running plugin's lines pass, and its lists of features,
// message types and spellings are the host's own. When the host changes, this fails
// until the reference says the same.

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "Plugins/PluginSession.h"
#include "CollectionSymbols.h"
#include "zand/widgets/Symbols.h"
#include "zand/PluginManifest.h"
#include "zand/PluginMessage.h"

namespace kyrozand::test {
namespace {

std::string referenceText() {
    const auto path = std::filesystem::path(ZAND_TEST_FIXTURES) / "../../../SDK/README.md";
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Example {
    std::string kind;
    std::string json;
    int line = 0;
};

// Each fenced JSON block that a "<!-- check: kind -->" comment announces.
std::vector<Example> examples(const std::string& text) {
    std::vector<Example> found;
    const std::regex marker(R"(<!-- check: ([a-z]+) -->\s*```json\n([\s\S]*?)```)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), marker); it != std::sregex_iterator(); ++it) {
        const auto at = static_cast<std::size_t>(it->position(0));
        found.push_back({(*it)[1].str(), (*it)[2].str(),
                         static_cast<int>(std::count(text.begin(), text.begin() + at, '\n')) + 1});
    }
    return found;
}

const PluginSession::Features& allFeatures() {
    static const PluginSession::Features features(PluginSession::hostFeatures().begin(),
                                                  PluginSession::hostFeatures().end());
    return features;
}

// What the store does with a line a plugin sent after its handshake, short of keeping it.
void checkPluginMessage(const zand::PluginMessage& message) {
    const auto session = message.session;
    const auto verdict = PluginSession::check(message, message.pluginID, session, message.type != "ready", 0);
    if (verdict == PluginSession::Verdict::handshake)
        return;
    PluginSession::checkGate(message, allFeatures());
    if (message.snapshot) {
        message.snapshot->validate();
        PluginSession::checkSnapshotDemands(*message.snapshot, allFeatures());
    }
    if (message.bus) {
        if (message.bus->registration)
            message.bus->registration->validate();
        if (message.bus->update)
            message.bus->update->validate();
        if (message.bus->address)
            message.bus->address->validate();
    }
    if (message.agenda)
        message.agenda->validate(message.agenda->fetchedAt);
    if (message.caption)
        message.caption->validate();
}

TEST(PluginReference, EveryExamplePassesTheHostsRules) {
    const std::string text = referenceText();
    ASSERT_FALSE(text.empty()) << "SDK/README.md not found";
    const auto list = examples(text);
    ASSERT_GE(list.size(), 15u);
    const std::set<std::string> hostSent{"hello", "action", "bus", "viewEvent"};
    for (const auto& example : list) {
        SCOPED_TRACE("SDK/README.md:" + std::to_string(example.line) + " (" + example.kind + ")");
        try {
            const auto value = zand::json::parse(example.json);
            if (example.kind == "manifest") {
                zand::PluginManifest::fromJson(value).validate();
            } else if (example.kind == "panel") {
                zand::PluginSnapshot snapshot("Example", "", "");
                snapshot.panels = std::vector{zand::PluginPanel::fromJson(value)};
                snapshot.validate();
                PluginSession::checkSnapshotDemands(snapshot, allFeatures());
            } else {
                ASSERT_EQ(example.kind, "message");
                const auto message = zand::PluginMessage::fromJson(value);
                // A line the plugin writes must fit the framing as it stands in the text.
                EXPECT_NO_THROW((void)message.encoded());
                // The host numbers all of its messages 0; a plugin only its "ready".
                if (message.sequence == 0 && message.type != "ready") {
                    EXPECT_TRUE(hostSent.contains(message.type)) << message.type;
                    if (message.bus && message.bus->address)
                        message.bus->address->validate();
                } else {
                    checkPluginMessage(message);
                }
            }
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(PluginReference, NamesTheHostsFeaturesAndMessageTypes) {
    const std::string text = referenceText();
    for (const auto& feature : PluginSession::hostFeatures())
        EXPECT_NE(text.find("| `" + feature + "` |"), std::string::npos) << feature << " is not in the table";
    // The hello example lists them in the host's order.
    std::string hello = "\"features\":[";
    for (std::size_t i = 0; i < PluginSession::hostFeatures().size(); ++i)
        hello += (i ? ",\"" : "\"") + PluginSession::hostFeatures()[i] + "\"";
    EXPECT_NE(text.find(hello + "]"), std::string::npos);
    for (const auto type : PluginSession::acceptedTypes())
        EXPECT_NE(text.find("\"" + std::string(type) + "\""), std::string::npos) << type;
    EXPECT_NE(text.find(std::to_string(PluginSession::hostFeatures().size()) + " [features]"), std::string::npos);
}

// The reference lists exactly the names the plugin library draws by itself: its own and
// its collections'.
TEST(PluginReference, ListsTheSymbolNamesTheLibraryDraws) {
    const std::string text = referenceText();
    const auto begin = text.find("<!-- symbols -->");
    const auto end = text.find("<!-- /symbols -->");
    ASSERT_NE(begin, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    QStringList listed;
    const std::regex name("`([a-z0-9.]+)`");
    const std::string block = text.substr(begin, end - begin);
    for (auto it = std::sregex_iterator(block.begin(), block.end(), name); it != std::sregex_iterator(); ++it)
        listed << QString::fromStdString((*it)[1].str());
    zand::registerCollectionSymbols();
    for (const auto& symbol : listed)
        EXPECT_TRUE(zand::symbols::has(symbol)) << symbol.toStdString() << " is listed but not drawn";
    // Each test runs in a process of its own, so only the library's drawings are there.
    QStringList drawn = zand::symbols::names();
    drawn.sort();
    listed.sort();
    EXPECT_EQ(listed, drawn);
}

} // namespace
} // namespace kyrozand::test
