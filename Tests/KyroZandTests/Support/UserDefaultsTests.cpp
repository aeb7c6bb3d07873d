#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

#include "Support/UserDefaults.h"

using namespace kyrozand;

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Ends the current event-loop turn: queued calls (the coalesced save) run.
void endTurn() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path() const { return dir.path() + QStringLiteral("/KyroZand/defaults.json"); }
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
        d.setBytes(QStringLiteral("appearance.displays.v1"), QByteArray("{}\x00\xff", 4));
        EXPECT_FALSE(QFile::exists(path())) << "written before the end of the turn";
        endTurn();
    }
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
    writeAll(path(), R"({"list":[1,"a"],"nested":{"k":null},"badBytes":{"$base64":"!!"},"n":null})");
    {
        UserDefaults d(path());
        EXPECT_FALSE(d.bytes(QStringLiteral("badBytes")).has_value());
        EXPECT_FALSE(d.text(QStringLiteral("n")).has_value());
        EXPECT_TRUE(d.contains(QStringLiteral("list")));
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
    QObject::connect(&d, &UserDefaults::changed, [&](const QString& key) {
        seen << key + QLatin1Char('=') + d.text(key).value_or(QStringLiteral("<none>"));
    });
    d.setText(QStringLiteral("a"), QStringLiteral("1"));
    d.setText(QStringLiteral("a"), QStringLiteral("1")); // same value: nothing
    d.setText(QStringLiteral("b"), QStringLiteral("2"));
    d.setText(QStringLiteral("a"), QStringLiteral("3"));
    d.remove(QStringLiteral("b"));
    d.remove(QStringLiteral("never"));
    EXPECT_EQ(seen, QStringList({"a=1", "b=2", "a=3", "b=<none>"}));

    // A Boolean never equals a number, but 760 and 760.0 are one value.
    QSignalSpy spy(&d, &UserDefaults::changed);
    d.setNumber(QStringLiteral("w"), 760);
    d.setInteger(QStringLiteral("w"), 760);
    d.setNumber(QStringLiteral("flag"), 1);
    d.setBoolean(QStringLiteral("flag"), true);
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(UserDefaultsTest, NonFiniteNumbersAreRefusedAndTheOldValueStays) {
    UserDefaults d(path());
    d.setNumber(QStringLiteral("appearance.opacity"), 0.5);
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
    const QByteArray oversize = "{\"a\":\"" + QByteArray(UserDefaults::kFileSizeLimit, 'x') + "\"}";
    const QByteArray cases[] = {"{", "[1,2]", "\"text\"", "{\"a\":\"\xff\"}", "", oversize};
    for (const QByteArray& damaged : cases) {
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
        EXPECT_FALSE(QFile::exists(path()));
        QStringList holding;
        for (const QString& name : asideFiles())
            if (readAll(dir.path() + QStringLiteral("/KyroZand/") + name) == bytes)
                holding << name;
        ASSERT_EQ(holding.size(), 1) << holding.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(d.problem().contains(holding.first())) << d.problem().toStdString();
    }
    EXPECT_EQ(asideFiles().size(), 2);
}
