// The program speaks English in every locale, with the user's regional numbers, and
// every count has its plural. The locales are made directly, so these tests need none
// installed. Dates and times are LocaleDates's (LocaleDatesTests).

#include <gtest/gtest.h>

#include <QLocale>

#include "Support/ProgramLocale.h"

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
    // A region without an English of its own keeps its decimal comma.
    const QLocale french = program("fr_FR");
    EXPECT_EQ(french.language(), QLocale::English);
    EXPECT_EQ(ProgramLocale::decimal(0.1, 1, french), QStringLiteral("0,1"));
}

// The numbers the notes and the settings show, as a user reads them in each locale.
TEST(ProgramLocale, NumbersAndCountsAsShown) {
    const struct {
        const char* user;
        const char* delay;
        const char* bigCount;
    } cases[] = {
        {"C", "0.1s", "1,234 characters"},
        {"en_US", "0.1s", "1,234 characters"},
        {"de_DE", "0,1s", "1.234 characters"},
    };
    for (const auto& c : cases) {
        const QLocale locale = program(c.user);
        EXPECT_EQ(ProgramLocale::decimal(0.1, 1, locale) + u's', QString::fromUtf8(c.delay)) << c.user;
        EXPECT_EQ(
            ProgramLocale::count(1234, QStringLiteral("character"), QStringLiteral("characters"), locale),
            QString::fromUtf8(c.bigCount))
            << c.user;
        for (const auto& [n, text] :
             {std::pair{0, "0 characters"}, {1, "1 character"}, {34, "34 characters"}})
            EXPECT_EQ(
                ProgramLocale::count(n, QStringLiteral("character"), QStringLiteral("characters"), locale),
                QString::fromUtf8(text))
                << c.user;
    }
    // Every locale the program can meet gets English.
    for (const QLocale& user :
         QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory))
        EXPECT_EQ(ProgramLocale::forUser(user).language(), QLocale::English) << user.name().toStdString();
}

} // namespace
