/*
 * These tests feed catalog pages to a PluginCatalogAccumulator and check when a finished catalog
 * becomes readable. Pages sharing a request id build up one pending collection, and a page whose
 * completion flag is true publishes it through entries(). Until then entries() keeps returning the
 * previous catalog, so a series that is abandoned or fails never shows half its content. The
 * helpers build entries that are valid by default, and problemOf turns a thrown problem into its
 * sentence for comparison.
 */
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginCatalogAccumulator.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Operation = PluginBusMessage::Operation;

namespace {

// Two distinct request ids. Switching from one to the other in mid-series is what makes the
// accumulator drop its pending entries.
const Uuid kA = *Uuid::parse("00000000-0000-4000-8000-00000000000A");
const Uuid kB = *Uuid::parse("00000000-0000-4000-8000-00000000000B");

PluginRegisteredAction action(const std::string& id) {
    return PluginRegisteredAction(id, "Title", PluginValueSchema(), PluginValueSchema(),
                                  PluginRegisteredAction::Effect::readOnly, false, 10);
}

// The action takes its id from the address name, so the two agree and the identity rule passes.
// Tests that need a mismatch build the entry by hand.
PluginCatalogEntry actionEntry(const std::string& name, const std::string& plugin = "tools.player") {
    return PluginCatalogEntry(PluginActionAddress(plugin, name), action(name));
}

PluginCatalogEntry channelEntry(const std::string& name, const std::string& plugin = "tools.player") {
    return PluginCatalogEntry(PluginActionAddress(plugin, name), std::nullopt,
                              PluginChannel(name, "Title", PluginChannel::Kind::event, PluginValueSchema()));
}

// Both optionals matter: entries may be absent or present but empty, and complete may be absent,
// false or true. Only true ends a series.
PluginBusMessage page(const Uuid& id, std::optional<std::vector<PluginCatalogEntry>> entries,
                      std::optional<bool> complete = std::nullopt) {
    return PluginBusMessage(Operation::catalog, id, std::nullopt, std::nullopt, std::move(entries),
                            std::nullopt, std::nullopt, std::nullopt, std::nullopt, complete);
}

std::vector<std::string> names(const std::vector<PluginCatalogEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.address.name);
    return out;
}

} // namespace

TEST(PluginCatalogAccumulator, CollectsTheRoutersSeries) {
    PluginCatalogAccumulator acc;
    // The router's form: an empty page, one entry per page, then a bare completion.
    EXPECT_FALSE(acc.receive(page(kA, std::vector<PluginCatalogEntry>{})));
    EXPECT_FALSE(acc.receive(page(kA, std::vector{actionEntry("play")})));
    // An explicit false keeps the series open, just like an absent flag. The channel shares its
    // address with the action "play" and is still no duplicate, because an action and a channel
    // under one name count separately.
    EXPECT_FALSE(acc.receive(page(kA, std::vector{channelEntry("play")}, false)));
    EXPECT_TRUE(acc.entries().empty());
    EXPECT_TRUE(acc.receive(page(kA, std::nullopt, true)));
    EXPECT_EQ(names(acc.entries()), (std::vector<std::string>{"play", "play"}));

    // Other operations change nothing, also in the middle of a series.
    EXPECT_FALSE(acc.receive(page(kB, std::vector{actionEntry("stop")})));
    // This message carries the id of the running series, the pending entry "stop" and a completion
    // flag. If the operation were not looked at first, it would raise a duplicate problem or end
    // the series early.
    PluginBusMessage invoke(Operation::invoke, kB);
    invoke.catalog = std::vector{actionEntry("stop")};
    invoke.complete = true;
    EXPECT_FALSE(acc.receive(invoke));
    EXPECT_TRUE(acc.receive(page(kB, std::vector{actionEntry("next")}, true)));
    EXPECT_EQ(names(acc.entries()), (std::vector<std::string>{"stop", "next"}));
}

TEST(PluginCatalogAccumulator, AnotherRequestAbandonsTheCollection) {
    PluginCatalogAccumulator acc;
    ASSERT_TRUE(acc.receive(page(kA, std::vector{actionEntry("old")}, true)));
    // The id kA has already completed once, so using it again starts a fresh series instead of
    // adding to "old".
    EXPECT_FALSE(acc.receive(page(kA, std::vector{actionEntry("a1"), actionEntry("a2")})));
    EXPECT_EQ(names(acc.entries()), std::vector<std::string>{"old"}); // still the last complete one
    // The page under kB discards a1 and a2, which never completed, so the published catalog holds
    // b1 alone.
    EXPECT_TRUE(acc.receive(page(kB, std::vector{actionEntry("b1")}, true)));
    EXPECT_EQ(names(acc.entries()), std::vector<std::string>{"b1"});

    // A bare completion while idle completes an empty catalog.
    EXPECT_TRUE(acc.receive(page(kA, std::nullopt, true)));
    EXPECT_TRUE(acc.entries().empty());

    // Sets up both kinds of state, a published "x" and a pending "y", so that the reset has to
    // clear each of them.
    ASSERT_TRUE(acc.receive(page(kA, std::vector{actionEntry("x")}, true)));
    acc.receive(page(kB, std::vector{actionEntry("y")}));
    acc.reset();
    EXPECT_TRUE(acc.entries().empty());
    // The pending "y" went with the reset, so it can arrive again under the same id.
    EXPECT_TRUE(acc.receive(page(kB, std::vector{actionEntry("y")}, true)));
    EXPECT_EQ(names(acc.entries()), std::vector<std::string>{"y"});
}

// Each entry breaks one rule, or two at once to show which is tested first. The order is address,
// then exactly one of action and channel, then the definition itself, then agreement between
// address and definition.
TEST(PluginCatalogAccumulator, EntryRulesInOrder) {
    auto both = actionEntry("play");
    both.channel = channelEntry("play").channel;
    // The names differ only in case, so the identity comparison must be exact.
    auto mismatch = PluginCatalogEntry(PluginActionAddress("tools.player", "play"), action("Play"));
    // Breaks two rules: the plugin name is malformed and there is neither action nor channel. The
    // address problem is the one expected.
    auto badAddressAndShape = PluginCatalogEntry(PluginActionAddress("Tools", "play"));
    auto badAction = actionEntry("play");
    badAction.action->timeoutSeconds = 0;
    auto badChannel = channelEntry("play");
    badChannel.channel->title = "";
    // The id "play-it" is invalid and also differs from "other". The expected sentence shows that
    // the definition is checked before the identity.
    auto badNameAndAction =
        PluginCatalogEntry(PluginActionAddress("tools.player", "other"), action("play-it"));

    struct Case {
        const char* what;
        PluginCatalogEntry entry;
        std::string sentence;
    } cases[] = {
        {"neither", PluginCatalogEntry(PluginActionAddress("tools.player", "play")),
         "Invalid catalog entry."},
        {"both", both, "Invalid catalog entry."},
        {"address first", badAddressAndShape, "Invalid action address."},
        {"action invalid", badAction, "Invalid registered action."},
        {"channel invalid", badChannel, "Invalid channel."},
        {"definition before identity", badNameAndAction, "Invalid registered action."},
        {"identity", mismatch, "Catalog identity mismatch."},
    };
    for (const auto& c : cases) {
        // A fresh accumulator for each case keeps a collection left over from a failed page from
        // affecting the next result.
        PluginCatalogAccumulator acc;
        EXPECT_EQ(problemOf([&] { acc.receive(page(kA, std::vector{c.entry}, true)); }), c.sentence)
            << c.what;
    }
}

TEST(PluginCatalogAccumulator, FailureKeepsTheCollectionInProgress) {
    PluginCatalogAccumulator acc;
    ASSERT_TRUE(acc.receive(page(kB, std::vector{actionEntry("old")}, true)));
    EXPECT_FALSE(acc.receive(page(kA, std::vector{actionEntry("play")})));
    // The same action again on a later page of the same series.
    EXPECT_EQ(problemOf([&] {
                  // "stop" is accepted before "play" fails, so the pending collection becomes
                  // play, stop. The completion flag on this page has no effect, because the
                  // problem is raised first.
                  acc.receive(page(kA, std::vector{actionEntry("stop"), actionEntry("play")}, true));
              }),
              "Duplicate catalog entry.");
    EXPECT_EQ(names(acc.entries()), std::vector<std::string>{"old"});
    // Entries before the failing one stayed; the series continues.
    EXPECT_EQ(problemOf([&] { acc.receive(page(kA, std::vector{actionEntry("stop")})); }),
              "Duplicate catalog entry.");
    // The plugin is part of the identity, so "play" from another plugin is accepted. The catalog
    // is then play, stop and this entry, which puts it at index 2.
    EXPECT_TRUE(acc.receive(page(kA, std::vector{actionEntry("play", "tools.other")}, true)));
    EXPECT_EQ(acc.entries().size(), 3u);
    EXPECT_EQ(acc.entries()[2].address.plugin, "tools.other");
}

// The limit is 1,280 entries for a whole series, however they are spread over pages. Exactly 1,280
// passes and 1,281 fails.
TEST(PluginCatalogAccumulator, LimitIsTestedAfterEachPage) {
    std::vector<PluginCatalogEntry> all;
    for (int i = 0; i < 1280; ++i)
        all.push_back(actionEntry("a" + std::to_string(i)));

    PluginCatalogAccumulator acc;
    for (const auto& e : all)
        ASSERT_FALSE(acc.receive(page(kA, std::vector{e})));
    EXPECT_TRUE(acc.receive(page(kA, std::nullopt, true)));
    EXPECT_EQ(acc.entries().size(), 1280u);

    // One page that carries the collection from 1,279 to 1,281 fails only after the page.
    std::vector<PluginCatalogEntry> first(all.begin(), all.end() - 1);
    // 1,279 entries in a single page are accepted, so a page has no smaller limit of its own below
    // that count.
    ASSERT_FALSE(acc.receive(page(kB, first)));
    EXPECT_EQ(problemOf([&] {
                  acc.receive(page(kB, std::vector{all.back(), channelEntry("c")}, true));
              }),
              "Catalog exceeds its limit.");
    EXPECT_EQ(acc.entries().size(), 1280u); // the earlier catalog stays readable
    // Every entry of that page was kept, so a repeat of it is caught as a duplicate.
    EXPECT_EQ(problemOf([&] { acc.receive(page(kB, std::vector{channelEntry("c")})); }),
              "Duplicate catalog entry.");
}
