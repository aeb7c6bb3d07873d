// The host's loopback end without an application: the token handshake and its limits,
// the message stream and the reports, played by a plain socket.

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>

#include <unistd.h>

#include "Plugins/LoopbackPeer.h"
#include "Plugins/NativeApplicationTransport.h"
#include "Plugins/NativePluginProcess.h"
#include "Shell/ShellTestSupport.h"
#include "Support/LogCapture.h"

namespace kyrozand::test {
namespace {

using namespace std::chrono_literals;

class ApplicationTransport : public ::testing::Test {
protected:
    void SetUp() override {
        transport.setCallbacks(
            PluginWorkerCallbacks{[this](zand::PluginMessage message, std::size_t) { record("message " + message.type); },
                                  [this] { record("exit"); },
                                  [this](const PluginWorkerFailure&) { record("failure"); },
                                  {},
                                  {}});
        transport.listen(NativePluginProcess::hello("com.example.p", session),
                         [this](NativeApplicationTransport::Environment environment) {
                             port = static_cast<std::uint16_t>(
                                 std::stoi(environment.at(NativeApplicationTransport::portVariable)));
                             token = environment.at(NativeApplicationTransport::tokenVariable);
                         });
    }
    void record(std::string event) {
        std::lock_guard guard(lock);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    std::vector<std::string> waitForEvents(std::size_t count, std::chrono::milliseconds limit = 3s) {
        std::unique_lock guard(lock);
        changed.wait_for(guard, limit, [&] { return events.size() >= count; });
        return events;
    }
    std::string line(const std::string& type, std::uint64_t sequence) const {
        return zand::PluginMessage(type, "com.example.p", session, sequence).encoded();
    }

    zand::Uuid session = zand::Uuid::random();
    std::uint16_t port = 0;
    std::string token;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> events;
    // Last, so it goes first: its thread may still report while it stops, and the
    // reports land in the members above.
    NativeApplicationTransport transport;
};

TEST_F(ApplicationTransport, TheTokenIsTwoUpperCaseUuidsNewForEachTransport) {
    ASSERT_EQ(token.size(), 72u);
    EXPECT_EQ(token, transport.token());
    for (const char c : token)
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == '-') << c;
    EXPECT_TRUE(zand::Uuid::parse(token.substr(0, 36)) && zand::Uuid::parse(token.substr(36)));
    EXPECT_NE(NativeApplicationTransport().token(), token);
}

TEST_F(ApplicationTransport, TheTokenLineOpensTheSessionWithTheHelloFirst) {
    const auto peer = LoopbackPeer::connectTo(port);
    // The token, and behind it in the same write two whole messages.
    peer.write(token + "\n" + line("ready", 0) + line("heartbeat", 1));
    const std::string hello = peer.read(3s);
    EXPECT_NE(hello.find("\"type\":\"hello\""), std::string::npos) << hello;
    EXPECT_EQ(waitForEvents(2), (std::vector<std::string>{"message ready", "message heartbeat"}));
    // After authentication every further connection is cut at once.
    EXPECT_TRUE(LoopbackPeer::connectTo(port).closedWithin(2s));
    transport.send(zand::PluginMessage("visibility", "com.example.p", session, 0));
    EXPECT_NE(peer.read(2s).find("visibility"), std::string::npos);
    ::shutdown(peer.fd(), SHUT_WR);
    EXPECT_EQ(waitForEvents(3).back(), "exit");
}

TEST_F(ApplicationTransport, ATokenArrivingByteByByteIsAccepted) {
    const auto peer = LoopbackPeer::connectTo(port);
    for (const char c : token + "\n") {
        peer.write(std::string(1, c));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_NE(peer.read(3s).find("hello"), std::string::npos);
}

// Cut without a report to the worker (the screen keeps its sentence), but the log tells
// the plugin's author that the token was the trouble, and why, never the token itself.
TEST_F(ApplicationTransport, WrongTokenLinesAreCutWithoutAReportAndLoggedForTheirToken) {
    LogCapture log;
    std::string lower = token;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::vector<std::pair<std::string, std::string>> attempts = {
        {lower + "\n", "its first line is not the token that this launch gave in KYROZAND_PLUGIN_TOKEN"},
        {token + "\r\n", "its token line ends in a carriage return"},
        {std::string(257, 'A'), "no line feed within its first 256 bytes"},
    };
    for (const auto& [attempt, reason] : attempts) {
        const auto peer = LoopbackPeer::connectTo(port);
        peer.write(attempt);
        EXPECT_TRUE(peer.closedWithin(2s)) << attempt.size();
        const QString expected =
            QStringLiteral("KyroZand: plugin com.example.p refused a loopback connection (rule: ") +
            QString::fromStdString(reason);
        EXPECT_TRUE(kyrozand::testing::waitUntil([&] {
            for (const QString& line : LogCapture::taken())
                if (line.startsWith(expected))
                    return true;
            return false;
        })) << reason;
    }
    for (const QString& line : LogCapture::taken())
        EXPECT_FALSE(line.contains(QString::fromStdString(token), Qt::CaseInsensitive)) << line.toStdString();
    // The listener stays open: the right token still gets in.
    const auto peer = LoopbackPeer::connectTo(port);
    peer.write(token + "\n");
    EXPECT_NE(peer.read(3s).find("hello"), std::string::npos);
    EXPECT_TRUE(events.empty());
}

TEST_F(ApplicationTransport, AFifthWaitingConnectionIsCutAndTheFirstFourWait) {
    std::vector<LoopbackPeer> waiting;
    for (int i = 0; i < 4; ++i)
        waiting.push_back(LoopbackPeer::connectTo(port));
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(LoopbackPeer::connectTo(port).closedWithin(2s));
    EXPECT_FALSE(waiting.front().closedWithin(100ms));
}

// Another account of the computer holds silent connections to the listener (every
// account can see the port in /proc/net/tcp): each is closed at accept and takes none of
// the four waiting places, so the plugin's own connection gets in beside them.
TEST_F(ApplicationTransport, AnotherAccountsConnectionsAreClosedAtAcceptAndTakeNoPlace) {
    if (::getuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs another account's process (root and setpriv)";
    LogCapture log;
    const QString script = QStringLiteral(
        "import socket, sys\n"
        "held = [socket.create_connection(('127.0.0.1', int(sys.argv[1]))) for _ in range(6)]\n"
        "print('held', flush=True)\n"
        "sys.stdin.readline()\n"
        "closed = 0\n"
        "for s in held:\n"
        "    s.settimeout(10)\n"
        "    try:\n"
        "        closed += s.recv(1) == b''\n"
        "    except OSError:\n"
        "        closed += 1\n"
        "print('closed', closed, flush=True)\n");
    QProcess other;
    other.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                 QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"), script, QString::number(port)});
    ASSERT_TRUE(other.waitForStarted());
    QByteArray said;
    while (!said.contains("held") && other.waitForReadyRead(10'000))
        said += other.readAllStandardOutput();
    ASSERT_TRUE(said.contains("held")) << said.toStdString();

    // This account's waiting places are all free: four silent ones wait, and the token
    // still gets in once one of them proves itself.
    std::vector<LoopbackPeer> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(LoopbackPeer::connectTo(port));
    const auto peer = LoopbackPeer::connectTo(port);
    peer.write(token + "\n");
    EXPECT_NE(peer.read(3s).find("hello"), std::string::npos);

    other.write("\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(20'000));
    said += other.readAllStandardOutput();
    EXPECT_TRUE(said.contains("closed 6")) << said.toStdString();
    EXPECT_TRUE(kyrozand::testing::waitUntil([&] {
        for (const QString& line : LogCapture::taken())
            if (line.contains(QStringLiteral("(rule: it came from another account of this computer")))
                return true;
        return false;
    }));
}

TEST_F(ApplicationTransport, ATokenAfterThreeSecondsIsTooLate) {
    const auto peer = LoopbackPeer::connectTo(port);
    std::this_thread::sleep_for(3500ms);
    peer.write(token + "\n");
    EXPECT_TRUE(peer.closedWithin(2s));
    EXPECT_TRUE(events.empty());
}

TEST_F(ApplicationTransport, SendsBeforeAuthenticationAndBadFramingFail) {
    transport.send(zand::PluginMessage("visibility", "com.example.p", session, 0));
    EXPECT_EQ(waitForEvents(1), std::vector<std::string>{"failure"});
    const auto peer = LoopbackPeer::connectTo(port);
    peer.write(token + "\n" + "not json\n");
    EXPECT_EQ(waitForEvents(2).back(), "failure");
}

} // namespace
} // namespace kyrozand::test
