#include "Support/LocaleDates.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kyrozand::LocaleDates {

namespace {

QString fromIcu(const icu::UnicodeString& text) {
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A locale ICU has data for, else English: a name ICU does not know would fall back to
// its root locale, whose dates read "2026 M12 15".
icu::Locale icuLocale(const QString& name) {
    icu::Locale locale(name.toUtf8().constData());
    if (locale.isBogus())
        return icu::Locale("en_US");
    int32_t count = 0;
    const icu::Locale* available = icu::Locale::getAvailableLocales(count);
    for (int32_t i = 0; i < count; ++i)
        if (qstrcmp(available[i].getLanguage(), locale.getLanguage()) == 0)
            return locale;
    return icu::Locale("en_US");
}

enum class Form { weekday, date, time, monthDayTime, dateTime };

const char16_t* skeleton(Form form) {
    switch (form) {
    case Form::weekday:
        return u"EEEE";
    case Form::date:
        return u"yMMMd";
    case Form::time:
        // "j" is the hour of the locale's own clock, with its day-period marker where
        // the locale uses one.
        return u"jmm";
    case Form::monthDayTime:
        return u"MMMdjmm";
    case Form::dateTime:
        return u"yMMMdjmm";
    }
    return u"yMMMd";
}

// The moments handed in are already the user's wall-clock date and time: the formatters
// read them back in UTC, so no zone moves them again.
std::unique_ptr<icu::SimpleDateFormat> makeFormat(const QString& localeName, Form form) {
    const icu::Locale locale = icuLocale(localeName);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton(form)), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // The weekday heads the calendar on a line of its own: "Mardi", not "mardi".
    if (form == Form::weekday)
        format->setContext(UDISPCTX_CAPITALIZATION_FOR_STANDALONE, status);
    return format;
}

QString format(Form form, const QDateTime& wallClock, const QString& locale) {
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formats;
    const QString key = locale + QLatin1Char('/') + QString::number(static_cast<int>(form));
    auto found = formats.find(key);
    if (found == formats.end())
        found = formats.insert(key, std::shared_ptr<icu::SimpleDateFormat>(makeFormat(locale, form)));
    if (!found.value() || !wallClock.isValid())
        return {};
    icu::UnicodeString text;
    found.value()->format(static_cast<UDate>(wallClock.toMSecsSinceEpoch()), text);
    return fromIcu(text);
}

QDateTime wallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, QTimeZone::utc());
}

icu::RelativeDateTimeFormatter* relativeFormatter(const QString& locale,
                                                  UDateRelativeDateTimeFormatterStyle style) {
    thread_local QHash<QString, std::shared_ptr<icu::RelativeDateTimeFormatter>> formatters;
    const QString key = locale + QLatin1Char('/') + QString::number(static_cast<int>(style));
    auto found = formatters.find(key);
    if (found == formatters.end()) {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_shared<icu::RelativeDateTimeFormatter>(icuLocale(locale), nullptr, style,
                                                                     UDISPCTX_CAPITALIZATION_NONE, status);
        if (U_FAILURE(status))
            made.reset();
        found = formatters.insert(key, made);
    }
    return found.value().get();
}

constexpr double kMinute = 60;
constexpr double kHour = 60 * kMinute;
constexpr double kDay = 24 * kHour;
constexpr double kWeek = 7 * kDay;
constexpr double kMonth = 30 * kDay;
constexpr double kYear = 365 * kDay;

struct Unit {
    double length;
    URelativeDateTimeUnit unit;
};

constexpr Unit kUnits[] = {
    {kYear, UDAT_REL_UNIT_YEAR}, {kMonth, UDAT_REL_UNIT_MONTH}, {kWeek, UDAT_REL_UNIT_WEEK},
    {kDay, UDAT_REL_UNIT_DAY},   {kHour, UDAT_REL_UNIT_HOUR},   {kMinute, UDAT_REL_UNIT_MINUTE},
    {1, UDAT_REL_UNIT_SECOND},
};

} // namespace

QString localeFromEnvironment(const char* lcAll, const char* lcTime, const char* lang) {
    QString chosen;
    for (const char* value : {lcAll, lcTime, lang}) {
        if (value != nullptr && *value != '\0') {
            chosen = QString::fromLocal8Bit(value);
            break;
        }
    }
    // language[_territory][.codeset][@modifier]: the codeset says nothing ICU reads; a
    // modifier that names a script or a variant becomes ICU's ("sr_RS.UTF-8@latin" →
    // "sr_Latn_RS", "ca_ES.UTF-8@valencia" → "ca_ES_VALENCIA"); others ("@euro") go.
    QString modifier;
    if (const qsizetype at = chosen.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = chosen.mid(at + 1);
        chosen.truncate(at);
    }
    if (const qsizetype dot = chosen.indexOf(QLatin1Char('.')); dot >= 0)
        chosen.truncate(dot);
    if (const qsizetype dot = modifier.indexOf(QLatin1Char('.')); dot >= 0)
        modifier.truncate(dot);
    if (chosen.isEmpty() || chosen == QLatin1String("C") || chosen == QLatin1String("POSIX"))
        return QStringLiteral("en_US");
    static const struct {
        const char* modifier;
        const char* script;
        const char* variant;
    } modifiers[] = {
        {"latin", "Latn", nullptr},
        {"cyrillic", "Cyrl", nullptr},
        {"devanagari", "Deva", nullptr},
        {"valencia", nullptr, "VALENCIA"},
    };
    for (const auto& known : modifiers) {
        if (modifier != QLatin1String(known.modifier))
            continue;
        if (known.variant != nullptr)
            return chosen + QLatin1Char('_') + QLatin1String(known.variant);
        const qsizetype territory = chosen.indexOf(QLatin1Char('_'));
        const QString script = QLatin1Char('_') + QLatin1String(known.script);
        return territory < 0 ? chosen + script : chosen.left(territory) + script + chosen.mid(territory);
    }
    return chosen;
}

const QString& current() {
    static const QString locale =
        localeFromEnvironment(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
    return locale;
}

QString weekday(const QDate& date, const QString& locale) {
    if (englishDatePattern(locale) != nullptr)
        return QLocale(locale).dayName(date.dayOfWeek(), QLocale::LongFormat);
    return format(Form::weekday, wallClock(date, QTime(12, 0)), locale);
}

QString date(const QDate& date, const QString& locale) {
    if (const char* pattern = englishDatePattern(locale))
        return QLocale(locale).toString(date, QLatin1String(pattern));
    return format(Form::date, wallClock(date, QTime(12, 0)), locale);
}

const char* englishDatePattern(const QString& locale) {
    // ICU's abbreviated month, day and year in these regions, written with Qt's names of
    // months and days, which come from the same CLDR data (LocaleDatesTests compares
    // them with ICU's, every month and weekday).
    static const struct {
        const char* locale;
        const char* pattern;
    } regions[] = {
        {"en_US", "MMM d, yyyy"}, {"en_GB", "d MMM yyyy"}, {"en_IE", "d MMM yyyy"},
        {"en_AU", "d MMM yyyy"},  {"en_NZ", "d MMM yyyy"}, {"en_IN", "d MMM yyyy"},
    };
    for (const auto& region : regions)
        if (locale == QLatin1String(region.locale))
            return region.pattern;
    return nullptr;
}

QString time(const QTime& time, const QString& locale) {
    return format(Form::time, wallClock(QDate(2001, 1, 1), time), locale);
}

QString monthDayTime(const QDateTime& moment, const QString& locale) {
    return format(Form::monthDayTime, wallClock(moment.date(), moment.time()), locale);
}

QString dateTime(const QDateTime& moment, const QString& locale) {
    return format(Form::dateTime, wallClock(moment.date(), moment.time()), locale);
}

bool writesEnglish(const QString& locale) {
    return qstrcmp(icuLocale(locale).getLanguage(), "en") == 0;
}

QString shortAgo(double secondsAgo, const QString& locale) {
    // English says the program's own "just now", without asking ICU: a note edited a
    // moment ago in an English region brings no date formatting into memory.
    const bool english = locale == QLatin1String("en") || locale.startsWith(QLatin1String("en_"));
    const bool recent = !(secondsAgo >= kMinute) || !std::isfinite(secondsAgo);
    if (recent && english)
        return QStringLiteral("just now");
    icu::RelativeDateTimeFormatter* formatter = relativeFormatter(locale, UDAT_STYLE_SHORT);
    // No data for relative phrases at all: the program's words rather than an empty line.
    if (formatter == nullptr)
        return QStringLiteral("just now");
    if (recent) {
        // A locale ICU does not know writes English, the program's words included.
        if (writesEnglish(locale))
            return QStringLiteral("just now");
        // The locale's own word for the present ("jetzt", "今"), beside its own "vor 1 Tag".
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        formatter->format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
        return U_SUCCESS(status) && !text.isEmpty() ? fromIcu(text) : QStringLiteral("just now");
    }
    for (const Unit& unit : kUnits) {
        if (secondsAgo < unit.length)
            continue;
        icu::UnicodeString text;
        UErrorCode status = U_ZERO_ERROR;
        formatter->formatNumeric(-std::floor(secondsAgo / unit.length), unit.unit, text, status);
        if (U_FAILURE(status))
            break;
        return fromIcu(text);
    }
    return QStringLiteral("just now");
}

QString spelledOut(double secondsAhead, const QString& locale) {
    if (!std::isfinite(secondsAhead))
        secondsAhead = 0;
    icu::RelativeDateTimeFormatter* formatter = relativeFormatter(locale, UDAT_STYLE_LONG);
    if (formatter == nullptr)
        return {};
    const double magnitude = std::abs(secondsAhead);
    Unit chosen = kUnits[std::size(kUnits) - 1];
    for (const Unit& unit : kUnits) {
        if (magnitude >= unit.length) {
            chosen = unit;
            break;
        }
    }
    // +0 for a moment now, whichever side of it: "now", not "0 seconds ago".
    const double amount = std::trunc(secondsAhead / chosen.length) + 0.0;
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    formatter->format(amount, chosen.unit, text, status);
    if (U_FAILURE(status))
        return {};
    return fromIcu(text);
}

} // namespace kyrozand::LocaleDates
