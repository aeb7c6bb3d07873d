/*
 * These tests cover the PluginCollection value itself: its validation, the order of its actions,
 * its JSON form and its equality. The helpers build collections that pass validation, and each
 * case then changes a detail, so the sentence from problemOf can be tied to that change; an empty
 * sentence means no problem. Decoding and validation are separate steps. A malformed document
 * raises a DecodeError, while a well-formed one that breaks a rule is reported only by validate().
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginCollection.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using Layout = PluginCollection::Layout;

namespace {

PluginCollectionItem item(std::string id, std::optional<PluginAction> action = std::nullopt) {
    return PluginCollectionItem(std::move(id), "Title", "", "", "", std::nullopt, std::nullopt, false, false,
                                std::move(action));
}

// The days are 86,400 seconds apart and the actions are numbered from firstAction, so dates and
// action ids are unique, as validation demands. With the defaults, index 5 holds action D6.
std::vector<PluginCalendarDay> days(int count, int firstAction = 1) {
    std::vector<PluginCalendarDay> out;
    for (int i = 0; i < count; ++i)
        out.emplace_back(Date{86400.0 * i}, PluginAction("D" + std::to_string(firstAction + i), "Day", true));
    return out;
}

PluginCollection inbox(std::vector<PluginCollectionItem> items = {}) {
    return PluginCollection(Layout::inbox, "Inbox", "", "", std::move(items), std::nullopt, std::nullopt, {});
}

// The selected date is instant 0, the same as the first day from days(), so a test can vary the
// days without breaking the selection rule.
PluginCollection calendar(std::optional<std::vector<PluginCalendarDay>> d) {
    return PluginCollection(Layout::calendar, "Month", "", "", {}, Date{0}, std::move(d), {});
}

// Tells a limit counted in characters from one counted in bytes: 100 of these are 400 bytes.
std::string emoji(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\xF0\x9F\x98\x80"; // one character, four bytes
    return s;
}

} // namespace

TEST(PluginCollectionValidation, SizeRulesComeFirst) {
    // 96 items is the largest size allowed. All ids are distinct, so the 97th item fails by count
    // and not as a duplicate.
    std::vector<PluginCollectionItem> ninetySix;
    for (int i = 0; i < 96; ++i)
        ninetySix.push_back(item("i" + std::to_string(i)));
    EXPECT_EQ(problemOf([&] { inbox(ninetySix).validate(); }), "");
    auto ninetySeven = ninetySix;
    ninetySeven.push_back(item("i96"));
    EXPECT_EQ(problemOf([&] { inbox(ninetySeven).validate(); }), "Invalid collection size.");

    // A duplicate id is a size fault, found before the bad id of the first item.
    EXPECT_EQ(problemOf([&] {
                  inbox({item("1bad"), item("a"), item("a")}).validate();
              }),
              "Invalid collection size.");
    // Canonically equal ids are the same id: "é" precomposed and decomposed.
    EXPECT_EQ(problemOf([&] {
                  inbox({item("caf\xC3\xA9"), item("cafe\xCC\x81")}).validate();
              }),
              "Invalid collection size.");

    // The upper limits are 100 characters for the title, 300 for the subtitle, 500 for the empty
    // text, and 4 actions. The title must not be empty, while the other two texts may be. The
    // first case sits on every limit at once and the failing cases each pass one of them.
    struct Case {
        std::string title, subtitle, emptyText;
        int actions;
        std::string sentence;
    } cases[] = {
        {std::string(100, 'T'), std::string(300, 's'), std::string(500, 'e'), 4, ""},
        {emoji(100), "", "", 0, ""},
        {std::string(101, 'T'), "", "", 0, "Invalid collection size."},
        {"", "", "", 0, "Invalid collection size."},
        {"T", std::string(301, 's'), "", 0, "Invalid collection size."},
        {"T", "", std::string(501, 'e'), 0, "Invalid collection size."},
        {"T", "", "", 5, "Invalid collection size."},
    };
    for (const auto& c : cases) {
        auto col = inbox();
        col.title = c.title;
        col.subtitle = c.subtitle;
        col.emptyText = c.emptyText;
        // Distinct ids leave the number of actions as the only thing wrong in the last case.
        for (int i = 0; i < c.actions; ++i)
            col.actions.emplace_back("A" + std::to_string(i), "Act", true);
        EXPECT_EQ(problemOf([&] { col.validate(); }), c.sentence) << c.title.size() << " " << c.actions;
    }
}

TEST(PluginCollectionValidation, ItemRules) {
    // Each change is applied to a fresh valid item, so one field alone decides the result. Ids
    // start with a letter and have at most 64 characters; a date must be finite but may lie before
    // the reference instant.
    struct Case {
        std::function<void(PluginCollectionItem&)> change;
        bool valid;
    } cases[] = {
        {[](auto& i) { i.id = std::string(64, 'a'); }, true},
        {[](auto& i) { i.id = std::string(65, 'a'); }, false},
        {[](auto& i) { i.id = "9a"; }, false},
        {[](auto& i) { i.id = "_a"; }, false},
        {[](auto& i) { i.id = "a-b"; }, false},
        {[](auto& i) { i.id = "a.b"; }, false},
        {[](auto& i) { i.id = "ab\n"; }, true}, // the anchored pattern tolerates one final line feed
        {[](auto& i) { i.title = ""; }, false},
        {[](auto& i) { i.title = std::string(160, 't'); }, true},
        {[](auto& i) { i.title = std::string(161, 't'); }, false},
        {[](auto& i) { i.subtitle = std::string(201, 's'); }, false},
        {[](auto& i) { i.detail = std::string(501, 'd'); }, false},
        {[](auto& i) { i.category = std::string(81, 'c'); }, false},
        {[](auto& i) { i.symbol = std::string(80, 'x'); }, true},
        {[](auto& i) { i.symbol = std::string(81, 'x'); }, false},
        {[](auto& i) { i.date = Date{INFINITY}; }, false},
        {[](auto& i) { i.date = Date{NAN}; }, false},
        {[](auto& i) { i.date = Date{-1e9}; }, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto it = item("a");
        c.change(it);
        // The lambdas have no printable name, so the running index identifies a failing case.
        EXPECT_EQ(problemOf([&] { inbox({it}).validate(); }), c.valid ? "" : "Invalid collection item.") << n;
        ++n;
    }
}

TEST(PluginCollectionValidation, CalendarAndDates) {
    // A calendar has four, five or six full weeks. That is why 49 days fail although they also
    // divide by seven.
    for (int count : {28, 35, 42})
        EXPECT_EQ(problemOf([&] { calendar(days(count)).validate(); }), "") << count;
    for (int count : {0, 27, 36, 49})
        EXPECT_EQ(problemOf([&] { calendar(days(count)).validate(); }), "Invalid calendar collection.")
            << count;
    EXPECT_EQ(problemOf([&] { calendar(std::nullopt).validate(); }), "Invalid calendar collection.");

    // A calendar needs its selected date as well as its days; the grid alone is not enough.
    auto noSelection = calendar(days(28));
    noSelection.selectedDate.reset();
    EXPECT_EQ(problemOf([&] { noSelection.validate(); }), "Invalid calendar collection.");

    // The sixth day takes the action id of the first. Its date stays unique, so the repeated id
    // alone causes the problem.
    auto sharedAction = calendar(days(28));
    (*sharedAction.days)[5].action.id = "D1";
    EXPECT_EQ(problemOf([&] { sharedAction.validate(); }), "Invalid calendar collection.");

    auto sharedDate = calendar(days(28));
    (*sharedDate.days)[5].date = Date{0};
    EXPECT_EQ(problemOf([&] { sharedDate.validate(); }), "Invalid calendar collection.");
    (*sharedDate.days)[5].date = Date{-0.0}; // the same instant as 0
    EXPECT_EQ(problemOf([&] { sharedDate.validate(); }), "Invalid calendar collection.");
    (*sharedDate.days)[5].date = Date{NAN};
    EXPECT_EQ(problemOf([&] { sharedDate.validate(); }), "Invalid calendar collection.");

    // An item may carry a date in any layout that lists it, here an inbox. The calendar rule
    // concerns only the collection's own days and selected date.
    auto datedInbox = inbox({item("a")});
    datedInbox.items[0].date = Date{12};
    EXPECT_EQ(problemOf([&] { datedInbox.validate(); }), "");
    // Presence is what counts: an empty list of days is still a value and is refused outside a
    // calendar.
    auto emptyDays = inbox();
    emptyDays.days = std::vector<PluginCalendarDay>{};
    EXPECT_EQ(problemOf([&] { emptyDays.validate(); }), "Dates require a calendar collection.");
    auto selected = inbox();
    selected.selectedDate = Date{0};
    EXPECT_EQ(problemOf([&] { selected.validate(); }), "Dates require a calendar collection.");
}

// The order is the collection's actions, then those of the items, then those of the days, 2 + 2 +
// 28 = 32 in all. Item "n" has no action and leaves no gap, and A2 is listed although its flag is
// false.
TEST(PluginCollectionDisplayActions, CollectionThenItemsThenDays) {
    auto col = calendar(days(28));
    col.actions = {PluginAction("A1", "One", true), PluginAction("A2", "Two", false)};
    col.items = {item("x", PluginAction("X", "X", true)), item("n"), item("y", PluginAction("Y", "Y", true))};
    std::vector<std::string> ids;
    for (const auto& a : col.displayActions())
        ids.push_back(a.id);
    std::vector<std::string> expected{"A1", "A2", "X", "Y"};
    for (int i = 1; i <= 28; ++i)
        expected.push_back("D" + std::to_string(i));
    EXPECT_EQ(ids, expected);
}

TEST(PluginCollectionJson, OptionalKeysAndRoundTrip) {
    auto col = inbox({item("a")});
    // Optional values that are not set must be left out entirely, not written as null, so the text
    // is searched for their keys.
    const auto text = json::write(col.toJson());
    EXPECT_EQ(text.find("selectedDate"), std::string::npos);
    EXPECT_EQ(text.find("\"days\""), std::string::npos);
    EXPECT_EQ(text.find("symbol"), std::string::npos);
    EXPECT_EQ(text.find("\"date\""), std::string::npos);
    // The closing quote is part of the search text, so the key "actions", which is present, does
    // not match.
    EXPECT_EQ(text.find("action\""), std::string::npos);

    // Fills every optional field, including a negative fractional date, so the round trip below
    // would reveal any field lost in writing or reading.
    auto full = calendar(days(28));
    full.items = {PluginCollectionItem("a", "T", "s", "d", "c", "star", Date{-5.5}, true, false,
                                       PluginAction("go", "Go", true, "play", "Sure?"))};
    full.actions = {PluginAction("all", "All", false)};
    EXPECT_EQ(PluginCollection::fromJson(json::parse(json::write(full.toJson()))), full);

    // Unknown layout, missing key and a wrong type are decoding errors, not problems.
    auto j = full.toJson();
    j["layout"] = "grid";
    EXPECT_THROW(PluginCollection::fromJson(j), json::DecodeError);
    j = full.toJson();
    j.erase("emptyText");
    EXPECT_THROW(PluginCollection::fromJson(j), json::DecodeError);
    j = full.toJson();
    // A number is not accepted in place of a boolean, even though 1 could be read as true.
    j["items"][0]["unread"] = 1;
    EXPECT_THROW(PluginCollection::fromJson(j), json::DecodeError);
    j = full.toJson();
    // An explicit null reads as absent and unknown keys are ignored. The result is a calendar
    // without a selected date, which validate() would refuse, so decoding does not validate.
    j["selectedDate"] = nullptr;
    j["extra"] = 1;
    EXPECT_FALSE(PluginCollection::fromJson(j).selectedDate);
}

TEST(PluginCollectionEquality, CanonicalTexts) {
    auto a = inbox({item("a")});
    auto b = a;
    // Equality treats the precomposed and decomposed forms of "é" as the same text although their
    // bytes differ. It does not ignore case, as the capital C below shows.
    a.items[0].title = "caf\xC3\xA9";
    b.items[0].title = "cafe\xCC\x81";
    EXPECT_EQ(a, b);
    b.items[0].title = "Cafe\xCC\x81";
    EXPECT_NE(a, b);
}
