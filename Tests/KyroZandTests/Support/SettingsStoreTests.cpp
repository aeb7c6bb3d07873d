/*
 * Checks how the settings store reads, writes and announces settings over a JSON defaults file,
 * and how it mends numbers that a file holds out of range. The fixture tests run against an empty
 * temporary folder: a table of property rows drives the single keys, then the shared appearance,
 * the overrides per display and the autostart entry are taken in turn. The later tests write a
 * defaults file by hand before anything opens it, because mending happens while the store is being
 * made. They then compare the values, the notice, the log and what a second start reads from the
 * same file. A fixed clock is passed in where a range is counted from the present.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>
#include <variant>

#include <gtest/gtest.h>

#include "Features/Notes/NotesWidgetView.h"
#include "Features/Timers/CountdownEditor.h"
#include "Features/Timers/TimerManager.h"
#include "Features/Todos/TodosStore.h"
#include "LogCapture.h"
#include "Support/DisplayAppearance.h"
#include "Support/LoginItem.h"
#include "Support/ProgramIdentity.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "zand/Json.h"

using namespace kyrozand;
namespace json = zand::json;

namespace {

// The members are built in the order they stand here, and that order matters: the folder gives the
// paths of the defaults and the login item, and the store is made from those two. On the way out
// they go in reverse, so the store is gone before what it was made from, and the folder goes last.
class SettingsStoreTest : public ::testing::Test {
protected:
    // A new folder for each test, so no test sees another's settings or autostart entry, nor the
    // user's own.
    QTemporaryDir dir;
    // Neither this file nor its folders exist at the start, so the tests begin from a store with
    // nothing set.
    UserDefaults defaults{dir.path() + QStringLiteral("/config/KyroZand/defaults.json")};
    // The program's path has a space in it, which is what makes the quotes in the entry's Exec
    // line matter.
    LoginItem loginItem{dir.path() + QStringLiteral("/config/autostart/kyrozand.desktop"),
                        QStringLiteral("/opt/kyro zand/bin/KyroZand")};
    SettingsStore store{defaults, loginItem};

    // Parses the override table straight from the defaults, past the store. A test can so see
    // entries that the store itself passes over when it is asked for an appearance.
    json::Value storedOverrides() const {
        return json::parse(defaults.bytes(SettingsStore::kDisplayAppearanceData).value_or("").toStdString());
    }
};

using Value = std::variant<bool, double, QString>;

// One row per property: its key, its default, a value that is not the default, and how
// the store reads and writes it.
struct Property {
    // The readers and writers are wrapped in functions over one variant, so that rows of three
    // value types fit in one list and one loop can run them all.
    QString key;
    // Written out by hand in each row, not asked of the store, so a default changed by accident
    // fails the test.
    Value fallback;
    // May lie outside what the appearance allows, such as a width of 10 or an opacity of 3: a
    // setter for a single key stores what it is given.
    Value other;
    std::function<Value(const SettingsStore&)> get;
    std::function<void(SettingsStore&, const Value&)> set;
};

// Builds a row from the store's own getter and setter. The setter's type follows T: a QString is
// passed by const reference, a bool or a double by value. Callers name T themselves, so that in
// row<double>(key, 24, 0, ...) the whole numbers become doubles and the variant holds the type the
// setter asks for.
template <class T>
Property row(const QString& key, T fallback, T other, T (SettingsStore::*get)() const,
             void (SettingsStore::*set)(std::conditional_t<std::is_same_v<T, QString>, const QString&, T>)) {
    // std::get throws if the variant holds another type than T, so a row must be set with values
    // of its own type, as its fallback and other are.
    return Property{key, Value(fallback), Value(other),
                    [get](const SettingsStore& s) { return Value((s.*get)()); },
                    [set](SettingsStore& s, const Value& v) { (s.*set)(std::get<T>(v)); }};
}

// The table behind the test of keys and defaults: a new single-key property needs a row here to be
// covered. The override table has no row, since its bytes are none of the variant's types; that
// test looks at it separately.
std::vector<Property> properties() {
    using S = SettingsStore;
    const auto text = [](const char* s) { return QString::fromUtf8(s); };
    return {
        row<QString>(S::kModulePickerSide, text("left"), text("right"), &S::modulePickerSide,
                     &S::setModulePickerSide),
        row<bool>(S::kOpenOnHover, true, false, &S::openOnHover, &S::setOpenOnHover),
        row<double>(S::kHoverDelay, 0.1, 0.5, &S::hoverDelay, &S::setHoverDelay),
        row<bool>(S::kShowOnAllDisplays, true, false, &S::showOnAllDisplays, &S::setShowOnAllDisplays),
        row<bool>(S::kHapticFeedback, true, false, &S::hapticFeedback, &S::setHapticFeedback),
        row<double>(S::kOpenCornerRadius, 24, 0, &S::openCornerRadius, &S::setOpenCornerRadius),
        row<bool>(S::kShowBorderGlow, false, true, &S::showBorderGlow, &S::setShowBorderGlow),
        row<QString>(S::kBackgroundStyle, text("black"), text("plaid"), &S::backgroundStyle,
                     &S::setBackgroundStyle),
        row<QString>(S::kGradientStartHex, text("#101018"), text("#123456"), &S::gradientStartHex,
                     &S::setGradientStartHex),
        row<QString>(S::kGradientEndHex, text("#000000"), text("#654321"), &S::gradientEndHex,
                     &S::setGradientEndHex),
        row<QString>(S::kAccentHex, text("#C7EB87"), text("#c7eb88"), &S::accentHex, &S::setAccentHex),
        row<double>(S::kOpenWidth, 760, 10, &S::openWidth, &S::setOpenWidth),
        row<double>(S::kOpenHeight, 400, 420, &S::openHeight, &S::setOpenHeight),
        row<double>(S::kBackgroundOpacity, 1, 3, &S::backgroundOpacity, &S::setBackgroundOpacity),
        row<bool>(S::kBackgroundFades, false, true, &S::backgroundFades, &S::setBackgroundFades),
        row<double>(S::kStartOpacity, 1, 0.25, &S::startOpacity, &S::setStartOpacity),
        row<double>(S::kEndOpacity, 0, 0.75, &S::endOpacity, &S::setEndOpacity),
        row<QString>(S::kGradientDirection, text("vertical"), text("diagonal"), &S::gradientDirection,
                     &S::setGradientDirection),
        row<QString>(S::kVisibleTabsCSV, text("Zand,Tray,Automations,Modules"), text("Tray"),
                     &S::visibleTabsCSV, &S::setVisibleTabsCSV),
        row<QString>(S::kDefaultTabRaw, text("Zand"), text("Tray"), &S::defaultTabRaw, &S::setDefaultTabRaw),
        row<QString>(S::kHomeLayout, text("mediaCalendar"), text("calendar"), &S::homeLayout,
                     &S::setHomeLayout),
        row<bool>(S::kMediaLiveActivity, true, false, &S::mediaLiveActivity, &S::setMediaLiveActivity),
        row<bool>(S::kTimerLiveActivity, true, false, &S::timerLiveActivity, &S::setTimerLiveActivity),
        row<bool>(S::kBatteryLiveActivity, true, false, &S::batteryLiveActivity, &S::setBatteryLiveActivity),
        row<bool>(S::kCalendarLiveActivity, true, false, &S::calendarLiveActivity,
                  &S::setCalendarLiveActivity),
        row<bool>(S::kTodosLiveActivity, true, false, &S::todosLiveActivity, &S::setTodosLiveActivity),
        row<bool>(S::kReplaceSystemHUD, false, true, &S::replaceSystemHUD, &S::setReplaceSystemHUD),
    };
}

// Writes a value of another JSON type than the key's own.
void writeWrongType(UserDefaults& d, const QString& key, const Value& own) {
    // A text setting gets a number, a bool or a number gets a text. The text "1" also shows that
    // nothing is converted: hoverDelay must then read 0.1, not 1.
    if (std::holds_alternative<QString>(own))
        d.setNumber(key, 1);
    else
        d.setText(key, QStringLiteral("1"));
}

} // namespace

// All rows run against the same store, one after another. A later row still finds its key absent,
// which shows that the writes of the earlier rows did not touch it.
TEST_F(SettingsStoreTest, EveryPropertyHasItsKeyAndDefault) {
    for (const Property& p : properties()) {
        const std::string name = p.key.toStdString();
        EXPECT_EQ(p.get(store), p.fallback) << name;
        // Checked after the read, so a getter that saved its default on the way would be caught.
        EXPECT_FALSE(defaults.contains(p.key)) << name << ": a default was written";

        // A write announces itself before the value is stored, and stores it as given.
        std::optional<bool> storedAtAnnouncement;
        // The optional tells three cases apart: empty if nothing was announced, true if the key
        // was already stored, false if the announcement came first. Should several come, the last
        // one counts, so one more after the write would fail too.
        auto c = QObject::connect(&store, &SettingsStore::objectWillChange,
                                  [&] { storedAtAnnouncement = defaults.contains(p.key); });
        p.set(store, p.other);
        // The lambda refers to variables of this turn of the loop. Left connected, it would run on
        // the next row's write with references to variables that are gone.
        QObject::disconnect(c);
        EXPECT_EQ(storedAtAnnouncement, false) << name;
        EXPECT_EQ(p.get(store), p.other) << name;

        // A value of the wrong type reads as the default.
        writeWrongType(defaults, p.key, p.fallback);
        // The key held the other value a moment ago, so this also shows that the store falls back
        // to the default and not to the last good value.
        EXPECT_EQ(p.get(store), p.fallback) << name;
    }
    // None of the writes above may have made an override table: it is still absent, which reads as
    // no bytes, not as "{}".
    EXPECT_EQ(store.displayAppearanceData(), QByteArray());
}

TEST_F(SettingsStoreTest, AFreshDomainGivesTheDefaultAppearance) {
    // With no keys stored, the shared appearance equals a default-made one, so the defaults of the
    // store and those of ZandAppearance must be changed together.
    EXPECT_EQ(store.sharedAppearance(), ZandAppearance{});
    // A display without an entry of its own gets the shared appearance, whatever its identifier.
    EXPECT_EQ(store.appearance(QStringLiteral("ANY-DISPLAY")), ZandAppearance{});
}

TEST_F(SettingsStoreTest, SharedAppearanceIsReadAndWrittenNormalized) {
    // Direct writes of single keys are stored unchanged but read through normalization.
    store.setOpenWidth(10);
    store.setBackgroundOpacity(3);
    store.setBackgroundStyle(QStringLiteral("plaid"));
    // The raw key still holds 10 while the appearance below reads 600, the least width:
    // normalization on reading does not write back.
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 10);
    EXPECT_EQ(store.sharedAppearance().width, 600);
    EXPECT_EQ(store.sharedAppearance().opacity, 1);
    EXPECT_EQ(store.sharedAppearance().backgroundStyle, QStringLiteral("black"));

    ZandAppearance a;
    a.width = 5000;
    // With a capital G this is not a known style and becomes "black"; "gradient" in small letters
    // is kept, as a later test shows.
    a.backgroundStyle = QStringLiteral("Gradient");
    a.startHex = QStringLiteral("#111111");
    a.endHex = QStringLiteral("#222222");
    a.accentHex = QStringLiteral("#333333");
    // Not a number at all, so there is no nearer end to go to; normalization gives an opacity of
    // 1.
    a.opacity = std::nan("");
    a.fades = true;
    a.startOpacity = 0.5;
    a.endOpacity = 0.25;
    a.direction = QStringLiteral("diagonal");
    a.borderGlow = true;
    a.height = 500;
    a.cornerRadius = 30;
    store.setBackgroundOpacity(0.5); // so that the normalized opacity of 1 is a change

    QStringList events;
    // Both connections add to one list, so the order between the store's announcements and the
    // changes of the defaults can be compared, not just their numbers.
    QObject::connect(&store, &SettingsStore::objectWillChange, [&] { events << QStringLiteral("will"); });
    QObject::connect(&defaults, &UserDefaults::changed, [&](const QString& key) { events << key; });
    store.setSharedAppearance(a);

    // The order in which the store writes the 13 keys. After normalization each field differs from
    // what is stored, the width for one going from 10 to 3840, so each key has a change to report.
    const QStringList order = {"appearance.backgroundStyle",
                               "appearance.gradientStartHex",
                               "appearance.gradientEndHex",
                               "appearance.accentHex",
                               "appearance.opacity",
                               "appearance.fades",
                               "appearance.startOpacity",
                               "appearance.endOpacity",
                               "appearance.direction",
                               "showBorderGlow",
                               "appearance.openWidth",
                               "appearance.openHeight",
                               "openCornerRadius"};
    QStringList expected;
    // Each key is announced on its own, directly before its change: 13 pairs, 26 events.
    for (const QString& key : order)
        expected << QStringLiteral("will") << key;
    EXPECT_EQ(events, expected);
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 3840);
    EXPECT_EQ(defaults.text(SettingsStore::kBackgroundStyle), QStringLiteral("black"));
    EXPECT_EQ(defaults.number(SettingsStore::kBackgroundOpacity), 1);
    // Compared with the normalized copy, since a itself holds the NaN, which is equal to nothing,
    // and a width of 5000 that was stored as 3840.
    EXPECT_EQ(store.sharedAppearance(), a.normalized());
}

// Follows one override through its life: set for one display, unseen by another, stored under the
// display's identifier with its name, then removed.
TEST_F(SettingsStoreTest, AnOverrideReplacesTheSharedAppearanceUntilRemoved) {
    const QString id = QStringLiteral("1E6B0F4C-6B0A-5B53-9C43-6A3C1B7E2F10");
    ZandAppearance mine;
    mine.backgroundStyle = QStringLiteral("solid");
    // Below the least width of 600, to show that an override is normalized before it is stored.
    mine.width = 100;
    mine.cornerRadius = 12;

    QSignalSpy announced(&store, &SettingsStore::objectWillChange);
    store.setAppearance(mine, id, QStringLiteral("DELL U2720Q"));
    // One announcement for the whole override, where the shared appearance makes one for each of
    // its keys: the table is a single value in the defaults.
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(store.appearance(id), mine.normalized());
    EXPECT_EQ(store.appearance(QStringLiteral("OTHER")), store.sharedAppearance());

    const json::Value table = storedOverrides();
    ASSERT_TRUE(table.contains(id.toStdString()));
    const auto entry = DisplayAppearance::fromJson(table[id.toStdString()]);
    EXPECT_EQ(entry.name, QStringLiteral("DELL U2720Q"));
    EXPECT_EQ(entry.appearance.width, 600) << "stored normalized";
    // The entry carries the full appearance, 13 fields, so a later change to the shared one does
    // not show through for this display.
    EXPECT_EQ(table[id.toStdString()]["appearance"].size(), 13u);

    store.useSharedAppearance(id);
    EXPECT_EQ(store.appearance(id), store.sharedAppearance());
    // Removing the last override leaves an empty table, not an absent key.
    EXPECT_EQ(store.displayAppearanceData(), QByteArray("{}"));
}

// Starts with no table at all. The call neither returns early nor fails for a display that has no
// entry: it announces once and leaves "{}" behind.
TEST_F(SettingsStoreTest, RemovingAMissingOverrideStillRewritesTheTableOnce) {
    QSignalSpy announced(&store, &SettingsStore::objectWillChange);
    store.useSharedAppearance(QStringLiteral("NONE"));
    EXPECT_EQ(announced.count(), 1);
    EXPECT_EQ(store.displayAppearanceData(), QByteArray("{}"));
}

TEST_F(SettingsStoreTest, OneUnreadableOverrideLeavesTheOthersInPlace) {
    ZandAppearance good;
    good.backgroundStyle = QStringLiteral("gradient");
    json::Value broken = DisplayAppearance{QStringLiteral("Broken"), good}.toJson();
    // One missing field is enough to make the entry unreadable; the store does not fill the gap
    // with a default but goes back to the shared appearance.
    broken["appearance"].erase("cornerRadius");
    json::Value table = json::object();
    table["GOOD"] = DisplayAppearance{QStringLiteral("Good"), good}.toJson();
    table["BROKEN"] = broken;
    table["NOT-AN-OBJECT"] = 7;
    // Set as raw bytes, since setAppearance takes a whole appearance and could not produce the two
    // bad entries.
    store.setDisplayAppearanceData(QByteArray::fromStdString(json::write(table)));

    EXPECT_EQ(store.appearance(QStringLiteral("GOOD")), good);
    EXPECT_EQ(store.appearance(QStringLiteral("BROKEN")), store.sharedAppearance());

    // A change for a third display keeps both entries, the unreadable one byte for byte.
    store.setAppearance(good, QStringLiteral("THIRD"), QStringLiteral("Third"));
    // The table is parsed afresh after each change; an older copy would not show what the store
    // has written since.
    json::Value after = storedOverrides();
    EXPECT_EQ(after["BROKEN"], broken);
    EXPECT_EQ(after["NOT-AN-OBJECT"], 7);
    EXPECT_EQ(store.appearance(QStringLiteral("GOOD")), good);
    EXPECT_EQ(store.appearance(QStringLiteral("THIRD")), good);

    // Following the shared appearance again drops the unreadable entry of that display.
    store.useSharedAppearance(QStringLiteral("BROKEN"));
    after = storedOverrides();
    EXPECT_FALSE(after.contains("BROKEN"));
    EXPECT_TRUE(after.contains("GOOD"));
}

// Four kinds of bad bytes: none, text that is not JSON, JSON that is a list and not an object, and
// an object cut off in the middle.
TEST_F(SettingsStoreTest, UnreadableOverrideBytesReadAsNoOverrides) {
    ZandAppearance mine;
    // The glow is off by default, so this override cannot be mistaken for the shared appearance.
    mine.borderGlow = true;
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("not json"), QByteArray("[1]"), QByteArray("{\"A\":")}) {
        // Also replaces the table that the turn before left, so display A starts without an
        // override each time.
        store.setDisplayAppearanceData(bytes);
        EXPECT_EQ(store.appearance(QStringLiteral("A")), store.sharedAppearance()) << bytes.toStdString();
        EXPECT_EQ(store.displayAppearanceData(), bytes) << "reading repairs nothing";
        store.setAppearance(mine, QStringLiteral("A"), QStringLiteral("Panel"));
        // Unlike reading, writing starts a new table in place of the unreadable bytes, with this
        // display as its one entry.
        EXPECT_EQ(storedOverrides().size(), 1u);
        EXPECT_EQ(store.appearance(QStringLiteral("A")), mine);
    }
}

// The setting has no key in the defaults: turning it on writes the desktop entry, turning it off
// removes the file.
TEST_F(SettingsStoreTest, LaunchAtLoginIsTheAutostartEntry) {
    EXPECT_FALSE(store.launchAtLogin());
    QSignalSpy announced(&store, &SettingsStore::objectWillChange);
    store.setLaunchAtLogin(true);
    EXPECT_EQ(announced.count(), 1);
    EXPECT_TRUE(store.launchAtLogin());
    QFile entry(loginItem.entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    // The icon is the theme's name or a file, whichever the desktop can find.
    const QString text = QString::fromUtf8(entry.readAll());
    // The start and the end of the text are compared apart, which leaves the value after Icon=
    // open, as it depends on the machine.
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\nType=Application\nName=KyroZand\nComment=") +
                                ProgramIdentity::comment +
                                QStringLiteral("\nExec=\"/opt/kyro zand/bin/KyroZand\"\nIcon=")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n")))
        << text.toStdString();
    store.setLaunchAtLogin(false);
    EXPECT_FALSE(store.launchAtLogin());
    EXPECT_FALSE(QFile::exists(loginItem.entryPath()));
}

TEST_F(SettingsStoreTest, ARefusedLaunchAtLoginIsLoggedAndReadsFalse) {
    // The autostart folder cannot be made where a file of that name is in the way.
    QDir().mkpath(dir.path() + QStringLiteral("/config"));
    // An ordinary file in the place where the folder should be makes the write of the entry fail.
    QFile blocker(dir.path() + QStringLiteral("/config/autostart"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    LogCapture log;
    store.setLaunchAtLogin(true);
    // The setter reports no failure to its caller; what tells of it is the getter, which still
    // reads false, and one line in the log.
    EXPECT_FALSE(store.launchAtLogin());
    ASSERT_EQ(LogCapture::lines().size(), 1);
    EXPECT_TRUE(
        LogCapture::lines().first().startsWith(QStringLiteral("KyroZand: launch-at-login toggle failed: ")))
        << LogCapture::lines().first().toStdString();
}

namespace {

// A hand-edited settings file: every number outside its pane's range is brought to the
// nearer end when the store is made, written back, and named in the settings notice;
// numbers in range and values of another type are left alone.
TEST(SettingsStoreNumbers, OutOfRangeNumbersAreBroughtIntoRangeAndTold) {
    // Two numbers in this file are in range and one value is a text where a number belongs; these
    // three must come through unchanged and stay out of the notice.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/defaults.json");
    {
        // The inner block closes the file, and so writes it out, before UserDefaults opens the
        // same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"hoverDelay":1e308,"appearance.openWidth":10,"appearance.opacity":0.5,)"
                   R"("notes.fontSize":-3,"timers.pomodoroFocusMinutes":1000,)"
                   R"("timers.pomodoroSessionsPerCycle":4,"appearance.openHeight":"tall"})");
    }
    UserDefaults defaults(path);
    LogCapture log;
    LoginItem loginItem{dir.path() + QStringLiteral("/kyrozand.desktop"),
                        QStringLiteral("/usr/bin/KyroZand")};
    // The mending is done in here, so the defaults must have read the file by now and the log
    // capture must already be in place.
    SettingsStore store(defaults, loginItem);

    EXPECT_EQ(store.hoverDelay(), 1.0);
    EXPECT_EQ(store.openWidth(), 600.0);
    EXPECT_EQ(store.backgroundOpacity(), 0.5);
    EXPECT_EQ(defaults.number(QStringLiteral("notes.fontSize")), 11.0);
    EXPECT_EQ(defaults.integer(QStringLiteral("timers.pomodoroFocusMinutes")), 90);
    EXPECT_EQ(defaults.integer(QStringLiteral("timers.pomodoroSessionsPerCycle")), 4);
    EXPECT_EQ(defaults.text(QStringLiteral("appearance.openHeight")), QStringLiteral("tall"));
    // Four numbers were mended and four names follow. The notice uses the names of the panes, such
    // as "Width", where the log uses the key.
    EXPECT_EQ(
        defaults.problem(),
        QStringLiteral("Some settings in %1 were out of range and were set to the nearest allowed value: "
                       "Hover delay, Width, Notes font size, Focus.")
            .arg(path));
    EXPECT_TRUE(LogCapture::taken().join(u'\n').contains(QStringLiteral("the setting hoverDelay held")))
        << LogCapture::taken().join(u'\n').toStdString();

    // Written back: the next start finds nothing to mend and says nothing.
    defaults.flush();
    UserDefaults again(path);
    SettingsStore second(again, loginItem);
    EXPECT_TRUE(again.problem().isEmpty()) << again.problem().toStdString();
    EXPECT_EQ(second.hoverDelay(), 1.0);
}

// Both texts go in by a single call of arg, which replaces them in one pass: a "%2" inside the
// path is not taken for the place of the names.
QString mendedSentence(const QString& path, const QString& names) {
    return QStringLiteral(
               "Some settings in %1 were out of range and were set to the nearest allowed value: %2.")
        .arg(path, names);
}

// Every number of the settings file, with what a hand-edited file can hold there: each
// end of its range, past either end, a huge number, a whole number past 64 bits, a
// text, and numbers JSON cannot hold (a document holding one is not JSON, so the whole
// file is kept aside, as any damaged settings file). In memory a number that is not
// finite never reaches the file.
TEST(SettingsStoreNumbers, EveryNumberIsBroughtIntoItsRangeWrittenBackAndToldOnce) {
    constexpr double kNow = 1'800'000'000.0;
    // What must become of the value in the file: left as it is, moved to an end of its range, left
    // alone as a text, or lost with a document that cannot be read.
    enum class Outcome { kept, lowest, highest, wrongType, damaged };
    for (const auto& range : SettingsStore::numericRanges()) {
        SCOPED_TRACE(range.key.toStdString());
        // For an end time the range is given as seconds from now, so its highest value moves with
        // the clock: 1,800,000,000 + 86,399 = 1,800,086,399.
        const double highest = range.afterNow ? kNow + range.highest : range.highest;
        // The ends are printed without decimals or an exponent, so the loop relies on ranges whose
        // ends are whole numbers: an end of 0.5 would be rounded and no longer be that end. The -1
        // relies likewise on no range reaching below zero.
        const struct {
            std::string json;
            Outcome outcome;
        } values[] = {
            {QString::number(range.lowest, 'f', 0).toStdString(), Outcome::kept},
            {QString::number(highest, 'f', 0).toStdString(), Outcome::kept},
            {"-1", Outcome::lowest},
            {"-1e308", Outcome::lowest},
            {"1e308", Outcome::highest},
            {"99999999999999999999", Outcome::highest},
            {"\"1e308\"", Outcome::wrongType},
            {"1e999", Outcome::damaged},
            {"-1e999", Outcome::damaged},
        };
        for (const auto& value : values) {
            SCOPED_TRACE(value.json);
            // A folder for each value, so that neither a mended file nor one kept aside is there
            // when the next value is tried.
            QTemporaryDir dir;
            const QString path = dir.path() + QStringLiteral("/defaults.json");
            const std::string document = "{\"" + range.key.toStdString() + "\":" + value.json + "}";
            {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(document.data(), qint64(document.size()));
            }
            UserDefaults defaults(path);
            LoginItem loginItem{dir.path() + QStringLiteral("/kyrozand.desktop"),
                                QStringLiteral("/usr/bin/KyroZand")};
            LogCapture log;
            // The clock stands still, so the highest end time can be compared exactly, and the
            // second store below finds it still in range.
            SettingsStore store(defaults, loginItem, [] { return kNow; });
            switch (value.outcome) {
            case Outcome::kept:
            case Outcome::wrongType:
                EXPECT_TRUE(defaults.problem().isEmpty()) << defaults.problem().toStdString();
                if (value.outcome == Outcome::kept) {
                    EXPECT_EQ(defaults.number(range.key), std::stod(value.json));
                } else {
                    EXPECT_EQ(defaults.text(range.key), QStringLiteral("1e308"));
                }
                break;
            case Outcome::lowest:
            case Outcome::highest: {
                const double expected = value.outcome == Outcome::lowest ? range.lowest : highest;
                EXPECT_EQ(defaults.number(range.key), expected);
                // A whole setting must also read back as an integer, which shows that a value such
                // as 99999999999999999999 was brought down before it was converted to 64 bits.
                if (range.whole) {
                    EXPECT_EQ(defaults.integer(range.key), qint64(expected));
                }
                EXPECT_EQ(defaults.problem(), mendedSentence(path, range.name));
                EXPECT_EQ(
                    LogCapture::taken().filter(QStringLiteral("KyroZand: the setting ") + range.key).size(),
                    1);
                // Written back: the next start reads the same number and says nothing.
                defaults.flush();
                UserDefaults again(path);
                SettingsStore second(again, loginItem, [] { return kNow; });
                EXPECT_EQ(again.number(range.key), expected);
                EXPECT_TRUE(again.problem().isEmpty()) << again.problem().toStdString();
                break;
            }
            case Outcome::damaged:
                EXPECT_FALSE(defaults.contains(range.key));
                EXPECT_TRUE(defaults.problem().startsWith(
                    QStringLiteral("KyroZand could not read its settings and started with the defaults.")))
                    << defaults.problem().toStdString();
                // The damaged file is moved, not copied: nothing is left at the path, and exactly
                // one file beside it bears the new name.
                EXPECT_FALSE(QFile::exists(path));
                EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("defaults.json.damaged*")}).size(), 1);
                break;
            }
            // Not finite: refused in memory, so the value read stays what it was.
            const std::optional<double> before = defaults.number(range.key);
            // Runs after each of the outcomes above. Where the key held no number before, none may
            // appear now.
            for (const double notFinite :
                 {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()}) {
                EXPECT_FALSE(defaults.setNumber(range.key, notFinite));
                EXPECT_EQ(defaults.number(range.key), before);
            }
        }
    }
}

// Several numbers at once: one sentence names each setting once, in the order of the
// table, however many of its numbers were mended.
TEST(SettingsStoreNumbers, OneSentenceNamesEachMendedSettingOnce) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/defaults.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Six numbers, all out of range, for four names: the end time and the running total share
        // "Timer in progress", the pomodoro total and its completed sessions share "Pomodoro in
        // progress". The hover delay stands fifth here but first in the notice, since the table
        // sets the order.
        file.write(R"({"timers.configuredDuration":1e308,"timers.endDateEpoch":1e308,)"
                   R"("timers.runningTotal":-5,"timers.pomodoroTotal":1e308,"hoverDelay":9,)"
                   R"("timers.pomodoroCompletedFocus":12})");
    }
    UserDefaults defaults(path);
    LoginItem loginItem{dir.path() + QStringLiteral("/kyrozand.desktop"),
                        QStringLiteral("/usr/bin/KyroZand")};
    LogCapture log;
    SettingsStore store(defaults, loginItem, [] { return 1'800'000'000.0; });
    EXPECT_EQ(defaults.problem(), mendedSentence(path, QStringLiteral("Hover delay, Timer duration, Timer in "
                                                                      "progress, Pomodoro in progress")));
    // The highest end time is one day less a second after the fixed clock: 24 × 3600 - 1 = 86,399.
    EXPECT_EQ(defaults.number(QStringLiteral("timers.endDateEpoch")), 1'800'000'000.0 + 86399);
    EXPECT_EQ(defaults.integer(QStringLiteral("timers.pomodoroCompletedFocus")), 8);
    // The log, unlike the notice, has a line for each mended number, so six and not four.
    EXPECT_EQ(LogCapture::taken().size(), 6) << LogCapture::taken().join(u'\n').toStdString();
}

// The keys the program reads as numbers are those of the table, with the ranges their
// owners give them.
TEST(SettingsStoreNumbers, EveryNumberTheProgramReadsHasItsRange) {
    using Keys = TimerManager::Keys;
    // The appearance's own normalization gives its ends.
    const auto normalized = [](double every) {
        // The same huge value goes into all six numbers, and normalization brings each to its own
        // end, so one call gives the lowest or highest of them all.
        ZandAppearance a;
        a.width = a.height = a.cornerRadius = a.opacity = a.startOpacity = a.endOpacity = every;
        return a.normalized();
    };
    const ZandAppearance low = normalized(-1e308);
    const ZandAppearance high = normalized(1e308);
    // A second copy of the ranges, to be kept in step with the store's. The end times are given
    // here as lengths from now, not as dates. The pomodoro times go up to 90 * 60 = 5400 seconds,
    // the longest focus of 90 minutes, and the completed sessions up to the 8 a cycle can have.
    const struct {
        QString key;
        double lowest;
        double highest;
    } read[] = {
        {SettingsStore::kHoverDelay, 0, 1},
        {SettingsStore::kOpenWidth, low.width, high.width},
        {SettingsStore::kOpenHeight, low.height, high.height},
        {SettingsStore::kOpenCornerRadius, low.cornerRadius, high.cornerRadius},
        {SettingsStore::kBackgroundOpacity, low.opacity, high.opacity},
        {SettingsStore::kStartOpacity, low.startOpacity, high.startOpacity},
        {SettingsStore::kEndOpacity, low.endOpacity, high.endOpacity},
        {NotesWidgetView::kFontSizeKey, 11, 18},
        {TodosStore::kAutoArchiveHoursKey, 0, 168},
        {Keys::focusMinutes, 5, 90},
        {Keys::shortBreakMinutes, 1, 30},
        {Keys::longBreakMinutes, 5, 60},
        {Keys::sessionsPerCycle, 2, 8},
        {Keys::configuredDuration, 0, CountdownEditor::longest},
        {Keys::endDateEpoch, 0, CountdownEditor::longest},
        {Keys::runningTotal, 0, CountdownEditor::longest},
        {Keys::pausedRemaining, 0, CountdownEditor::longest},
        {Keys::pomodoroEndEpoch, 0, 90 * 60},
        {Keys::pomodoroTotal, 0, 90 * 60},
        {Keys::pomodoroPausedRemaining, 0, 90 * 60},
        {Keys::pomodoroCompletedFocus, 0, 8},
    };
    // With equal sizes and each key below found, the store's table can hold no range that is
    // missing here.
    ASSERT_EQ(std::size(read), std::size_t(SettingsStore::numericRanges().size()));
    for (const auto& r : read) {
        const auto it =
            std::find_if(SettingsStore::numericRanges().cbegin(), SettingsStore::numericRanges().cend(),
                         [&](const auto& range) { return range.key == r.key; });
        // Must stop the test: the lines below read through the iterator, which points at nothing
        // when the key was not found.
        ASSERT_NE(it, SettingsStore::numericRanges().cend()) << r.key.toStdString();
        EXPECT_EQ(it->lowest, r.lowest) << r.key.toStdString();
        EXPECT_EQ(it->highest, r.highest) << r.key.toStdString();
    }
}

// One range per setting, each with the name its pane shows.
TEST(SettingsStoreNumbers, EveryRangeIsOrderedAndNamed) {
    QStringList keys;
    for (const auto& range : SettingsStore::numericRanges()) {
        // Strictly less, since equal ends would leave the setting a single value.
        EXPECT_LT(range.lowest, range.highest) << range.key.toStdString();
        EXPECT_FALSE(range.name.isEmpty()) << range.key.toStdString();
        keys << range.key;
    }
    // A key listed twice shortens the list here, and the sizes then differ.
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), SettingsStore::numericRanges().size());
}

} // namespace
