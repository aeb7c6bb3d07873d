// The backlight on a folder laid out like sysfs; logind's brightness call against
// dbusmock's logind on the private system bus of a session of its own (elsewhere
// those skip).

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "Features/Hud/HUDBrightnessManager.h"
#include "Shell/ShellTestSupport.h"

namespace kyrozand {
namespace {

using testing::spin;
using testing::waitUntil;

// A sysfs root with backlight devices made of small text files.
struct FakeSysfs {
    // Owns the whole fake tree and deletes it when it is destroyed, so a test declares its
    // FakeSysfs before the manager that is given root(); the files then outlive the manager.
    QTemporaryDir dir;
    // Type, level and maximum are taken as raw bytes, not numbers, so a test can plant malformed
    // text. One level goes into both actual_brightness and brightness, and from then on the two
    // files are independent: nothing here copies a later write of one into the other, as a real
    // device would.
    QString device(const QString& name, const QByteArray& type, const QByteArray& level,
                   const QByteArray& maximum) {
        const QString folder = dir.filePath(QStringLiteral("class/backlight/") + name);
        // The folder has to exist first, because QFile creates a missing file but not a missing
        // folder.
        QDir().mkpath(folder);
        write(name, "type", type + '\n');
        write(name, "actual_brightness", level + '\n');
        write(name, "brightness", level + '\n');
        write(name, "max_brightness", maximum + '\n');
        return folder;
    }
    void write(const QString& name, const char* file, const QByteArray& bytes) {
        QFile f(dir.filePath(QStringLiteral("class/backlight/%1/%2").arg(name, QLatin1String(file))));
        // Truncating keeps the tail of a longer old value from surviving a shorter one. A failed
        // ASSERT leaves only this helper, which is why it returns void; the test that called it
        // carries on, marked as failed.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray read(const QString& name, const char* file) {
        QFile f(dir.filePath(QStringLiteral("class/backlight/%1/%2").arg(name, QLatin1String(file))));
        // Trimming drops the newline that device() adds, so tests compare bare digits. A file that
        // cannot be opened reads as empty, which matches no expected level.
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed() : QByteArray();
    }
    [[nodiscard]] QString root() const { return dir.path(); }
};

TEST(HudBrightness, FirmwareIsChosenOverRawWhateverTheOrder) {
    FakeSysfs sysfs;
    // The names sort in the opposite order to the preference. Taking the first folder would give
    // 10 of 100, or 0.1, while the firmware device gives 300 of 1000, the 0.3 expected below.
    sysfs.device(QStringLiteral("a_raw"), "raw", "10", "100");
    sysfs.device(QStringLiteral("b_platform"), "platform", "20", "100");
    sysfs.device(QStringLiteral("c_firmware"), "firmware", "300", "1000");
    HUDBrightnessManager manager(sysfs.root(), std::nullopt);
    EXPECT_FLOAT_EQ(manager.brightness(), 0.5f); // before any read
    manager.start();
    EXPECT_TRUE(manager.isAvailable());
    EXPECT_FLOAT_EQ(manager.brightness(), 0.3f);
    // The choice is made anew: without the firmware device the platform one serves.
    QDir(sysfs.dir.filePath(QStringLiteral("class/backlight/c_firmware"))).removeRecursively();
    // The platform device holds 20 of 100. Its folder was there from the start, so only a fresh
    // choice inside refresh() can turn 0.3 into 0.2.
    EXPECT_EQ(manager.refresh(), std::optional(0.2f));
}

TEST(HudBrightness, UnreadableFilesAreNeverTakenForALevel) {
    // A bad maximum leaves nothing to read or write: no device.
    for (const QByteArray& maximum :
         {QByteArray("0"), QByteArray("-5"), QByteArray("ten"), QByteArray(), QByteArray(1 << 20, '1')}) {
        // A new tree for each bad maximum: zero, negative, a word, nothing, and about a million
        // digits, which no integer type can hold.
        FakeSysfs sysfs;
        sysfs.device(QStringLiteral("intel_backlight"), "raw", "50", maximum);
        HUDBrightnessManager manager(sysfs.root(), std::nullopt);
        manager.start();
        // Only the first eight bytes go into the failure message, or the million-digit case would
        // flood the log.
        EXPECT_FALSE(manager.isAvailable()) << maximum.left(8).constData();
        // With no device a step has no target to return, and the file must keep the 50 it was
        // given.
        EXPECT_EQ(manager.stepBrightness(0.0625f), std::nullopt);
        EXPECT_EQ(sysfs.read(QStringLiteral("intel_backlight"), "brightness"), "50");
    }
    // A bad level is a failed read: none, and the published level stays.
    for (const QByteArray& level :
         {QByteArray("bright"), QByteArray("-5"), QByteArray("150"), QByteArray(64, ' ') + "5"}) {
        // The maximum is valid here, so the device counts as available although its level cannot
        // be used. 150 lies above the maximum of 100, and the last case hides a plausible 5 behind
        // 64 spaces, which must be refused as well.
        FakeSysfs sysfs;
        sysfs.device(QStringLiteral("intel_backlight"), "raw", level, "100");
        HUDBrightnessManager manager(sysfs.root(), std::nullopt);
        manager.start();
        EXPECT_TRUE(manager.isAvailable());
        EXPECT_EQ(manager.refresh(), std::nullopt) << level.constData();
        // 0.5 is the value the manager holds before any successful read, so seeing it here shows
        // that the bad text was never published.
        EXPECT_FLOAT_EQ(manager.brightness(), 0.5f);
    }
    // This tree does not even contain class/backlight, so the search for devices meets a missing
    // folder and must simply find none.
    FakeSysfs empty;
    HUDBrightnessManager none(empty.root(), std::nullopt);
    none.start();
    EXPECT_FALSE(none.isAvailable());
    EXPECT_EQ(none.refresh(), std::nullopt);
}

TEST(HudBrightness, StepsWriteTheFileAndPublishOnceWritten) {
    FakeSysfs sysfs;
    const QString name = QStringLiteral("acpi_video0");
    sysfs.device(name, "firmware", "970", "1000");
    HUDBrightnessManager manager(sysfs.root(), std::nullopt);
    manager.start();
    // 970 of 1000 is 0.97, and 0.97 + 0.0625 = 1.0325 is held to 1. The target is returned at
    // once, while the write is still under way.
    EXPECT_EQ(manager.stepBrightness(0.0625f), std::optional(1.f));
    EXPECT_FALSE(manager.lastChangedAt().has_value()); // not before the write is done
    ASSERT_TRUE(waitUntil([&] { return manager.lastChangedAt().has_value(); }));
    EXPECT_EQ(sysfs.read(name, "brightness"), "1000");
    EXPECT_FLOAT_EQ(manager.brightness(), 1.f);

    // Quick steps add up even though the device has not reported the first one.
    manager.setBrightness(-0.3f);
    // The -0.3 was held to 0, so the steps give 0.0625 and then 0.125. actual_brightness still
    // says 970 here; a step taken from that file would have ended at 1 instead.
    EXPECT_EQ(manager.stepBrightness(0.0625f), std::optional(0.0625f));
    EXPECT_EQ(manager.stepBrightness(0.0625f), std::optional(0.125f));
    // Comparing floats with == is sound for this value, since 0.125 is a power of two and is
    // stored exactly.
    ASSERT_TRUE(waitUntil([&] { return manager.brightness() == 0.125f; }));
    EXPECT_EQ(sysfs.read(name, "brightness"), "125");

    // A read that fails steps from the published level.
    sysfs.write(name, "actual_brightness", "garbage");
    // Both files are spoiled, so neither can serve as a fallback reading. The step below then has
    // to start from the published 0.125, giving 0.0625.
    sysfs.write(name, "brightness", "garbage");
    EXPECT_EQ(manager.refresh(), std::nullopt);
    EXPECT_EQ(manager.stepBrightness(-0.0625f), std::optional(0.0625f));
    ASSERT_TRUE(waitUntil([&] { return manager.brightness() == 0.0625f; }));
    EXPECT_EQ(sysfs.read(name, "brightness"), "63"); // 62.5 rounds away from zero
}

// --- logind on the private system bus -------------------------------------------------

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kSession = QStringLiteral("/org/freedesktop/login1/session/auto");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

// Blocks for at most five seconds. A failure comes back as an error message rather than an
// exception, so callers look at the reply's type or arguments.
QDBusMessage busCall(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments) {
    QDBusMessage m = QDBusMessage::createMethodCall(kLogin, path, interface, method);
    m.setArguments(arguments);
    return QDBusConnection::systemBus().call(m, QDBus::Block, 5000);
}

// dbusmock's logind with the session "auto" whose SetBrightness runs `code`.
class Logind {
public:
    // The order matters: the process must own its bus name before it can be called, and the
    // session object must exist before a method can be added to it. `code` is Python text that the
    // mock runs on each call.
    explicit Logind(const QString& code) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                        QStringLiteral("-t"), QStringLiteral("logind")});
        // A started process has not necessarily claimed its name yet, so the second half polls the
        // bus until the name is registered.
        started_ = process_.waitForStarted() && waitUntil([] {
                       return QDBusConnection::systemBus().interface()->isServiceRegistered(kLogin).value();
                   });
        if (!started_)
            return;
        busCall(QStringLiteral("/org/freedesktop/login1"), kMock, QStringLiteral("AddSession"),
                {QStringLiteral("auto"), QStringLiteral("seat0"), 1000u, QStringLiteral("user"), true});
        // "ssu" is the D-Bus signature of two strings and an unsigned 32-bit integer: subsystem,
        // device name and raw level. The empty string after it means that nothing is returned.
        const QDBusMessage added =
            busCall(kSession, kMock, QStringLiteral("AddMethod"),
                    {QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"),
                     QStringLiteral("ssu"), QString(), code});
        started_ = added.type() == QDBusMessage::ReplyMessage;
    }
    // Waiting for the end, by force after three seconds if need be, frees the bus name, so the
    // next test can start its own mock or run without one.
    ~Logind() {
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    [[nodiscard]] bool started() const { return started_; }
    // Each SetBrightness call's arguments, as text.
    [[nodiscard]] QStringList calls() const {
        const QDBusMessage reply = busCall(kSession, kMock, QStringLiteral("GetCalls"), {});
        QStringList result;
        if (reply.arguments().isEmpty())
            return result;
        // Must be const: QDBusArgument picks its reading overloads on a const object, while the
        // non-const beginStructure() would start writing.
        const QDBusArgument list = reply.arguments().first().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            quint64 time = 0;
            QString method;
            QVariantList args;
            list.beginStructure();
            // Fields come out in the order they were sent, so the time has to be extracted even
            // though it is not used. The arguments follow as an inner array of variants, for which
            // atEnd() refers to that array until endArray().
            list >> time >> method;
            list.beginArray();
            while (!list.atEnd()) {
                QDBusVariant value;
                list >> value;
                args << value.variant();
            }
            list.endArray();
            list.endStructure();
            if (method == QLatin1String("SetBrightness")) {
                QStringList parts;
                for (const QVariant& a : args)
                    parts << a.toString();
                result << parts.join(u' ');
            }
        }
        list.endArray();
        return result;
    }

private:
    QProcess process_;
    bool started_ = false;
};

class HudSystemBus : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("KYROZAND_HUD_BUS_SESSION") != QLatin1String("1"))
            GTEST_SKIP() << "needs the private system bus of its own test session";
        ASSERT_TRUE(QDBusConnection::systemBus().isConnected());
    }
};

TEST_F(HudSystemBus, StepsGoThroughLogindAndPublishOnItsAnswer) {
    // An empty body makes SetBrightness succeed without doing anything. The braces keep this from
    // being parsed as a function declaration.
    Logind logind(QString{});
    ASSERT_TRUE(logind.started());
    FakeSysfs sysfs;
    const QString name = QStringLiteral("intel_backlight");
    // A second device of lower preference, so the recorded call also proves that the chosen
    // device's name was passed on.
    sysfs.device(QStringLiteral("a_raw"), "raw", "5", "10");
    sysfs.device(name, "firmware", "970", "1000");
    HUDBrightnessManager manager(sysfs.root(), QDBusConnection::systemBus());
    manager.start();
    ASSERT_TRUE(manager.isAvailable());
    EXPECT_EQ(manager.stepBrightness(0.0625f), std::optional(1.f));
    ASSERT_TRUE(waitUntil([&] { return manager.lastChangedAt().has_value(); }));
    EXPECT_FLOAT_EQ(manager.brightness(), 1.f);
    // Exactly one call is expected, and it carries the raw level: 1.0 of 1000 is 1000, not the
    // fraction.
    EXPECT_EQ(logind.calls(), QStringList{QStringLiteral("backlight intel_backlight 1000")});
    // logind writes; the file is not touched by us.
    EXPECT_EQ(sysfs.read(name, "brightness"), "970");
}

TEST_F(HudSystemBus, ARefusalPublishesNothing) {
    Logind logind(QStringLiteral("raise dbus.exceptions.DBusException('not allowed', "
                                 "name='org.freedesktop.DBus.Error.AccessDenied')"));
    ASSERT_TRUE(logind.started());
    FakeSysfs sysfs;
    sysfs.device(QStringLiteral("intel_backlight"), "raw", "500", "1000");
    HUDBrightnessManager manager(sysfs.root(), QDBusConnection::systemBus());
    manager.start();
    QSignalSpy changes(&manager, &HUDBrightnessManager::changed);
    // The step still returns its target, 0.5 + 0.0625, because logind's answer is not known yet.
    EXPECT_EQ(manager.stepBrightness(0.0625f), std::optional(0.5625f));
    ASSERT_TRUE(waitUntil([&] { return logind.calls().size() == 1; }));
    // The call being recorded does not mean that its error has arrived; this leaves time for the
    // answer before checking that nothing changed.
    spin(200);
    EXPECT_FLOAT_EQ(manager.brightness(), 0.5f);
    EXPECT_FALSE(manager.lastChangedAt().has_value());
    EXPECT_EQ(sysfs.read(QStringLiteral("intel_backlight"), "brightness"), "500");
}

TEST_F(HudSystemBus, WithoutLogindTheFileIsWritten) {
    FakeSysfs sysfs;
    sysfs.device(QStringLiteral("intel_backlight"), "raw", "500", "1000");
    // The manager does get a working bus here, unlike in the tests that pass nullopt; only
    // logind's name has no owner, and the level must still reach the file as 0.25 of 1000.
    HUDBrightnessManager manager(sysfs.root(), QDBusConnection::systemBus());
    manager.start();
    manager.setBrightness(0.25f);
    ASSERT_TRUE(waitUntil([&] { return manager.lastChangedAt().has_value(); }));
    EXPECT_EQ(sysfs.read(QStringLiteral("intel_backlight"), "brightness"), "250");
}

} // namespace
} // namespace kyrozand
