#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>

#include "Features/Shelf/AirDropZoneView.h"
#include "Features/Shelf/ShelfAirDropper.h"
#include "Features/Shelf/ShelfView.h"
#include "Panel/PanelLabel.h"
#include "Shelf/ShelfTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/UserDefaults.h"

namespace kyrozand {
namespace {

using testing::ShelfFixture;
using testing::waitUntil;

const QString kService = QStringLiteral("org.kde.kdeconnect");

bool daemonOnBus() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService);
}

// KDE Connect's daemon as python3-dbusmock objects (the template in the fixtures), run
// with Debian's python3, the one dbusmock is installed for.
class KdeConnectMock {
public:
    ~KdeConnectMock() { stop(); }

    // `devices`: the template's JSON list of devices.
    bool start(const QByteArray& devices) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                        QStringLiteral(ZAND_TEST_FIXTURES "/kdeconnect/kdeconnect_daemon.py"),
                        QStringLiteral("-p"), QString::fromUtf8("{\"devices\": " + devices + "}")});
        return kyrozand::testing::startsWithinEntry(process_) && waitUntil(daemonOnBus);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(3000);
        (void)waitUntil([] { return !daemonOnBus(); }, 3000);
    }

    // The share calls a device received, as "method argument".
    [[nodiscard]] static QStringList shares(const QString& id) {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(
                kService, QStringLiteral("/modules/kdeconnect/devices/") + id + "/share",
                QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("GetCalls")),
            QDBus::Block, 3000);
        QStringList out;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return out;
        const QDBusArgument calls = reply.arguments().constFirst().value<QDBusArgument>();
        calls.beginArray();
        while (!calls.atEnd()) {
            quint64 stamp = 0;
            QString method;
            QVariantList arguments;
            calls.beginStructure();
            calls >> stamp >> method >> arguments;
            calls.endStructure();
            QStringList texts;
            for (const QVariant& argument : std::as_const(arguments))
                texts << argument.toString();
            out << method + QLatin1Char(' ') + texts.join(QLatin1Char(' '));
        }
        calls.endArray();
        return out;
    }

private:
    QProcess process_;
};

// Sending owns the daemon's bus name, so it runs in the Tray's own session. The
// program-wide sender is the one the Tray's zone and menus use; its beeper and chooser
// are the test's while a test runs.
class ShelfSendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_SHELF_SESSION"))
            GTEST_SKIP() << "owns KDE Connect's bus name in a session of its own (ctest -R shelf)";
        testing::useTemporaryUserFolders();
        defaults = std::make_unique<UserDefaults>(folder.filePath(QStringLiteral("defaults.json")));
        dropper().setBeeper([this] { ++beeps; });
        dropper().setChooser([this](const QList<ShelfAirDropper::Device>& devices,
                                    std::function<void(std::optional<ShelfAirDropper::Device>)> chosen) {
            offered = devices;
            chosen(choice < 0 ? std::nullopt : std::optional(devices.value(choice)));
        });
        dropper().setCallTimeout(500);
    }
    void TearDown() override {
        mock.stop();
        dropper().refresh();
        (void)waitUntil([] { return !dropper().isAvailable(); }, 3000);
        dropper().setBeeper([] {});
        dropper().setChooser(
            [](const QList<ShelfAirDropper::Device>&,
               std::function<void(std::optional<ShelfAirDropper::Device>)> chosen) { chosen(std::nullopt); });
        dropper().setCallTimeout(ShelfAirDropper::kCallTimeoutMs);
    }
    static ShelfAirDropper& dropper() { return ShelfAirDropper::shared(); }

    // Sends and waits for the outcome: true shared, false failed, nothing: no answer.
    std::optional<bool> send(const std::function<void()>& start) {
        QSignalSpy finished(&dropper(), &ShelfAirDropper::finished);
        start();
        if (!waitUntil([&] { return !finished.isEmpty(); }))
            return std::nullopt;
        return finished.first().first().toBool();
    }
    bool becomesAvailable() {
        dropper().refresh();
        return waitUntil([] { return dropper().isAvailable(); });
    }

    QTemporaryDir folder;
    ShelfFixture f;
    std::unique_ptr<UserDefaults> defaults;
    KdeConnectMock mock;
    int beeps = 0;
    int choice = 0;
    QList<ShelfAirDropper::Device> offered;
};

TEST_F(ShelfSendTest, FilesAndTextDroppedOnTheZoneGoToTheDeviceInOrderAndStayOutOfTheTray) {
    ASSERT_TRUE(mock.start(R"([{"id": "phone1", "name": "Pixel"}])"));
    ASSERT_TRUE(becomesAvailable());
    EXPECT_EQ(dropper().devices(), (QList<ShelfAirDropper::Device>{{"phone1", "Pixel"}}));

    ShelfView view(f.open(), *defaults);
    f.store().addText(QStringLiteral("already here"));
    EXPECT_FALSE(view.zone()->isDimmed());
    EXPECT_NE(view.zone()->toolTip(), ShelfAirDropper::unavailableMessage());
    EXPECT_TRUE(view.sendHint()->isHidden());

    const QString a = f.makeUserFile(QStringLiteral("a b.txt"));
    const QString b = f.makeUserFile(QStringLiteral("b.png"));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    data.setText(QStringLiteral("a note"));
    EXPECT_EQ(send([&] { EXPECT_TRUE(view.zone()->drop(&data)); }), true);
    EXPECT_EQ(
        KdeConnectMock::shares(QStringLiteral("phone1")),
        (QStringList{"shareUrl " + QUrl::fromLocalFile(a).toString(QUrl::FullyEncoded),
                     "shareUrl " + QUrl::fromLocalFile(b).toString(QUrl::FullyEncoded), "shareText a note"}));
    EXPECT_EQ(beeps, 0);
    ASSERT_EQ(f.store().items().size(), 1);
    EXPECT_EQ(f.store().items().first().text(), QStringLiteral("already here"));

    // "Share…" offers the device by name and sends the chosen items there.
    std::unique_ptr<QMenu> menu(view.contextMenu(f.store().items().first(), nullptr));
    QMenu* share = menu->findChild<QMenu*>(QStringLiteral("shareMenu"));
    ASSERT_NE(share, nullptr);
    EXPECT_TRUE(share->isEnabled());
    ASSERT_EQ(share->actions().size(), 1);
    EXPECT_EQ(share->actions().first()->text(), QStringLiteral("Send to Pixel"));
    EXPECT_EQ(send([&] { share->actions().first()->trigger(); }), true);
    EXPECT_EQ(KdeConnectMock::shares(QStringLiteral("phone1")).last(),
              QStringLiteral("shareText already here"));
}

TEST_F(ShelfSendTest, SeveralDevicesAreOfferedAndOnlyTheChosenOneReceives) {
    ASSERT_TRUE(mock.start(R"([{"id": "p", "name": "Phone"}, {"id": "t", "name": "Tablet"},
                              {"id": "w", "name": "Watch", "share": false}])"));
    ASSERT_TRUE(becomesAvailable());
    choice = 1;
    EXPECT_EQ(send([] { dropper().airDrop({QVariant(QStringLiteral("hello"))}); }), true);
    EXPECT_EQ(offered, (QList<ShelfAirDropper::Device>{{"p", "Phone"}, {"t", "Tablet"}}));
    EXPECT_EQ(KdeConnectMock::shares(QStringLiteral("t")), QStringList{"shareText hello"});
    EXPECT_TRUE(KdeConnectMock::shares(QStringLiteral("p")).isEmpty());

    // Dismissing the chooser fails with the alert sound and sends nothing.
    choice = -1;
    EXPECT_EQ(send([] { dropper().airDrop({QVariant(QStringLiteral("again"))}); }), false);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(KdeConnectMock::shares(QStringLiteral("t")).size(), 1);
}

// Every way sending cannot happen ends in the alert sound and a failure, never a hang.
TEST_F(ShelfSendTest, NoDaemonNoDeviceErrorsAndSilenceFail) {
    const ShelfAirDropper::Payload text{QVariant(QStringLiteral("x"))};
    ShelfView view(f.open(), *defaults);

    // No daemon at all: the zone is dimmed and says why.
    dropper().refresh();
    EXPECT_EQ(send([&] { dropper().airDrop(text); }), false);
    EXPECT_TRUE(view.zone()->isDimmed());
    EXPECT_EQ(view.zone()->toolTip(), ShelfAirDropper::unavailableMessage());
    // Said on screen too, in one line beside the Tray's items.
    EXPECT_FALSE(view.sendHint()->isHidden());
    EXPECT_EQ(view.sendHint()->text(),
              QStringLiteral("Send to Device needs KDE Connect and a paired device within reach."));
    EXPECT_EQ(beeps, 1);

    // The daemon with no paired reachable device.
    ASSERT_TRUE(mock.start("[]"));
    EXPECT_EQ(send([&] { dropper().airDrop(text); }), false);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(view.zone()->isDimmed());
    mock.stop();

    // A device that refuses, then one that does not answer in time.
    for (const char* answer : {"error", "slow"}) {
        SCOPED_TRACE(answer);
        ASSERT_TRUE(mock.start(QByteArray(R"([{"id": "d", "name": "D", "answer": ")") + answer + R"("}])"));
        ASSERT_TRUE(becomesAvailable());
        const int before = beeps;
        EXPECT_EQ(send([&] { dropper().airDrop(text); }), false);
        EXPECT_EQ(beeps, before + 1);
        mock.stop();
    }

    // A drop with nothing to send beeps; one with no formats at all is refused.
    ASSERT_TRUE(mock.start(R"([{"id": "d", "name": "D"}])"));
    ASSERT_TRUE(becomesAvailable());
    QMimeData unknown;
    unknown.setData(QStringLiteral("application/x-unknown"), "?");
    const int before = beeps;
    EXPECT_EQ(send([&] { EXPECT_TRUE(view.zone()->drop(&unknown)); }), false);
    EXPECT_EQ(beeps, before + 1);
    QMimeData empty;
    EXPECT_FALSE(view.zone()->drop(&empty));
    EXPECT_TRUE(KdeConnectMock::shares(QStringLiteral("d")).isEmpty());
}

} // namespace
} // namespace kyrozand
