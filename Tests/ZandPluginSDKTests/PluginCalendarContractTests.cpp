#include <gtest/gtest.h>

#include "ZandTestSupport.h"
#include "zand/CanonicalJson.h"
#include "zand/PluginCalendar.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

const char* const kRange = "Choose a calendar range of at most two days and a whole-number page.";
const char* const kLimits = "Calendar event exceeds the text or date limits.";
const char* const kChanged = "Calendar list changed. Start again at the first page.";

PluginValues rangeArgs(double start, double end, double offset) {
    return {{"start", PluginValue::number(start)},
            {"end", PluginValue::number(end)},
            {"offset", PluginValue::number(offset)}};
}

PluginCalendarEvent event(int n, std::string title = "Stand-up") {
    PluginCalendarEvent e;
    e.reference = PluginCalendarReference("work", "native:" + std::to_string(n), "single");
    e.title = std::move(title);
    e.calendarName = "Work";
    e.start = 1'800'000'000.0 + n * 60;
    e.end = e.start + 1800;
    return e;
}

std::string eventsOf(const PluginValues& v) {
    return *v.at("events").stringValue();
}
double numberOf(const PluginValues& v, const char* key) {
    return *v.at(key).numberValue();
}

} // namespace

TEST(CanonicalJson, SortsMembersKeepsSlashesAndWritesWholeNumbersBare) {
    json::Value v = json::object();
    v["url"] = "https://example.org/a\\/b";
    v["b"] = 3.0;
    v["a"] = json::Value::array({0.5, "\"\n\x01"});
    EXPECT_EQ(json::writeCanonical(v), R"({"a":[0.5,"\"\n\u0001"],"b":3,"url":"https://example.org/a\\/b"})");
}

TEST(CalendarContract, RangeRules) {
    struct Case {
        double start, end, offset;
        std::string problem;
    } cases[] = {
        {1000, 1000, 0, kRange},               // empty range
        {1000, 1000 + 172800, 0, ""},          // exactly two days
        {1000, 1000 + 172800.5, 0, kRange},    // half a second more
        {1000.25, 2000.75, 0, ""},             // fractional bounds are fine
        {-2208988800, -2208988700, 0, ""},     // earliest start
        {-2208988801, -2208988700, 0, kRange}, // one second before
        {4133980700, 4133980800, 0, ""},       // latest end
        {4133980700, 4133980801, 0, kRange},   // one second after
        {1000, 2000, 2.5, kRange},             // a page must be whole
        {1000, 2000, -1, "Number is outside its limits."},
        {1000, 2000, 10001, "Number is outside its limits."},
        {1000, 2000, 10000, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            problemOf([&] { (void)PluginCalendarContract::range(rangeArgs(c.start, c.end, c.offset)); }),
            c.problem)
            << c.start << " " << c.end << " " << c.offset;
    auto args = rangeArgs(1000, 2000, 6);
    const auto range = PluginCalendarContract::range(args);
    EXPECT_EQ(range.start.unixSeconds(), 1000);
    EXPECT_EQ(range.offset, 6);
    args.erase("offset");
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::range(args); }), "Missing argument: offset");
    args = rangeArgs(1000, 2000, 0);
    args.emplace("extra", PluginValue::boolean(true));
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::range(args); }), "Unexpected action arguments.");
}

TEST(CalendarContract, PagesThirteenEventsBySixes) {
    std::vector<PluginCalendarEvent> events;
    for (int i = 0; i < 13; ++i)
        events.push_back(event(i));
    struct Case {
        std::int64_t offset;
        std::size_t count;
        double next;
    } cases[] = {{0, 6, 6}, {6, 6, 12}, {12, 1, -1}, {13, 0, -1}};
    for (const auto& c : cases) {
        const auto page = PluginCalendarContract::page(events, c.offset, Date::fromUnixSeconds(42));
        EXPECT_EQ(json::parse(eventsOf(page)).size(), c.count) << c.offset;
        EXPECT_EQ(numberOf(page, "next"), c.next) << c.offset;
        EXPECT_EQ(numberOf(page, "total"), 13);
        EXPECT_EQ(numberOf(page, "observed_at"), 42);
    }
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::page(events, 14, Date{}); }), kChanged);
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::page(events, -1, Date{}); }), kChanged);

    const auto empty = PluginCalendarContract::page({}, 0, Date{});
    EXPECT_EQ(eventsOf(empty), "[]");
    EXPECT_EQ(numberOf(empty, "next"), -1);

    std::vector<PluginCalendarEvent> tooMany(10001, event(1));
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::page(tooMany, 0, Date{}); }), kChanged);
}

TEST(CalendarContract, PageStopsBeforeTwoKilobytesAndFailsOnABadEventLater) {
    // Three events of about 700 bytes each: the third would pass 2,048 bytes.
    std::vector<PluginCalendarEvent> events;
    for (int i = 0; i < 3; ++i) {
        auto e = event(i, repeated("t", 180));
        e.reference.calendar = repeated("c", 400);
        events.push_back(e);
    }
    const auto page = PluginCalendarContract::page(events, 0, Date{});
    EXPECT_EQ(json::parse(eventsOf(page)).size(), 2u);
    EXPECT_LE(eventsOf(page).size(), 2048u);
    EXPECT_EQ(numberOf(page, "next"), 2);

    std::vector<PluginCalendarEvent> bad{event(0), event(1, repeated("x", 181))};
    EXPECT_EQ(problemOf([&] { (void)PluginCalendarContract::page(bad, 0, Date{}); }), kLimits);
}

TEST(CalendarContract, EventChecks) {
    struct Case {
        std::function<void(PluginCalendarEvent&)> change;
        std::string problem;
    } cases[] = {
        {[](auto& e) { e.title = repeated("a", 180); }, ""},
        {[](auto& e) { e.title = repeated("a", 181); }, kLimits},
        {[](auto& e) { e.title = ""; }, kLimits},
        {[](auto& e) { e.calendarName = ""; }, ""},
        {[](auto& e) { e.calendarName = repeated("a", 121); }, kLimits},
        {[](auto& e) { e.end = e.start; }, ""},
        {[](auto& e) { e.end = e.start - 1; }, kLimits},
        {[](auto& e) { e.start = -2208988801; }, kLimits},
        {[](auto& e) { e.reference.occurrence = ""; }, "Invalid calendar reference."},
        {[](auto& e) { e.url = "http://example.org"; }, "Invalid calendar website link."},
        {[](auto& e) { e.meetingURL = "https://meet.example.org/x/y"; }, ""},
        {[](auto& e) {
             e.reference.calendar = repeated("c", 512);
             e.reference.event = repeated("e", 512);
             e.reference.occurrence = repeated("o", 512);
             e.title = repeated("t", 180);
             e.calendarName = repeated("n", 120);
         },
         kLimits}, // each field fits, the whole event does not
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto e = event(1);
        cases[i].change(e);
        EXPECT_EQ(problemOf(e), cases[i].problem) << "case " << i;
    }
}

TEST(CalendarContract, EventJsonIsCanonical) {
    auto e = event(1);
    e.url = "https://example.org/a/b";
    const auto text = PluginCalendarContract::json(e);
    EXPECT_EQ(text.find("\\/"), std::string::npos);
    EXPECT_EQ(text, R"({"allDay":false,"calendarName":"Work","end":1800001860,)"
                    R"("reference":{"calendar":"work","event":"native:1","occurrence":"single"},)"
                    R"("start":1800000060,"title":"Stand-up","url":"https://example.org/a/b"})");
    EXPECT_EQ(json::decodeDocument<PluginCalendarEvent>(text), e);

    // A relative link reads, then fails the link rule; text that is no link at all
    // does not read.
    auto relative = json::parse(text);
    relative["url"] = "example.org/a";
    EXPECT_EQ(problemOf(json::decode<PluginCalendarEvent>(relative)), "Invalid calendar website link.");
    relative["url"] = "https://exa mple.org/";
    // The event's own reading rule and sentence, not the agenda entry's (the two readers
    // once met in one batch of the build and the agenda's won).
    try {
        (void)json::decode<PluginCalendarEvent>(relative);
        ADD_FAILURE() << "a link with a space was read";
    } catch (const json::DecodeError& error) {
        EXPECT_NE(std::string(error.what()).find("it isn\u2019t a valid link."), std::string::npos) << error.what();
    }
}

TEST(CalendarContract, LinksAndBounding) {
    const std::string base = "https://example.org/";
    struct Case {
        std::string link;
        bool safe;
    } cases[] = {
        {base, true},
        {"http://example.org/", false},
        {"https://user@example.org/", false},
        {"https://user:pw@example.org/", false},
        {"https:///path", false},
        {"HTTPS://example.org/", false},
        {base + repeated("a", 500 - base.size()), true},
        {base + repeated("a", 501 - base.size()), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginCalendarContract::safeURL(c.link), c.safe) << c.link;
    EXPECT_EQ(PluginCalendarContract::bounded("abcd\xC3\xA9", 5), "abcd");
    EXPECT_EQ(PluginCalendarContract::bounded("abcd", 5), "abcd");
    EXPECT_EQ(PluginCalendarContract::bounded("e\xCC\x81x", 2), ""); // é of two scalars stays whole
    EXPECT_EQ(PluginCalendarContract::bounded("abc", 0), "");
}

TEST(CalendarContract, ReadArgumentsAndAnswer) {
    auto read = [](PluginValues v) { return problemOf([&] { (void)PluginCalendarContract::reference(v); }); };
    EXPECT_EQ(read({}), "Missing argument: reference");
    EXPECT_EQ(read({{"reference", PluginValue::number(1)}}), "Argument type does not match its schema.");
    EXPECT_THROW((void)PluginCalendarContract::reference({{"reference", PluginValue::string("[1]")}}),
                 json::DecodeError);
    EXPECT_EQ(read({{"reference", PluginValue::string(R"({"calendar":"a","event":"b","occurrence":""})")}}),
              "Invalid calendar reference.");
    EXPECT_EQ(PluginCalendarContract::reference(
                  {{"reference", PluginValue::string(R"({ "occurrence":"1", "event":"b","calendar":"a"})")}}),
              PluginCalendarReference("a", "b", "1"));

    const auto missing = PluginCalendarContract::result(std::nullopt, Date::fromUnixSeconds(7));
    EXPECT_EQ(*missing.at("event").stringValue(), "");
    EXPECT_EQ(*missing.at("status").stringValue(), "missing");
    EXPECT_EQ(numberOf(missing, "observed_at"), 7);
    const auto found = PluginCalendarContract::result(event(2), Date{});
    EXPECT_EQ(*found.at("status").stringValue(), "found");
    EXPECT_EQ(*found.at("event").stringValue(), PluginCalendarContract::json(event(2)));
}

TEST(CalendarContract, CatalogTest) {
    const PluginActionAddress address("demo.calendar", "list_calendar_events");
    auto offered = PluginCalendarContract::list();
    offered.title = "My calendar";
    offered.timeoutSeconds = 30;
    EXPECT_TRUE(PluginCalendarContract::accepts(PluginCatalogEntry(address, offered),
                                                PluginCalendarContract::list()));
    EXPECT_FALSE(PluginCalendarContract::accepts(PluginCatalogEntry(address, offered),
                                                 PluginCalendarContract::read()));
    struct Case {
        std::function<void(PluginRegisteredAction&)> change;
    } refused[] = {
        {[](auto& a) { a.timeoutSeconds = 61; }},
        {[](auto& a) { a.cancellable = false; }},
        {[](auto& a) { a.effect = PluginRegisteredAction::Effect::localChange; }},
        {[](auto& a) { a.input.fields[2].maximum = 9999; }},
        {[](auto& a) { std::swap(a.input.fields[0], a.input.fields[1]); }},
    };
    for (std::size_t i = 0; i < std::size(refused); ++i) {
        auto a = PluginCalendarContract::list();
        refused[i].change(a);
        EXPECT_FALSE(
            PluginCalendarContract::accepts(PluginCatalogEntry(address, a), PluginCalendarContract::list()))
            << i;
    }
    EXPECT_FALSE(PluginCalendarContract::accepts(
        PluginCatalogEntry(address, std::nullopt, PluginChannel("c", "C", PluginChannel::Kind::event, {})),
        PluginCalendarContract::list()));
}
