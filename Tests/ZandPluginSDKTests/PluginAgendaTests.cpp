#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "zand/ModuleProblem.h"
#include "zand/PluginAgenda.h"
#include "ZandTestSupport.h"

using namespace zand;
using zand::testing::problemOf;
using zand::testing::repeated;

namespace {

const Date kNow{800000000};

PluginAgendaEntry entry(std::string id = "e1") {
    return PluginAgendaEntry(std::move(id), "Stand-up", Date{kNow.secondsSinceReference + 3600},
                             Date{kNow.secondsSinceReference + 5400}, false, "Work", "#a1B2c3", std::nullopt,
                             std::nullopt, std::nullopt, std::nullopt, false);
}

PluginAgenda agenda(std::vector<PluginAgendaEntry> entries = {entry()}) {
    return PluginAgenda(kNow, kNow, Date{kNow.secondsSinceReference + 300}, std::move(entries));
}

// https://example.org/ followed by a path that brings the link to `bytes` bytes.
std::string linkOfBytes(std::size_t bytes) {
    const std::string head = "https://example.org/";
    return head + std::string(bytes - head.size(), 'p');
}

} // namespace

TEST(PluginAgendaEntry, TextAndTimeRules) {
    const std::string invalid = "Invalid agenda entry.";
    struct Case {
        const char* what;
        std::function<void(PluginAgendaEntry&)> change;
        bool valid;
    } cases[] = {
        {"plain", [](auto&) {}, true},
        {"empty id", [](auto& e) { e.id = ""; }, false},
        {"id of 512 bytes", [](auto& e) { e.id = std::string(512, 'i'); }, true},
        {"id of 128 four-byte characters", [](auto& e) { e.id = repeated("\xF0\x9F\x93\x85", 128); }, true},
        {"id of 513 bytes", [](auto& e) { e.id = std::string(513, 'i'); }, false},
        {"title of 300 multi-byte", [](auto& e) { e.title = repeated("\xE2\x82\xAC", 300); }, true},
        {"title of 301", [](auto& e) { e.title = std::string(301, 't'); }, false},
        {"empty title", [](auto& e) { e.title = ""; }, true},
        {"source of 100", [](auto& e) { e.source = std::string(100, 's'); }, true},
        {"source of 101", [](auto& e) { e.source = std::string(101, 's'); }, false},
        {"location of 300", [](auto& e) { e.location = std::string(300, 'l'); }, true},
        {"location of 301", [](auto& e) { e.location = std::string(301, 'l'); }, false},
        {"external id of 512 multi-byte", [](auto& e) { e.externalID = repeated("\xE2\x82\xAC", 512); },
         true},
        {"external id of 513", [](auto& e) { e.externalID = std::string(513, 'x'); }, false},
        {"end equals start", [](auto& e) { e.end = e.start; }, true},
        {"end before start", [](auto& e) { e.end = Date{e.start.secondsSinceReference - 1}; }, false},
        {"start NaN", [](auto& e) { e.start = Date{NAN}; }, false},
        {"end infinite", [](auto& e) { e.end = Date{INFINITY}; }, false},
        {"colour without sign", [](auto& e) { e.color = "a1b2c3"; }, false},
        {"colour of five", [](auto& e) { e.color = "#a1b2c"; }, false},
        {"colour of seven", [](auto& e) { e.color = "#a1b2c3d"; }, false},
        {"colour not hex", [](auto& e) { e.color = "#GGGGGG"; }, false},
        {"colour with final line feed", [](auto& e) { e.color = "#a1b2c3\n"; }, true},
        // Text rules come before the links.
        {"bad text and bad link",
         [](auto& e) {
             e.source = std::string(101, 's');
             e.url = "http://a.b";
         },
         false},
    };
    for (const auto& c : cases) {
        auto e = entry();
        c.change(e);
        EXPECT_EQ(problemOf([&] { e.validate(); }), c.valid ? "" : invalid) << c.what;
    }
}

TEST(PluginAgendaEntry, LinkRule) {
    struct Case {
        std::string link;
        bool valid;
    } cases[] = {
        {"https://example.org/meeting?id=1#start", true},
        {"https://example.org:8443", true},
        {"https://[2001:db8::1]/x", true},
        {linkOfBytes(2048), true},
        {linkOfBytes(2049), false},
        {"http://example.org/", false},
        {"HTTPS://example.org/", false}, // the scheme text is compared exactly
        {"https:///path", false},
        {"https://:443/", false},
        {"https:example.org", false},
        {"https://user@example.org/", false},
        {"https://user:secret@example.org/", false},
        {"https://:secret@example.org/", false},
        {"example.org/path", false},
        {"mailto:someone@example.org", false},
    };
    for (const auto& c : cases) {
        for (bool meeting : {false, true}) {
            auto e = entry();
            (meeting ? e.meetingURL : e.url) = c.link;
            EXPECT_EQ(problemOf([&] { e.validate(); }), c.valid ? "" : "Invalid agenda link.")
                << (meeting ? "meetingURL " : "url ") << c.link;
        }
    }
}

TEST(PluginAgenda, ContributionRules) {
    const std::string invalid = "Invalid agenda contribution.";
    auto withTimes = [](double fetchedOffset, double lifetime) {
        auto a = agenda();
        a.fetchedAt = Date{kNow.secondsSinceReference + fetchedOffset};
        a.expiresAt = Date{a.fetchedAt.secondsSinceReference + lifetime};
        return a;
    };
    std::vector<PluginAgendaEntry> sixtyFour;
    for (int i = 0; i < 64; ++i)
        sixtyFour.push_back(entry("e" + std::to_string(i)));
    auto sixtyFive = sixtyFour;
    sixtyFive.push_back(entry("e64"));
    auto badColour = entry("c");
    badColour.color = "#12345";
    auto badLink = entry("l");
    badLink.url = "http://example.org";

    struct Case {
        const char* what;
        PluginAgenda agenda;
        std::string sentence;
    } cases[] = {
        {"plain", agenda(), ""},
        {"no entries", agenda({}), ""},
        {"fetched 30 s ahead", withTimes(30, 0), ""},
        {"fetched 30.001 s ahead", withTimes(30.001, 0), invalid},
        {"expires when fetched", withTimes(0, 0), ""},
        {"lives 600 s", withTimes(0, 600), ""},
        {"lives 600.001 s", withTimes(0, 600.001), invalid},
        {"expires before fetched", withTimes(0, -1), invalid},
        {"date NaN", PluginAgenda(Date{NAN}, kNow, kNow, {}), invalid},
        {"64 entries", agenda(sixtyFour), ""},
        {"65 entries", agenda(sixtyFive), invalid},
        // Uniqueness comes before the entries' own checks.
        {"repeated id, second invalid", agenda({entry("x"), badColour}), "Invalid agenda entry."},
        {"repeated invalid id",
         agenda({entry("x"),
                 [] {
                     auto e = entry("x");
                     e.color = "";
                     return e;
                 }()}),
         invalid},
        {"canonically equal ids", agenda({entry("\xC3\xA9"), entry("e\xCC\x81")}), invalid},
        {"first failing entry decides", agenda({badLink, badColour}), "Invalid agenda link."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(problemOf([&] { c.agenda.validate(kNow); }), c.sentence) << c.what;
    // The day itself is compared with nothing.
    auto past = agenda();
    past.date = Date{0};
    EXPECT_EQ(problemOf([&] { past.validate(kNow); }), "");
}

TEST(PluginAgenda, Json) {
    auto e = entry();
    e.location = "Room 1";
    e.url = "https://example.org/a/b";
    e.meetingURL = "https://meet.example.org/x";
    e.externalID = "ext";
    e.isTask = true;
    const auto a = agenda({e, entry("e2")});
    EXPECT_EQ(PluginAgenda::fromJson(json::parse(json::write(a.toJson()))), a);
    EXPECT_EQ(json::write(entry().toJson()),
              R"({"allDay":false,"color":"#a1B2c3","end":800005400,"id":"e1","isTask":false,"source":"Work",)"
              R"("start":800003600,"title":"Stand-up"})");
    EXPECT_EQ(json::write(e.toJson()["url"]), R"("https:\/\/example.org\/a\/b")");

    auto nulls = entry().toJson();
    for (const char* key : {"location", "url", "meetingURL", "externalID"})
        nulls[key] = nullptr;
    EXPECT_EQ(PluginAgendaEntry::fromJson(nulls), entry());

    for (const char* key : {"id", "title", "start", "end", "allDay", "source", "color", "isTask"}) {
        auto missing = entry().toJson();
        missing.erase(key);
        EXPECT_THROW((void)PluginAgendaEntry::fromJson(missing), json::DecodeError) << key;
    }
    for (const auto& [key, value] :
         std::vector<std::pair<const char*, json::Value>>{{"isTask", "true"},
                                                          {"start", "800003600"},
                                                          {"url", 1},
                                                          {"url", ""},
                                                          {"url", "https://a b.org"},
                                                          {"meetingURL", "https://x.org/%zz"}}) {
        auto wrong = entry().toJson();
        wrong[key] = value;
        EXPECT_THROW((void)PluginAgendaEntry::fromJson(wrong), json::DecodeError)
            << key << " " << value.dump();
    }
    // A well-formed link of another scheme reads, and only validation refuses it.
    auto http = entry().toJson();
    http["url"] = "http://example.org";
    EXPECT_EQ(problemOf([&] { PluginAgendaEntry::fromJson(http).validate(); }), "Invalid agenda link.");

    for (const char* key : {"date", "fetchedAt", "expiresAt", "entries"}) {
        auto missing = agenda().toJson();
        missing.erase(key);
        EXPECT_THROW((void)PluginAgenda::fromJson(missing), json::DecodeError) << key;
    }
}
