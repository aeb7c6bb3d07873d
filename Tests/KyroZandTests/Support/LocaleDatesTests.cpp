// Dates and times as a user reads them in their own LC_TIME locale, names of months and
// days included, whether or not the C library has that locale installed: ICU carries
// its own data, so these tests need no locale generated.

#include <gtest/gtest.h>

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

#include "Features/Calendar/CalendarText.h"
#include "Features/Notes/NotesRelativeDate.h"
#include "Plugins/Views/NativePluginsSettings.h"
#include "Support/LocaleDates.h"
#include "zand/Json.h"

using namespace kyrozand;

namespace {

// The calendar header, an agenda row's time range (a plugin's row is drawn the same
// way), the next-event wing's time and the relative times of notes and to-dos, on
// Tuesday 15 December 2026.
TEST(LocaleDates, WhatTheViewsShowInFourLocales) {
    const struct {
        const char* locale;
        const char* weekday;
        const char* date;
        const char* range;
        const char* nextDay;
        const char* notesAgo;
        const char* yesterday;
    } cases[] = {
        {"en_US", "Tuesday", "Dec 15, 2026", "3:57\u202FPM – 4:27\u202FPM",
         "10:00\u202FPM – Dec 16, 1:00\u202FAM", "37 min. ago", "yesterday"},
        {"de_DE", "Dienstag", "15. Dez. 2026", "15:57 – 16:27", "22:00 – 16. Dez., 01:00", "vor 37 Min.",
         "gestern"},
        {"ar_EG", "الثلاثاء", "١٥ ديسمبر ٢٠٢٦", "٣:٥٧ م – ٤:٢٧ م", "١٠:٠٠ م – ١٦ ديسمبر، ١:٠٠ ص",
         "قبل ٣٧ دقيقة", "أمس"},
        {"ja_JP", "火曜日", "2026年12月15日", "15:57 – 16:27", "22:00 – 12月16日 1:00", "37 分前", "昨日"},
    };
    const QTimeZone zone(QTimeZone::utc());
    const auto at = [&](int day, int hour, int minute) {
        const QDateTime moment(QDate(2026, 12, day), QTime(hour, minute), zone);
        return zand::Date{static_cast<double>(moment.toSecsSinceEpoch()) - zand::Date::referenceToUnix};
    };
    const QDate day(2026, 12, 15);
    for (const auto& c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        EXPECT_EQ(LocaleDates::weekday(day, locale), QString::fromUtf8(c.weekday)) << c.locale;
        EXPECT_EQ(LocaleDates::date(day, locale), QString::fromUtf8(c.date)) << c.locale;
        EXPECT_EQ(CalendarText::timeRange(at(15, 15, 57), at(15, 16, 27), zone, locale),
                  QString::fromUtf8(c.range))
            << c.locale;
        // An event into the next day names the day its end falls on.
        EXPECT_EQ(CalendarText::timeRange(at(15, 22, 0), at(16, 1, 0), zone, locale),
                  QString::fromUtf8(c.nextDay))
            << c.locale;
        EXPECT_EQ(LocaleDates::shortAgo(37 * 60 + 10, locale), QString::fromUtf8(c.notesAgo)) << c.locale;
        EXPECT_EQ(LocaleDates::spelledOut(-86400, locale), QString::fromUtf8(c.yesterday)) << c.locale;
    }
}

// The phrases for a moment now, a minute, an hour and a day ago, as LC_TIME names the
// locale: each one wholly in the locale's words, the program's own "just now" only
// where the dates are English. Ahead is now too (a clock set back).
TEST(LocaleDates, RecentMomentsAreToldInTheLocaleAlone) {
    const struct {
        const char* lcTime;
        const char* now;
        const char* minute;
        const char* hour;
        const char* day;
    } cases[] = {
        {"C", "just now", "1 min. ago", "1 hr. ago", "1 day ago"},
        {"en_GB.UTF-8", "just now", "1 min ago", "1 hr ago", "1 day ago"},
        {"de_DE.UTF-8", "jetzt", "vor 1 Min.", "vor 1 Std.", "vor 1 Tag"},
        {"ja_JP.UTF-8", "今", "1 分前", "1 時間前", "1 日前"},
        {"ar_EG.UTF-8", "الآن", "قبل دقيقة واحدة", "قبل ساعة واحدة", "قبل يوم واحد"},
        {"sr_RS.UTF-8@latin", "sada", "pre 1 min.", "pre 1 č.", "pre 1 d."},
        // A name ICU has no data for writes English, its word for now included.
        {"xx_YY.UTF-8", "just now", "1 min. ago", "1 hr. ago", "1 day ago"},
    };
    for (const auto& c : cases) {
        const QString locale = LocaleDates::localeFromEnvironment(nullptr, c.lcTime, nullptr);
        for (double seconds : {0.0, 59.0, -3600.0})
            EXPECT_EQ(LocaleDates::shortAgo(seconds, locale), QString::fromUtf8(c.now))
                << c.lcTime << " " << seconds;
        EXPECT_EQ(LocaleDates::shortAgo(60, locale), QString::fromUtf8(c.minute)) << c.lcTime;
        EXPECT_EQ(LocaleDates::shortAgo(3600, locale), QString::fromUtf8(c.hour)) << c.lcTime;
        EXPECT_EQ(LocaleDates::shortAgo(86400, locale), QString::fromUtf8(c.day)) << c.lcTime;
    }
}

// LC_TIME is chosen as the C library chooses it; a name ICU has no data for writes
// English, not ICU's root form "2026 M12 15".
TEST(LocaleDates, TheLocaleComesFromTheEnvironmentAsTheCLibraryReadsIt) {
    const struct {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        const char* chosen;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", "ja_JP.UTF-8", "de_DE"},
        {"", "de_DE.UTF-8", "ja_JP.UTF-8", "de_DE"},
        {"ja_JP.UTF-8", "de_DE.UTF-8", "", "ja_JP"},
        {nullptr, nullptr, "ar_EG.UTF-8", "ar_EG"},
        {nullptr, "de_DE@euro", nullptr, "de_DE"},
        {nullptr, nullptr, nullptr, "en_US"},
        // A modifier that names a script or a variant is ICU's script or variant.
        {nullptr, "sr_RS.UTF-8@latin", nullptr, "sr_Latn_RS"},
        {nullptr, "sr_RS@latin", nullptr, "sr_Latn_RS"},
        {nullptr, "sr_ME.UTF-8@latin", nullptr, "sr_Latn_ME"},
        {nullptr, "sr_RS.UTF-8", nullptr, "sr_RS"},
        {nullptr, "sr_RS.UTF-8@cyrillic", nullptr, "sr_Cyrl_RS"},
        {nullptr, "uz_UZ.UTF-8@cyrillic", nullptr, "uz_Cyrl_UZ"},
        {nullptr, "be_BY@latin", nullptr, "be_Latn_BY"},
        {nullptr, "sd_IN@devanagari", nullptr, "sd_Deva_IN"},
        {nullptr, "ca_ES.UTF-8@valencia", nullptr, "ca_ES_VALENCIA"},
        {nullptr, "ca_ES@valencia", nullptr, "ca_ES_VALENCIA"},
        {nullptr, "de_DE.ISO-8859-15@euro", nullptr, "de_DE"},
        {nullptr, "tt_RU@iqtelif", nullptr, "tt_RU"},
        {nullptr, nullptr, "sr@latin", "sr_Latn"},
        {"C.UTF-8", "de_DE.UTF-8", nullptr, "en_US"},
        {nullptr, "POSIX", "de_DE", "en_US"},
        {"C", nullptr, nullptr, "en_US"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocaleDates::localeFromEnvironment(c.lcAll, c.lcTime, c.lang),
                  QString::fromLatin1(c.chosen))
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcTime ? c.lcTime : "-") << " "
            << (c.lang ? c.lang : "-");
    EXPECT_EQ(LocaleDates::date(QDate(2026, 12, 15), QStringLiteral("xx_YY")),
              QStringLiteral("Dec 15, 2026"));
}

// ICU's own text for a date of `locale` in the form `skeleton`, as the reference.
QString icuText(const char* locale, const char16_t* skeleton, const QDate& day) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(icu::Locale(locale), status));
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, icu::Locale(locale), status);
    format.adoptTimeZone(icu::TimeZone::getGMT()->clone());
    EXPECT_TRUE(U_SUCCESS(status)) << locale;
    icu::UnicodeString text;
    format.format(static_cast<UDate>(QDateTime(day, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch()),
                  text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// The English regions whose weekday and date are written without ICU write exactly what
// ICU writes, every month and every day of the week; other locales go through ICU.
TEST(LocaleDates, EnglishDatesWithoutIcuAreIcusOwn) {
    for (const char* locale : {"en_US", "en_GB", "en_IE", "en_AU", "en_NZ", "en_IN"}) {
        const QString name = QString::fromLatin1(locale);
        EXPECT_NE(LocaleDates::englishDatePattern(name), nullptr) << locale;
        for (int month = 1; month <= 12; ++month) {
            const QDate day(2026, month, month + 9);
            EXPECT_EQ(LocaleDates::date(day, name), icuText(locale, u"yMMMd", day)) << locale;
        }
        for (int offset = 0; offset < 7; ++offset) {
            const QDate day = QDate(2026, 12, 15).addDays(offset);
            EXPECT_EQ(LocaleDates::weekday(day, name), icuText(locale, u"EEEE", day)) << locale;
        }
    }
    // Canada's September is "Sep" in ICU's data and "Sept" in Qt's: ICU writes it.
    for (const char* locale : {"en_CA", "en_ZA", "en_PH", "de_DE", "sr_Latn_RS", "ja_JP"})
        EXPECT_EQ(LocaleDates::englishDatePattern(QString::fromLatin1(locale)), nullptr) << locale;
}

// A script the environment names is the script the dates are written in.
TEST(LocaleDates, TheScriptOfTheLocaleIsTheScriptOfItsDates) {
    const struct {
        const char* lcTime;
        const char* weekday;
        const char* date;
        const char* ago;
    } cases[] = {
        {"sr_RS.UTF-8@latin", "utorak", "15. dec 2026.", "pre 1 d."},
        {"sr_RS.UTF-8", "уторак", "15. дец 2026.", "пре 1 д."},
        {"ca_ES.UTF-8@valencia", "dimarts", "15 de des. de 2026", "fa 1 dia"},
        {"uz_UZ.UTF-8@cyrillic", "сешанба", "15 дек, 2026", "1 кун олдин"},
    };
    for (const auto& c : cases) {
        const QString locale = LocaleDates::localeFromEnvironment(nullptr, c.lcTime, nullptr);
        EXPECT_EQ(LocaleDates::weekday(QDate(2026, 12, 15), locale), QString::fromUtf8(c.weekday))
            << c.lcTime;
        EXPECT_EQ(LocaleDates::date(QDate(2026, 12, 15), locale), QString::fromUtf8(c.date)) << c.lcTime;
        EXPECT_EQ(LocaleDates::shortAgo(86400 + 60, locale), QString::fromUtf8(c.ago)) << c.lcTime;
    }
}

// The note's line about its last edit reads in the program's English in every region,
// "Edited" included; only the numbers follow the region. The full date is its tooltip.
TEST(LocaleDates, TheLastEditOfANoteIsToldInEnglishWithTheRegionsNumbers) {
    const QTimeZone zone(QTimeZone::utc());
    const zand::Date now{
        static_cast<double>(QDateTime(QDate(2026, 12, 15), QTime(15, 57), zone).toSecsSinceEpoch()) -
        zand::Date::referenceToUnix};
    const zand::Date dayBefore{now.secondsSinceReference - 86400 - 60};
    const zand::Date longAgo{now.secondsSinceReference - 1234.0 * 365 * 86400 - 60};
    const struct {
        const char* locale;
        const char* longAgo;
    } cases[] = {
        {"en_US", "Edited 1,234 yr. ago"}, {"en_GB", "Edited 1,234 yr ago"},
        {"de_DE", "Edited 1.234 yr ago"},  {"ar_EG", "Edited 1,234 yr ago"},
        {"ja_JP", "Edited 1,234 yr. ago"}, {"sr_Latn_RS", "Edited 1.234 yr ago"},
    };
    for (const auto& c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        EXPECT_TRUE(
            NotesRelativeDate::editedLine(dayBefore, now, locale).startsWith(QStringLiteral("Edited 1 day")))
            << NotesRelativeDate::editedLine(dayBefore, now, locale).toStdString();
        EXPECT_EQ(NotesRelativeDate::editedLine(now, now, locale).toStdString(), "Edited just now")
            << c.locale;
        EXPECT_EQ(NotesRelativeDate::editedLine(longAgo, now, locale).toStdString(), c.longAgo) << c.locale;
        // The row says the same without "Edited".
        EXPECT_EQ("Edited " + NotesRelativeDate::string(longAgo, now, locale).toStdString(), c.longAgo)
            << c.locale;
        // The tooltip's full date is the locale's alone: its year, in its own digits.
        const QString at = NotesRelativeDate::editedAt(dayBefore, locale);
        EXPECT_FALSE(at.isEmpty()) << c.locale;
        EXPECT_FALSE(at.contains(QStringLiteral("Edited"))) << c.locale;
    }
}

// A plugin's saved copy says when it was replaced in one language too: after the
// program's English words where the dates are English, else the locale's date and time
// alone.
TEST(LocaleDates, APluginsReplacedCopyIsDatedInOneLanguage) {
    const QDateTime utc(QDate(2026, 12, 15), QTime(15, 57), QTimeZone::utc());
    const zand::Date saved{static_cast<double>(utc.toSecsSinceEpoch()) - zand::Date::referenceToUnix};
    const QDateTime local = utc.toLocalTime();
    const struct {
        const char* locale;
        bool english;
    } cases[] = {{"en_US", true},  {"en_GB", true},  {"de_DE", false},
                 {"ja_JP", false}, {"ar_EG", false}, {"sr_Latn_RS", false}};
    for (const auto& c : cases) {
        const QString locale = QString::fromLatin1(c.locale);
        const QString shown = replacedText(saved, locale);
        if (c.english) {
            EXPECT_EQ(shown, QStringLiteral("Replaced on ") + LocaleDates::date(local.date(), locale) +
                                 QStringLiteral(", ") + LocaleDates::time(local.time(), locale))
                << c.locale;
        } else {
            EXPECT_EQ(shown, LocaleDates::dateTime(local, locale)) << c.locale;
            EXPECT_FALSE(shown.contains(QStringLiteral("Replaced"))) << c.locale;
        }
    }
    // The German line, as it reads in a zone of the same wall clock.
    if (local.time() == utc.time()) {
        EXPECT_EQ(replacedText(saved, QStringLiteral("de_DE")), QStringLiteral("15. Dez. 2026, 15:57"));
    }
}

// Seconds are never shown, whatever a locale's own time pattern holds.
TEST(LocaleDates, TimesHaveHoursAndMinutesOnlyInEveryLocale) {
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    ASSERT_GT(count, 100);
    for (int32_t i = 0; i < count; ++i) {
        const QString name = QString::fromLatin1(available[i].getName());
        const QString withSeconds = LocaleDates::time(QTime(15, 57, 42), name);
        EXPECT_FALSE(withSeconds.isEmpty()) << name.toStdString();
        EXPECT_EQ(withSeconds, LocaleDates::time(QTime(15, 57, 0), name)) << name.toStdString();
        EXPECT_NE(withSeconds, LocaleDates::time(QTime(15, 58, 42), name)) << name.toStdString();
    }
}

// The units count down to the largest whole one, for the notes' short words and the
// to-dos' spelled-out ones.
TEST(LocaleDates, RelativeTimesPickTheLargestWholeUnit) {
    const struct {
        double secondsAgo;
        const char* notes;
        const char* archived;
    } cases[] = {
        {0, "just now", "now"},
        {5, "just now", "5 seconds ago"},
        {1, "just now", "1 second ago"},
        {60, "1 min. ago", "1 minute ago"},
        {3600, "1 hr. ago", "1 hour ago"},
        {2 * 3600 + 59 * 60, "2 hr. ago", "2 hours ago"},
        {86400, "1 day ago", "yesterday"},
        {2 * 86400, "2 days ago", "2 days ago"},
        {7 * 86400, "1 wk. ago", "last week"},
        {3 * 7 * 86400, "3 wk. ago", "3 weeks ago"},
        {31 * 86400, "1 mo. ago", "last month"},
        {400 * 86400, "1 yr. ago", "last year"},
        {800 * 86400, "2 yr. ago", "2 years ago"},
        {-3600, "just now", "in 1 hour"},
        {-86400, "just now", "tomorrow"},
        {-2 * 86400, "just now", "in 2 days"},
    };
    const QString english = QStringLiteral("en_US");
    for (const auto& c : cases) {
        EXPECT_EQ(LocaleDates::shortAgo(c.secondsAgo, english), QString::fromUtf8(c.notes)) << c.secondsAgo;
        EXPECT_EQ(LocaleDates::spelledOut(-c.secondsAgo, english), QString::fromUtf8(c.archived))
            << c.secondsAgo;
    }
    EXPECT_EQ(LocaleDates::spelledOut(2 * 86400, QStringLiteral("de_DE")), QStringLiteral("übermorgen"));
    EXPECT_EQ(LocaleDates::spelledOut(-3 * 86400, QStringLiteral("de_DE")), QStringLiteral("vor 3 Tagen"));
}

} // namespace
