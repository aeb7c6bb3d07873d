/*
 * Checks how the agenda cache takes in plugin contributions for single days and gives them back as
 * rows, with zone and time under the test's control. The fixture pins TZ to UTC and hands the
 * cache a clock that reads its `now` member, so assigning `now` moves the cache's time.
 * Contributions enter through store(), which reports whether the day was accepted, and leave
 * through agenda(), limited to the plugins listed. TZ belongs to the whole process, so these tests
 * must not share it with threads that read local time.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Plugins/PluginAgendaCache.h"

namespace kyrozand {
namespace {

using zand::Date;
using zand::PluginAgenda;
using zand::PluginAgendaEntry;

// Runs with the session's time zone set to `zone`, restored afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // Copied into a string before setenv runs, because the pointer from getenv may not outlive
        // a change to the environment.
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        // Makes the C library read TZ again; without it, some time functions may go on using the
        // old zone.
        tzset();
    }
    ~ZoneScope() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty means TZ was not set at all, which the destructor restores with unsetenv. An empty
    // string would be a set value and is kept apart from that.
    std::optional<std::string> previous_;
};

// The text must parse, as the result is dereferenced unchecked.
Date at(const char* iso) {
    return *Date::fromIso8601(iso);
}

// Each entry lasts 1800 seconds, so one starting at 08:00 ends at 08:30, as the expected row
// further down spells out.
PluginAgendaEntry entry(std::string id, Date start) {
    return PluginAgendaEntry(std::move(id), "Stand-up", start, Date{start.secondsSinceReference + 1800},
                             false, "Work", "#3366FF", "Room 2", "https://example.com/e", std::nullopt,
                             "ext-1", false);
}

PluginAgenda contribution(Date day, Date expires, std::vector<PluginAgendaEntry> entries) {
    return PluginAgenda(day, day, expires, std::move(entries));
}

TEST(AgendaDayStart, FollowsTheSessionZoneIncludingAMissingMidnight) {
    struct Case {
        const char* zone;
        const char* instant;
        const char* start;
    };
    // Berlin is at UTC+1, so 23:30Z is already 00:30 on the 13th and that day began at 23:00Z. New
    // York changes its clocks on this date: noon UTC falls in UTC-4, but midnight was still UTC-5,
    // hence 05:00Z and not 04:00Z.
    for (const Case& c : {Case{"UTC", "2026-12-12T15:30:00Z", "2026-12-12T00:00:00Z"},
                          Case{"Europe/Berlin", "2026-12-12T23:30:00Z", "2026-12-12T23:00:00Z"},
                          Case{"America/New_York", "2026-03-08T12:00:00Z", "2026-03-08T05:00:00Z"},
                          // The clocks jump from 00:00 to 01:00: the day starts at 01:00 (UTC-2).
                          Case{"America/Sao_Paulo", "2018-11-04T15:00:00Z", "2018-11-04T03:00:00Z"}}) {
        ZoneScope zone(c.zone);
        EXPECT_EQ(startOfDay(at(c.instant)).iso8601(), c.start) << c.zone;
    }
}

class AgendaCacheTest : public ::testing::Test {
protected:
    // Declared first, so the zone is set before the other members are built and restored after
    // they are gone.
    ZoneScope zone{"UTC"};
    Date now = at("2026-12-12T10:00:00Z");
    PluginAgendaCache cache{[this] { return now; }};
    // Ten minutes after the first `now`, worked out once: it stays put when a test moves `now`. It
    // must be declared after `now`.
    Date later{now.secondsSinceReference + 600};
};

TEST_F(AgendaCacheTest, RowsComeInPluginOrderWithPrefixedIds) {
    ASSERT_TRUE(cache.store("b.x", contribution(now, later, {entry("1", at("2026-12-12T08:00:00Z"))})));
    ASSERT_TRUE(cache.store("a.y", contribution(now, later,
                                                {entry("9", at("2026-12-12T18:00:00Z")),
                                                 entry("2", at("2026-12-12T07:00:00Z"))})));
    // b.x was stored first, yet a.y leads as in the list passed here. Within a plugin the order
    // sent is kept: "9" at 18:00 stays ahead of "2" at 07:00.
    const auto rows = cache.agenda(now, {"a.y", "b.x"});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "a.y:9");
    EXPECT_EQ(rows[1].id, "a.y:2");
    EXPECT_EQ(rows[2].id, "b.x:1");
    const AgendaEntry expected{"b.x:1",
                               "Stand-up",
                               at("2026-12-12T08:00:00Z"),
                               at("2026-12-12T08:30:00Z"),
                               false,
                               "Work",
                               "#3366FF",
                               QStringLiteral("Room 2"),
                               QUrl(QStringLiteral("https://example.com/e")),
                               std::nullopt,
                               QStringLiteral("ext-1"),
                               std::nullopt,
                               false};
    EXPECT_EQ(rows[2], expected);
    // Only ready plugins contribute.
    EXPECT_EQ(cache.agenda(now, {"b.x"}).size(), 1u);
}

TEST_F(AgendaCacheTest, ExpiredContributionsGiveNoRows) {
    ASSERT_TRUE(cache.store("a.y", contribution(now, later, {entry("1", now)})));
    now = later; // expires exactly now
    EXPECT_TRUE(cache.agenda(now, {"a.y"}).empty());
    // The first call reports a change, the second finds nothing left to drop. The plugin keeps its
    // key with an empty list, or at() below would throw.
    EXPECT_TRUE(cache.expire());
    EXPECT_FALSE(cache.expire());
    EXPECT_TRUE(cache.agendas().at("a.y").empty());
}

TEST_F(AgendaCacheTest, RequestKeepsOnlyTodayAndTheDayAskedFor) {
    const Date ahead = at("2026-12-15T12:00:00Z");
    const Date tomorrow = at("2026-12-13T12:00:00Z");
    ASSERT_TRUE(cache.store("a.y", contribution(now, later, {entry("t", now)})));
    // Nobody has asked for tomorrow yet, so its contribution is refused; after requestAgenda the
    // same one is accepted.
    EXPECT_FALSE(cache.store("a.y", contribution(tomorrow, later, {entry("x", tomorrow)})));
    cache.requestAgenda(tomorrow);
    ASSERT_TRUE(cache.store("a.y", contribution(tomorrow, later, {entry("x", tomorrow)})));
    cache.requestAgenda(ahead);
    EXPECT_EQ(cache.agendaDate(), at("2026-12-15T00:00:00Z"));
    ASSERT_TRUE(cache.store("a.y", contribution(ahead, later, {entry("a", ahead)})));
    // Today and the 15th remain. Asking for the 15th dropped tomorrow's contribution, although
    // that had not expired.
    EXPECT_EQ(cache.agendas().at("a.y").size(), 2u);
    EXPECT_EQ(cache.agenda(tomorrow, {"a.y"}).size(), 0u);
    EXPECT_EQ(cache.agenda(ahead, {"a.y"}).size(), 1u);
    EXPECT_EQ(cache.agenda(now, {"a.y"}).size(), 1u);

    const auto message = cache.agendaRequest("a.y", zand::Uuid::random());
    EXPECT_EQ(message.type, "agendaRequest");
    EXPECT_EQ(message.sequence, 0u);
    EXPECT_EQ(message.agendaDate, at("2026-12-15T00:00:00Z"));
    EXPECT_FALSE(message.agenda);

    cache.remove("a.y");
    EXPECT_TRUE(cache.agendas().empty());
}

} // namespace
} // namespace kyrozand
