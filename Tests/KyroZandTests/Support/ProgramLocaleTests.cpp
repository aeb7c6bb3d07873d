// The program speaks English in every locale, with the user's regional order of dates,
// clock and numbers, and every count has its plural. The locales are made directly, so
// these tests need none installed.

#include <gtest/gtest.h>

#include <QDate>
#include <QLocale>
#include <QTime>
#include <QTimeZone>

#include "Features/Calendar/CalendarText.h"
#include "Features/Todos/TodoText.h"
#include "Support/ProgramLocale.h"
#include "Support/RelativeDate.h"
#include "zand/Json.h"

using namespace kyrozand;

namespace {

QLocale program(const char* user) {
    return ProgramLocale::forUser(QLocale(QString::fromLatin1(user)));
}

TEST(ProgramLocale, EnglishWithTheUsersRegion) {
    const struct {
        const char* user;
        const char* program;
    } cases[] = {
        {"C", "en_US"},     {"POSIX", "en_US"}, {"en_US", "en_US"}, {"de_DE", "en_DE"},
        {"en_GB", "en_GB"}, {"de_CH", "en_CH"}, {"nl_NL", "en_NL"}, {"sv_SE", "en_SE"},
    };
    for (const auto& c : cases) {
        const QLocale locale = program(c.user);
        EXPECT_EQ(locale.language(), QLocale::English) << c.user;
        EXPECT_EQ(locale.name(), QString::fromLatin1(c.program)) << c.user;
    }
    // A region without an English of its own keeps its order of day and month, its
    // 24-hour clock and its decimal comma.
    const QLocale french = program("fr_FR");
    EXPECT_EQ(french.language(), QLocale::English);
    EXPECT_EQ(ProgramLocale::date(QDate(2026, 12, 14), french).indexOf(u'1'), 0);
    EXPECT_EQ(ProgramLocale::time(QTime(15, 57), french), QStringLiteral("15:57"));
}

// What the calendar, the notes and the settings show, as a user reads it in each locale.
TEST(ProgramLocale, DatesTimesAndNumbersAsShown) {
    const struct {
        const char* user;
        const char* time;
        const char* range;
        const char* date;
        const char* weekday;
        const char* delay;
        const char* bigCount;
    } cases[] = {
        {"C", "3:57 PM", "3:57 PM – 4:27 PM", "Dec 14, 2026", "Monday", "0.1s", "1,234 characters"},
        {"en_US", "3:57 PM", "3:57 PM – 4:27 PM", "Dec 14, 2026", "Monday", "0.1s", "1,234 characters"},
        {"de_DE", "15:57", "15:57 – 16:27", "14 Dec 2026", "Monday", "0,1s", "1.234 characters"},
    };
    const QTimeZone zone(QTimeZone::utc());
    const auto at = [&](int hour, int minute) {
        const QDateTime moment(QDate(2026, 12, 14), QTime(hour, minute), zone);
        return zand::Date{static_cast<double>(moment.toSecsSinceEpoch()) - zand::Date::referenceToUnix};
    };
    for (const auto& c : cases) {
        const QLocale locale = program(c.user);
        EXPECT_EQ(ProgramLocale::time(QTime(15, 57), locale), QString::fromUtf8(c.time)) << c.user;
        EXPECT_EQ(CalendarText::timeRange(at(15, 57), at(16, 27), zone, locale), QString::fromUtf8(c.range))
            << c.user;
        EXPECT_EQ(ProgramLocale::date(QDate(2026, 12, 14), locale), QString::fromUtf8(c.date)) << c.user;
        EXPECT_EQ(ProgramLocale::weekday(QDate(2026, 12, 14), locale), QString::fromUtf8(c.weekday))
            << c.user;
        EXPECT_EQ(ProgramLocale::decimal(0.1, 1, locale) + u's', QString::fromUtf8(c.delay)) << c.user;
        EXPECT_EQ(
            ProgramLocale::count(1234, QStringLiteral("character"), QStringLiteral("characters"), locale),
            QString::fromUtf8(c.bigCount))
            << c.user;
    }
    // An event into the next day names the day its end falls on.
    EXPECT_EQ(CalendarText::timeRange(at(22, 0), zand::Date{at(1, 0).secondsSinceReference + 86400}, zone,
                                      program("de_DE")),
              QStringLiteral("22:00 – 15 Dec, 01:00"));
}

// Seconds are never shown, whatever a region's own short time holds.
TEST(ProgramLocale, TimesHaveHoursAndMinutesOnlyInEveryLocale) {
    for (const QLocale& user :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory)) {
        const QLocale locale = ProgramLocale::forUser(user);
        const QString text = ProgramLocale::time(QTime(15, 57, 42), locale);
        EXPECT_FALSE(text.contains(QStringLiteral("42")))
            << user.name().toStdString() << ": " << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("57")))
            << user.name().toStdString() << ": " << text.toStdString();
        EXPECT_EQ(locale.language(), QLocale::English) << user.name().toStdString();
    }
}

// The same English sentences, with their plurals, whatever the locale.
TEST(ProgramLocale, CountsAndRelativeDatesHaveTheirPlurals) {
    const struct {
        double secondsAgo;
        const char* notes;    // the notes' list and "Edited …"
        const char* archived; // an archived to-do's completion
    } cases[] = {
        {0, "just now", "now"},
        {5, "just now", "5 seconds ago"},
        {1, "just now", "1 second ago"},
        {60, "1 min. ago", "1 minute ago"},
        {2 * 3600 + 59 * 60, "2 hr. ago", "2 hours ago"},
        {3600, "1 hr. ago", "1 hour ago"},
        {86400, "1 day ago", "yesterday"},
        {2 * 86400, "2 days ago", "2 days ago"},
        {7 * 86400, "1 wk. ago", "last week"},
        {3 * 7 * 86400, "3 wk. ago", "3 weeks ago"},
        {31 * 86400, "1 mo. ago", "last month"},
        {400 * 86400, "1 yr. ago", "last year"},
        {800 * 86400, "2 yr. ago", "2 years ago"},
        {-3600, "just now", "in 1 hour"},
        {-2 * 86400, "just now", "in 2 days"},
        {-86400, "just now", "tomorrow"},
    };
    for (const char* user : {"C", "en_US", "de_DE"}) {
        const QLocale locale = program(user);
        for (const auto& c : cases) {
            EXPECT_EQ(QStringLiteral("Edited ") + RelativeDate::shortStyle(c.secondsAgo, locale),
                      QStringLiteral("Edited ") + QString::fromUtf8(c.notes))
                << user << " " << c.secondsAgo;
            EXPECT_EQ(RelativeDate::spelledOut(-c.secondsAgo, locale), QString::fromUtf8(c.archived))
                << user << " " << c.secondsAgo;
        }
        for (const auto& [n, text] :
             {std::pair{0, "0 characters"}, {1, "1 character"}, {34, "34 characters"}})
            EXPECT_EQ(
                ProgramLocale::count(n, QStringLiteral("character"), QStringLiteral("characters"), locale),
                QString::fromUtf8(text))
                << user;
    }
    // The views' own entry points speak the same words.
    const zand::Date now{1000000};
    EXPECT_EQ(TodoText::relative(zand::Date{now.secondsSinceReference - 86400}, now),
              QStringLiteral("yesterday"));
}

} // namespace
