/*
 * Checks the settings store against real files in a temporary folder: what bytes it writes, what
 * it reads back and how it treats a file it cannot parse. A setter changes the value in memory and
 * the write comes later, at the end of the event-loop turn or when the object is destroyed, so the
 * tests either call endTurn or close a block before they read the file. Many then build a second
 * UserDefaults on the same path, to prove that values come from disk and not from memory. The
 * later tests turn on background writing and hold the writing thread at a WriteGate, which fixes
 * the order of an old and a new write without relying on timing.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/OwnThreadCap.h"
#include "Support/UserDefaults.h"
#include "Support/WriteGate.h"

using namespace kyrozand;

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so a test that expects
// no bytes needs a separate check that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// The folder must exist already, because opening a QFile does not create it. A failed ASSERT_TRUE
// leaves this helper but not the calling test. The bytes are flushed when the QFile goes out of
// scope, so they can be read as soon as this returns.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Ends the current event-loop turn: queued calls (the coalesced save) run.
void endTurn() {
    // A null receiver means every object of this thread, and the MetaCall filter delivers queued
    // calls without running timers or other posted events.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

// Each test gets a fresh temporary folder. The KyroZand folder inside it is not made here: tests
// that plant a file create it first, and the others leave that to the store's own write.
class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/KyroZand/defaults.json"); }
    // Lists names without their folder, so callers put the path back in front before reading. A
    // missing folder gives an empty list.
    QStringList asideFiles() const {
        return QDir(dir.path() + QStringLiteral("/KyroZand"))
            .entryList({QStringLiteral("defaults.json.damaged-*")}, QDir::Files);
    }
};

} // namespace

TEST_F(UserDefaultsTest, TypesSurviveTheFileAndItsBytesAreFixed) {
    {
        UserDefaults d(path());
        d.setBoolean(QStringLiteral("openOnHover"), false);
        d.setNumber(QStringLiteral("hoverDelay"), 0.25);
        d.setNumber(QStringLiteral("appearance.openWidth"), 760);
        d.setInteger(QStringLiteral("timers.laps"), -3);
        d.setText(QStringLiteral("layout.visibleTabs"), QStringLiteral("Zand,Tray/ü"));
        d.setText(QStringLiteral("empty"), QString());
        // The length is passed because the third byte is zero and would otherwise end the string.
        // The bytes 7B 7D 00 FF become "e30A/w==" in base64, and the slash is escaped in the file.
        d.setBytes(QStringLiteral("appearance.displays.v1"), QByteArray("{}\x00\xff", 4));
        EXPECT_FALSE(QFile::exists(path())) << "written before the end of the turn";
        endTurn();
    }
    // The keys come out sorted, not in the order they were set, and 760 set as a floating-point
    // number is written without a fraction. Any change in spacing, escaping or order fails this
    // comparison.
    EXPECT_EQ(readAll(path()), QByteArray("{\n"
                                          "  \"appearance.displays.v1\" : {\n"
                                          "    \"$base64\" : \"e30A\\/w==\"\n"
                                          "  },\n"
                                          "  \"appearance.openWidth\" : 760,\n"
                                          "  \"empty\" : \"\",\n"
                                          "  \"hoverDelay\" : 0.25,\n"
                                          "  \"layout.visibleTabs\" : \"Zand,Tray\\/ü\",\n"
                                          "  \"openOnHover\" : false,\n"
                                          "  \"timers.laps\" : -3\n"
                                          "}\n"));
    EXPECT_EQ(QFile::permissions(path()) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A new object has to load everything from the file, so these reads test parsing as well as
    // writing.
    UserDefaults d(path());
    EXPECT_EQ(d.boolean(QStringLiteral("openOnHover")), false);
    EXPECT_EQ(d.number(QStringLiteral("hoverDelay")), 0.25);
    EXPECT_EQ(d.number(QStringLiteral("appearance.openWidth")), 760.0);
    EXPECT_EQ(d.integer(QStringLiteral("timers.laps")), -3);
    EXPECT_EQ(d.text(QStringLiteral("layout.visibleTabs")), QStringLiteral("Zand,Tray/ü"));
    EXPECT_EQ(d.text(QStringLiteral("empty")), QString());
    EXPECT_EQ(d.bytes(QStringLiteral("appearance.displays.v1")), QByteArray("{}\x00\xff", 4));

    // Unwritten keys are absent; reads of another type are absent too.
    EXPECT_FALSE(d.contains(QStringLiteral("showOnAllDisplays")));
    EXPECT_FALSE(d.boolean(QStringLiteral("showOnAllDisplays")).has_value());
    EXPECT_FALSE(d.boolean(QStringLiteral("hoverDelay")).has_value());
    EXPECT_FALSE(d.number(QStringLiteral("openOnHover")).has_value());
    EXPECT_FALSE(d.text(QStringLiteral("appearance.displays.v1")).has_value());
    EXPECT_FALSE(d.bytes(QStringLiteral("layout.visibleTabs")).has_value());
    EXPECT_FALSE(d.integer(QStringLiteral("hoverDelay")).has_value()) << "0.25 is not whole";
}

TEST_F(UserDefaultsTest, ValuesItCannotTypeAreKeptThroughARewrite) {
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    // The "!!" under "$base64" cannot be decoded, so the entry looks like stored bytes but has
    // none to give.
    writeAll(path(), R"({"list":[1,"a"],"nested":{"k":null},"badBytes":{"$base64":"!!"},"n":null})");
    {
        UserDefaults d(path());
        EXPECT_FALSE(d.bytes(QStringLiteral("badBytes")).has_value());
        EXPECT_FALSE(d.text(QStringLiteral("n")).has_value());
        EXPECT_TRUE(d.contains(QStringLiteral("list")));
        // An unrelated change forces the rewrite, and the end of the block writes it. The entries
        // that could not be typed must come out with their content intact, only sorted and laid
        // out anew.
        d.setBoolean(QStringLiteral("x"), true);
    }
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"badBytes\" : {\n    \"$base64\" : \"!!\"\n  },\n"
                                          "  \"list\" : [\n    1,\n    \"a\"\n  ],\n"
                                          "  \"n\" : null,\n"
                                          "  \"nested\" : {\n    \"k\" : null\n  },\n"
                                          "  \"x\" : true\n}\n"));
}

TEST_F(UserDefaultsTest, OneChangeSignalPerChangedKeyAfterTheChange) {
    UserDefaults d(path());
    QStringList seen;
    // The slot reads the value back through the store, so the list also proves that the new value
    // is in place when the signal arrives.
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) {
        seen << key + QLatin1Char('=') + d.text(key).value_or(QStringLiteral("<none>"));
    });
    d.setText(QStringLiteral("a"), QStringLiteral("1"));
    d.setText(QStringLiteral("a"), QStringLiteral("1")); // same value: nothing
    d.setText(QStringLiteral("b"), QStringLiteral("2"));
    d.setText(QStringLiteral("a"), QStringLiteral("3"));
    d.remove(QStringLiteral("b"));
    d.remove(QStringLiteral("never"));
    // Six calls give four entries: the repeated "1" and the removal of a key that was never set
    // stay silent, while removing "b" is signalled and reads back as absent.
    EXPECT_EQ(seen, QStringList({"a=1", "b=2", "a=3", "b=<none>"}));

    // A Boolean never equals a number, but 760 and 760.0 are one value.
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setNumber(QStringLiteral("w"), 760);
    d.setInteger(QStringLiteral("w"), 760);
    d.setNumber(QStringLiteral("flag"), 1);
    d.setBoolean(QStringLiteral("flag"), true);
    // Of the four calls, 760 as an integer after 760 as a number is silent; the first number, the
    // flag's 1 and its change to true each signal, which makes three.
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreRefusedAndTheOldValueStays) {
    UserDefaults d(path());
    d.setNumber(QStringLiteral("appearance.opacity"), 0.5);
    // JSON has no form for these numbers, so the setter must refuse them before they reach the
    // file.
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)}) {
        EXPECT_FALSE(d.setNumber(QStringLiteral("appearance.opacity"), bad));
        EXPECT_EQ(d.number(QStringLiteral("appearance.opacity")), 0.5);
    }
    endTurn();
    EXPECT_TRUE(readAll(path()).contains("0.5"));
}

TEST_F(UserDefaultsTest, DictionariesAreStoredWholeAndReadOnlyAsDictionaries) {
    using zand::json::Value;
    {
        UserDefaults d(path());
        const Value map = Value::parse(R"({"display-1":["a","b"],"display-2":[]})");
        EXPECT_TRUE(d.setDictionary(QStringLiteral("workspace.order.v1"), map));
        EXPECT_EQ(d.dictionary(QStringLiteral("workspace.order.v1")), map);
        // Never a dictionary: other types, and a dictionary the file could not hold.
        EXPECT_FALSE(d.setDictionary(QStringLiteral("workspace.order.v1"), Value::array()));
        // The NaN sits in an array inside the dictionary, so the check has to look below the top
        // level.
        EXPECT_FALSE(
            d.setDictionary(QStringLiteral("workspace.order.v1"), Value{{"x", {1.0, std::nan("")}}}));
        EXPECT_EQ(d.dictionary(QStringLiteral("workspace.order.v1")), map);
        d.setText(QStringLiteral("text"), QStringLiteral("{}"));
        EXPECT_FALSE(d.dictionary(QStringLiteral("text")).has_value());
        EXPECT_FALSE(d.dictionary(QStringLiteral("never")).has_value());
    }
    UserDefaults d(path());
    EXPECT_EQ(d.dictionary(QStringLiteral("workspace.order.v1")),
              Value::parse(R"({"display-1":["a","b"],"display-2":[]})"));
}

TEST_F(UserDefaultsTest, PendingChangesAreWrittenWhenTheDefaultsGo) {
    // The shared defaults belong to the application object, so they go at its end.
    {
        UserDefaults d(path());
        d.setBoolean(QStringLiteral("k"), true);
    }
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"k\" : true\n}\n"));
}

TEST_F(UserDefaultsTest, AFileThatCannotBeReadIsMovedAsideAndKept) {
    // This is well-formed JSON, eight bytes over the limit, so only its size can get it refused.
    // The other cases are cut short, of the wrong top-level type, not valid UTF-8, or empty.
    const QByteArray oversize = "{\"a\":\"" + QByteArray(UserDefaults::kFileSizeLimit, 'x') + "\"}";
    const QByteArray cases[] = {"{", "[1,2]", "\"text\"", "{\"a\":\"\xff\"}", "", oversize};
    for (const QByteArray& damaged : cases) {
        // Starting each round with an empty folder makes the count of one below belong to this
        // case alone.
        QDir(dir.path() + QStringLiteral("/KyroZand")).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
        writeAll(path(), damaged);
        {
            UserDefaults d(path());
            EXPECT_TRUE(d.isWritable());
            EXPECT_FALSE(d.contains(QStringLiteral("a")));
            d.setBoolean(QStringLiteral("fresh"), true);
        }
        const QStringList aside = asideFiles();
        ASSERT_EQ(aside.size(), 1) << damaged.left(20).toStdString();
        EXPECT_EQ(readAll(dir.path() + QStringLiteral("/KyroZand/") + aside.first()), damaged);
        EXPECT_EQ(readAll(path()), QByteArray("{\n  \"fresh\" : true\n}\n"));
    }
}

TEST_F(UserDefaultsTest, ASecondDamagedFileGetsANameOfItsOwn) {
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    writeAll(path(), "first");
    { UserDefaults d(path()); }
    writeAll(path(), "second");
    { UserDefaults d(path()); }
    const QStringList aside = asideFiles();
    ASSERT_EQ(aside.size(), 2);
    QStringList contents;
    for (const QString& name : aside)
        contents << QString::fromUtf8(readAll(dir.path() + QStringLiteral("/KyroZand/") + name));
    // Sorting keeps the check independent of how the two copies are named.
    contents.sort();
    EXPECT_EQ(contents, QStringList({"first", "second"}));
}

// The same damaged bytes met again after other damage are not kept a second time: the
// file takes the place of the copy that holds them, and the problem names that copy.
TEST_F(UserDefaultsTest, DamagedBytesKeptBeforeAreNotKeptAgain) {
    QDir().mkpath(dir.path() + QStringLiteral("/KyroZand"));
    for (const QByteArray& bytes : {QByteArray("damage A"), QByteArray("damage B"), QByteArray("damage A")}) {
        writeAll(path(), bytes);
        UserDefaults d(path());
        // Loading moves the file away and no setting has been changed, so nothing has taken its
        // place yet.
        EXPECT_FALSE(QFile::exists(path()));
        QStringList holding;
        for (const QString& name : asideFiles())
            if (readAll(dir.path() + QStringLiteral("/KyroZand/") + name) == bytes)
                holding << name;
        ASSERT_EQ(holding.size(), 1) << holding.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(d.problem().contains(holding.first())) << d.problem().toStdString();
    }
    // Three damaged files leave two copies, since the third round brings back the bytes of the
    // first.
    EXPECT_EQ(asideFiles().size(), 2);
}

namespace {

// The defaults' own word that their writes have ended: an outcome taken, none on its way.
bool writesEnded(UserDefaults& d) {
    return kyrozand::testing::waitUntil([&] { return !d.writing(); });
}

} // namespace

// A burst of changes while a write is held on a slow disk is written once more, with the
// newest values, never on the main thread; the file is never read before its write ends.
TEST_F(UserDefaultsTest, ABurstOfChangesIsWrittenNewestLastOffTheMainThread) {
    // Declared before the defaults, so the gate outlives the object that holds its hook.
    kyrozand::testing::WriteGate gate;
    UserDefaults d(path(), nullptr, UserDefaults::Threading::background);
    d.setBeforeBackgroundWrite(gate.hook());
    d.setInteger(QStringLiteral("n"), 1);
    endTurn();
    EXPECT_TRUE(d.writing());
    // The write of 1 is still held, so these 49 turns must fold into a single later write that
    // carries 50.
    for (int i = 2; i <= 50; ++i) {
        d.setInteger(QStringLiteral("n"), i);
        endTurn();
    }
    gate.release();
    ASSERT_TRUE(writesEnded(d)) << "the writes never ended";
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"n\" : 50\n}\n"));
    EXPECT_EQ(gate.count(), 2) << "the burst is one write after the one in progress";
    EXPECT_FALSE(gate.onMainThread);
    EXPECT_TRUE(d.problem().isEmpty());
}

// The end of the defaults (as at quit) writes the newest settings itself, and an older
// copy still on its way is dropped rather than written over them.
TEST_F(UserDefaultsTest, TheEndWritesTheNewestAndAnOlderWriteNeverLandsOverIt) {
    kyrozand::testing::WriteGate gate;
    // The hook carries a copy of this token, so a use count back at one shows that every copy of
    // the hook is gone, the writing thread's included.
    const auto token = std::make_shared<int>();
    {
        UserDefaults d(path(), nullptr, UserDefaults::Threading::background);
        d.setBeforeBackgroundWrite([hook = gate.hook(), token] { hook(); });
        d.setText(QStringLiteral("k"), QStringLiteral("old"));
        endTurn();
        ASSERT_TRUE(d.writing());
        d.setText(QStringLiteral("k"), QStringLiteral("new"));
        endTurn();
    }
    // The gate is still closed here, so the destructor wrote the new value without waiting for the
    // held thread.
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"k\" : \"new\"\n}\n"));
    gate.release();
    // The held thread ends with its copy of the hook.
    ASSERT_TRUE(kyrozand::testing::waitUntil([&] { return token.use_count() == 1; }))
        << "the writing thread never ended";
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"k\" : \"new\"\n}\n"));
}

// A write that fails on its thread is reported as one made here would be, and the next
// write that lands clears the report.
TEST_F(UserDefaultsTest, AFailedWriteOnItsThreadIsReported) {
    UserDefaults d(path(), nullptr, UserDefaults::Threading::background);
    // A regular file where the settings' folder belongs, put there after the start.
    writeAll(dir.path() + QStringLiteral("/KyroZand"), "in the way");
    QSignalSpy problems(&d, &UserDefaults::problemChanged);
    d.setBoolean(QStringLiteral("k"), true);
    endTurn();
    ASSERT_TRUE(writesEnded(d));
    ASSERT_EQ(problems.count(), 1);
    // Only the start is compared, because the text in the parentheses is the reason for the
    // failure.
    EXPECT_TRUE(d.problem().startsWith(QStringLiteral("KyroZand could not save its settings (")))
        << d.problem().toStdString();

    QFile::remove(dir.path() + QStringLiteral("/KyroZand"));
    // The value differs from the one before, since setting an equal value counts as no change.
    d.setBoolean(QStringLiteral("k"), false);
    endTurn();
    ASSERT_TRUE(writesEnded(d));
    EXPECT_TRUE(d.problem().isEmpty());
    EXPECT_EQ(problems.count(), 2);
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"k\" : false\n}\n"));
}

// With no thread to be had (the user's thread limit), the settings are written here at
// the end of the turn, as they always could be, and the log says why.
TEST_F(UserDefaultsTest, WithoutAThreadTheWriteIsMadeHere) {
    LogCapture log;
    UserDefaults d(path(), nullptr, UserDefaults::Threading::background);
    {
        kyrozand::testing::OwnThreadCap cap;
        if (!cap.capped())
            GTEST_SKIP() << "no pids cgroup can be made here";
        d.setInteger(QStringLiteral("n"), 7);
        // The turn must end while the cap is in force, because this is when the store tries to
        // start its thread.
        endTurn();
    }
    EXPECT_FALSE(d.writing());
    EXPECT_EQ(readAll(path()), QByteArray("{\n  \"n\" : 7\n}\n"));
    EXPECT_TRUE(LogCapture::taken()
                    .join(QLatin1Char('\n'))
                    .contains(QStringLiteral("could not start a thread to save the settings")))
        << LogCapture::taken().join(QLatin1Char('\n')).toStdString();
    // Falling back to this thread still saved the settings, so it is logged but not reported as a
    // problem.
    EXPECT_TRUE(d.problem().isEmpty());
}
