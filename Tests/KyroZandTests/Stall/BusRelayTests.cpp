// The program's own login to a bus (BusWire) and the relay through which Qt then uses it
// (BusRelay), against real bus daemons and the stall kit's peers: a login waits for a
// daemon that answers, however late, and gives up only on silence; Qt's calls through
// the relay are answered by the daemon, its look-ups of known owners at once, and a call
// that a silent daemon leaves unanswered ends at the relay's deadline, the connection
// going on once the daemon answers again.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>

#include <sys/socket.h>
#include <unistd.h>

#include "Stall/StallKit.h"
#include "Support/BusRelay.h"
#include "Support/BusWire.h"

namespace kyrozand::testing {
namespace {

using Wait = BusWire::Wait;

// What a peer that never answers gets: the login gives up once it was silent this long.
constexpr int kSilentMs = 500;

TEST(BusLogin, OnlySilenceEndsTheWaitForADaemon) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    PrivateBus working(folder.path(), QStringLiteral("working-bus"));
    PrivateBus stopped(folder.path(), QStringLiteral("stopped-bus"));
    ASSERT_TRUE(working.running() && stopped.running());
    stopped.stop();
    const QString halfPath = folder.filePath(QStringLiteral("half-bus"));
    auto half = StallPeer::halfBus(halfPath);
    ASSERT_TRUE(half->ready());
    const QString silentPath = folder.filePath(QStringLiteral("silent-socket"));
    auto silent = StallPeer::socket(silentPath);
    ASSERT_TRUE(silent->ready());
    // Every answer of the daemon a second late, the lines of the login included.
    const QString slowPath = folder.filePath(QStringLiteral("slow-bus"));
    auto slow = StallPeer::slowBus(slowPath, working.address(), 1000);
    ASSERT_TRUE(slow->ready());

    const struct {
        const char* name;
        QString address;
        Wait expected;
        bool toldSilent; // a stretch of silence comes before the end, whatever the machine's load
    } cases[] = {
        {"a daemon at work", working.address(), Wait::answered, false},
        {"every answer a second late", QStringLiteral("unix:path=") + slowPath, Wait::answered, true},
        {"a stopped daemon", stopped.address(), Wait::silent, true},
        {"authenticates, never answers the Hello", QStringLiteral("unix:path=") + halfPath, Wait::silent,
         true},
        {"takes the connection, says nothing", QStringLiteral("unix:path=") + silentPath, Wait::silent, true},
        {"no socket", QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("none")), Wait::notThere,
         false},
        {"an address of another kind", QStringLiteral("tcp:host=127.0.0.1,port=1"), Wait::notThere, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A daemon that still answers is waited for; a silent one is given up on the
        // second time it is silent a whole stretch.
        int stretches = 0;
        const BusWire::Patience patience{kSilentMs,
                                         [&] { return ++stretches < 2 || c.expected == Wait::answered; }};
        BusWire::Login login;
        EXPECT_EQ(BusWire::logIn(c.address.toUtf8(), patience, login), c.expected);
        if (c.toldSilent) {
            EXPECT_GT(stretches, 0);
        }
        if (c.expected == Wait::answered) {
            EXPECT_TRUE(login.uniqueName.startsWith(':')) << login.uniqueName.toStdString();
            ::close(login.fd);
        }
    }
    // The half bus saw the login's Hello and no request to pass descriptors.
    EXPECT_TRUE(half->waitForLine(QStringLiteral("message")));
    EXPECT_EQ(half->count(QStringLiteral("> NEGOTIATE_UNIX_FD")), 0);
}

// The bus's end of a login, played by the test over a socket pair: what the relay passes
// on arrives here, whole or not, and what is written here reaches Qt through the relay.
class PlayedDaemon {
public:
    PlayedDaemon() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
            fd_ = ends[0];
            login.fd = ends[1];
        }
        login.guid = "0123456789abcdef0123456789abcdef";
        login.uniqueName = ":1.7";
    }
    ~PlayedDaemon() { close(); }
    PlayedDaemon(const PlayedDaemon&) = delete;
    PlayedDaemon& operator=(const PlayedDaemon&) = delete;

    // The next method call that reached the bus for `destination`; nullopt when the relay
    // ended the connection first, or none came within the entry's time.
    std::optional<BusWire::Frame> nextCallTo(const QByteArray& destination) {
        std::optional<BusWire::Frame> found;
        waitUntil([&] {
            read();
            while (const std::optional<qsizetype> length = BusWire::frameLength(in_)) {
                if (*length <= 0 || in_.size() < *length)
                    break;
                const std::optional<BusWire::Frame> frame = BusWire::readFrame(in_.left(*length));
                in_.remove(0, *length);
                if (frame && frame->type == BusWire::Frame::methodCall && frame->destination == destination) {
                    found = frame;
                    return true;
                }
            }
            return ended_;
        });
        return found;
    }
    // Whether the relay ended the connection (within the entry's time).
    bool endedByRelay() {
        return waitUntil([&] {
            read();
            return ended_;
        });
    }
    void write(const QByteArray& bytes) {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t wrote =
                ::send(fd_, bytes.constData() + sent, std::size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            sent += wrote;
        }
    }
    void close() {
        if (fd_ >= 0)
            ::close(std::exchange(fd_, -1));
    }

    BusWire::Login login;

private:
    void read() {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) {
                in_.append(buffer, got);
                continue;
            }
            if (got == 0)
                ended_ = true;
            return;
        }
    }

    int fd_ = -1;
    QByteArray in_;
    bool ended_ = false;
};

// Qt's calls reach the bus in the order made and its answers reach each caller whole,
// however the bytes fall across reads; the owners known to the relay are answered by it
// alone; no descriptors are passed either way; and the relay ends Qt's connection when
// the bus closes in the middle of a message, and the bus's when Qt lets its go.
TEST(BusRelayWire, MessagesPassWholeInOrderAndEitherEndEndsBoth) {
    PlayedDaemon daemon;
    std::atomic<int> ended = 0;
    BusRelay::Options options;
    options.owners.insert("org.example.Owned", ":1.9"); // messages are read one by one
    options.events.ended = [&] { ++ended; };
    const std::optional<QByteArray> address = BusRelay::start(std::move(daemon.login), std::move(options));
    ASSERT_TRUE(address.has_value());
    const QString name = QStringLiteral("relay-wire-test");
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(*address), name);
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    EXPECT_EQ(bus.baseService(), QStringLiteral(":1.7"));
    EXPECT_FALSE(bus.connectionCapabilities().testFlag(QDBusConnection::UnixFileDescriptorPassing));

    // Texts of every size, the long ones longer than one read of the relay's.
    const std::vector<qsizetype> sizes = {0, 1, 16380, 70001, 3, 200000};
    std::vector<QDBusPendingCall> calls;
    QDBusPendingCall owner =
        bus.asyncCall(QDBusMessage::createMethodCall(
                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"))
                      << QStringLiteral("org.example.Owned"));
    for (std::size_t i = 0; i < sizes.size(); ++i)
        calls.push_back(bus.asyncCall(QDBusMessage::createMethodCall(
            QStringLiteral("org.example.Peer"), QStringLiteral("/"), QStringLiteral("org.example.Peer"),
            QStringLiteral("Call%1").arg(i))));
    std::vector<quint32> serials;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::optional<BusWire::Frame> call = daemon.nextCallTo("org.example.Peer");
        ASSERT_TRUE(call.has_value()) << "call " << i << " never reached the bus";
        EXPECT_EQ(call->member, "Call" + QByteArray::number(qulonglong(i)));
        serials.push_back(call->serial);
    }
    // Answered in the reverse order, all in one write.
    QByteArray answers;
    for (std::size_t i = sizes.size(); i-- > 0;)
        answers +=
            BusWire::reply(quint32(100 + i), serials[i], ":1.7", ":1.8", QByteArray(sizes[i], char('a' + i)));
    daemon.write(answers);
    owner.waitForFinished();
    EXPECT_EQ(QDBusReply<QString>(owner).value(), QStringLiteral(":1.9"));
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(waitUntil([&] { return calls[i].isFinished(); })) << "the answer never came";
        const QDBusReply<QString> reply(calls[i]);
        ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
        EXPECT_EQ(reply.value(), QString(sizes[i], QLatin1Char(char('a' + i))));
    }

    // The bus closes with half an answer sent: the waiting call ends, and so does Qt's
    // connection.
    QDBusPendingCall cut = bus.asyncCall(
        QDBusMessage::createMethodCall(QStringLiteral("org.example.Peer"), QStringLiteral("/"),
                                       QStringLiteral("org.example.Peer"), QStringLiteral("Cut")));
    const std::optional<BusWire::Frame> last = daemon.nextCallTo("org.example.Peer");
    ASSERT_TRUE(last.has_value());
    const QByteArray half = BusWire::reply(200, last->serial, ":1.7", ":1.8", QByteArray(5000, 'z'));
    daemon.write(half.left(half.size() / 2));
    daemon.close();
    ASSERT_TRUE(waitUntil([&] { return cut.isFinished(); })) << "the call outlived its connection";
    EXPECT_TRUE(cut.isError());
    EXPECT_TRUE(waitUntil([&] { return !bus.isConnected() && ended == 1; }));
    QDBusConnection::disconnectFromBus(name);
}

TEST(BusRelayWire, QtLettingItsConnectionGoEndsTheBusConnection) {
    PlayedDaemon daemon;
    const std::optional<QByteArray> address = BusRelay::start(std::move(daemon.login), {});
    ASSERT_TRUE(address.has_value());
    const QString name = QStringLiteral("relay-wire-end-test");
    ASSERT_TRUE(QDBusConnection::connectToBus(QString::fromLatin1(*address), name).isConnected());
    QDBusConnection::disconnectFromBus(name);
    EXPECT_TRUE(daemon.endedByRelay()) << "the bus's connection outlived Qt's";
}

class BusRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(daemon.running());
        owner = StallPeer::bus(daemon.address(), {QStringLiteral("org.example.Owned")});
        ASSERT_TRUE(owner->ready());
        const BusWire::Patience patience{deadline(kStallDeadlineMs), {}};
        ASSERT_EQ(BusWire::logIn(daemon.address().toUtf8(), patience, login), Wait::answered);
        // As the program learns the owners it answers for: with the news of their changes.
        std::vector<BusWire::Frame> answers;
        ASSERT_EQ(BusWire::ask(
                      login,
                      {[](quint32 serial) {
                           return BusWire::methodCall(serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "AddMatch",
                                                      {BusWire::ownerChangeRule("org.example.Owned")});
                       },
                       [](quint32 serial) {
                           return BusWire::methodCall(serial, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "GetNameOwner",
                                                      {"org.example.Owned"});
                       }},
                      patience, &answers),
                  Wait::answered);
        ASSERT_EQ(answers.at(1).type, BusWire::Frame::methodReturn);
        ownerName = answers.at(1).texts.value(0);
        uniqueName = login.uniqueName;
    }
    void TearDown() override {
        daemon.resume();
        QDBusConnection::disconnectFromBus(kName);
    }

    // The relay started on the login, and Qt's connection through it.
    QDBusConnection relayed(int answerDeadlineMs) {
        BusRelay::Options options;
        options.answerDeadlineMs = answerDeadlineMs;
        options.owners.insert("org.example.Owned", ownerName);
        options.events.silent = [this] { ++silences; };
        options.events.answersAgain = [this] { ++recoveries; };
        const std::optional<QByteArray> address = BusRelay::start(std::move(login), std::move(options));
        EXPECT_TRUE(address.has_value());
        return QDBusConnection::connectToBus(QString::fromLatin1(address.value_or("")), kName);
    }

    static QDBusMessage busId(const QDBusConnection& bus) {
        return bus.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
    }

    static inline const QString kName = QStringLiteral("relay-test");
    QTemporaryDir folder;
    PrivateBus daemon{folder.path(), QStringLiteral("bus")};
    std::unique_ptr<StallPeer> owner;
    BusWire::Login login;
    QByteArray ownerName;
    QByteArray uniqueName;
    std::atomic<int> silences = 0;
    std::atomic<int> recoveries = 0;
};

TEST_F(BusRelayTest, QtUsesTheLoginAndKnownOwnersAreAnsweredWithoutTheDaemon) {
    const QDBusConnection bus = relayed(0);
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    // Qt's connection is the login's: the daemon's name for it, and its answers.
    EXPECT_EQ(bus.baseService(), QString::fromLatin1(uniqueName));
    const QDBusMessage id = busId(bus);
    ASSERT_EQ(id.type(), QDBusMessage::ReplyMessage) << id.errorMessage().toStdString();

    // With the daemon stopped, the known owner is still answered, and so is its change,
    // followed while the daemon ran.
    daemon.stop();
    EXPECT_EQ(bus.interface()->serviceOwner(QStringLiteral("org.example.Owned")).value(),
              QString::fromLatin1(ownerName));
    daemon.resume();
    QDBusServiceWatcher watcher(QStringLiteral("org.example.Owned"), bus,
                                QDBusServiceWatcher::WatchForUnregistration);
    bool unregistered = false;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceUnregistered, [&] { unregistered = true; });
    // Qt's own watch is in place once a call made after it is answered.
    ASSERT_EQ(busId(bus).type(), QDBusMessage::ReplyMessage);
    owner.reset();
    // Qt has the news of the change: the relay read it on its way.
    ASSERT_TRUE(waitUntil([&] { return unregistered; })) << "the owner's end never came";
    daemon.stop();
    const QDBusReply<QString> gone = bus.interface()->serviceOwner(QStringLiteral("org.example.Owned"));
    EXPECT_EQ(gone.error().name(), QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
        << gone.error().message().toStdString();
}

TEST_F(BusRelayTest, ACallThatASilentDaemonLeavesUnansweredEndsAndTheConnectionGoesOn) {
    const QDBusConnection bus = relayed(300);
    ASSERT_TRUE(bus.isConnected()) << bus.lastError().message().toStdString();
    daemon.stop();
    // Waited for as a blocking call of Qt's waits: ended by the relay, not by the call's
    // own 25 s.
    const QDBusMessage first = busId(bus);
    EXPECT_EQ(first.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(first.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_EQ(first.errorMessage(), QStringLiteral("The bus did not answer in time."));
    // While it stays silent, a call ends at once, and the relay said so once.
    EXPECT_EQ(busId(bus).errorName(), QStringLiteral("org.freedesktop.DBus.Error.NoReply"));
    EXPECT_EQ(silences, 1);

    // Once it answers again, so do calls; the late answers to the calls ended above are
    // not taken for the answer to this one.
    daemon.resume();
    ASSERT_TRUE(waitUntil([&] { return recoveries > 0; })) << "the daemon's answers never came";
    const QDBusMessage again = busId(bus);
    ASSERT_EQ(again.type(), QDBusMessage::ReplyMessage) << again.errorMessage().toStdString();
    EXPECT_EQ(again.arguments().value(0).toString().size(), 32);
    EXPECT_TRUE(bus.isConnected());
}

} // namespace
} // namespace kyrozand::testing
