// The sounds through the program's connection to the sound server, against a server
// that takes the connection and never answers and against a real server stopped and
// let go on: no sound holds the caller, a sound that cannot start is dropped and said
// once, later sounds are dropped at once, and sounds play again once the server answers.

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "Features/Timers/TimerSoundPlayer.h"
#include "Stall/StallKit.h"
#include "Support/LogCapture.h"
#include "Support/MainScheduler.h"
#include "Support/PulseAudioClient.h"
#include "Support/PulseSounds.h"

namespace kyrozand::testing {
namespace {

class SoundStall : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_STALL_SESSION"))
            GTEST_SKIP() << "runs in a session of its own (ctest -R stall)";
        ASSERT_TRUE(dir.isValid());
        previousServer = qgetenv("PULSE_SERVER");
    }
    void TearDown() override { qputenv("PULSE_SERVER", previousServer); }

    static int droppedLines() {
        return int(LogCapture::taken().filter(QStringLiteral("a sound was dropped")).size());
    }

    QTemporaryDir dir;
    QByteArray previousServer;
    const QString sounds = QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/sounds");
};

TEST_F(SoundStall, AServerThatNeverAnswersDropsTheSoundAndHoldsTheNextOnes) {
    auto peer = StallPeer::socket(dir.filePath(QStringLiteral("native")));
    ASSERT_TRUE(peer->ready());
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("native"))).toUtf8());
    LogCapture log;
    PulseAudioClient client(MainScheduler::system());
    TimerSoundPlayer player(sounds, &client);
    PulseSounds& pulse = PulseSounds::of(client);
    QSignalSpy dropped(&pulse, &PulseSounds::soundDropped);
    QSignalSpy released(&player, &TimerSoundPlayer::released);

    // Asking starts the connection and returns at once; the server has the connection
    // and has answered nothing.
    player.play(QStringLiteral("Glass"));
    EXPECT_TRUE(player.isHoldingSound());
    ASSERT_TRUE(peer->waitForLine(QStringLiteral("connection")));

    ASSERT_TRUE(waitUntil([&] { return dropped.count() == 1; }, kStallDeadlineMs));
    ASSERT_TRUE(waitUntil([&] { return released.count() == 1; }, kStallDeadlineMs));
    EXPECT_FALSE(player.isHoldingSound());
    EXPECT_TRUE(pulse.isHeld());
    EXPECT_EQ(droppedLines(), 1);

    // While the server has not answered, the next sounds do not wait again: each is
    // dropped on the next turn, and the log does not repeat itself.
    player.play(QStringLiteral("Ping"));
    EXPECT_EQ(dropped.count(), 2) << "dropped at once";
    ASSERT_TRUE(waitUntil([&] { return released.count() == 2; }, kStallDeadlineMs));
    EXPECT_EQ(droppedLines(), 1);
    EXPECT_EQ(peer->count(QStringLiteral("closed")), 0) << "the stall lasted throughout";
}

TEST_F(SoundStall, AStoppedServerDropsTheSoundAndSoundsPlayAgainOnceItAnswers) {
    OwnSoundServer server(dir.filePath(QStringLiteral("pulse")));
    ASSERT_TRUE(server.started());
    qputenv("PULSE_SERVER", server.server().toUtf8());
    LogCapture log;
    PulseAudioClient client(MainScheduler::system());
    client.start();
    ASSERT_TRUE(waitUntil([&] { return client.connected(); }, kStallDeadlineMs));
    PulseSounds& pulse = PulseSounds::of(client);
    QSignalSpy started(&pulse, &PulseSounds::soundStarted);
    QSignalSpy dropped(&pulse, &PulseSounds::soundDropped);
    std::vector<bool> ended;
    const auto play = [&] {
        pulse.play(sounds + QStringLiteral("/Ping.wav"), [&](bool played) { ended.push_back(played); });
    };

    play();
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 1; }, kStallDeadlineMs));
    EXPECT_TRUE(ended.back()) << "played to its end on a server that answers";
    EXPECT_EQ(started.count(), 1);

    server.stop();
    play();
    ASSERT_TRUE(waitUntil([&] { return dropped.count() == 1; }, kStallDeadlineMs));
    play();
    EXPECT_EQ(dropped.count(), 2) << "held while the server is stopped";
    EXPECT_EQ(droppedLines(), 1);

    // Let go on, the server answers the probe sent after the drop, and sounds play.
    server.resume();
    ASSERT_TRUE(waitUntil([&] { return !pulse.isHeld(); }, kStallDeadlineMs));
    play();
    ASSERT_TRUE(waitUntil([&] { return ended.size() == 4; }, kStallDeadlineMs));
    EXPECT_TRUE(ended.back());
    EXPECT_EQ(started.count(), 2);
    EXPECT_TRUE(client.connected());
}

TEST_F(SoundStall, FilesThatAreNotPlayableWavFilesPlayNothing) {
    qputenv("PULSE_SERVER", ("unix:" + dir.filePath(QStringLiteral("none"))).toUtf8());
    PulseAudioClient client(MainScheduler::system());
    PulseSounds& pulse = PulseSounds::of(client);
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0", 20);
    const QByteArray float32 = header + QByteArray("\x03\0\x01\0\x22\x56\0\0\x88\x58\x01\0\x04\0\x20\0", 16) +
                               QByteArray("data\x04\0\0\0\0\0\0\0", 12);
    const QByteArray truncated = header + QByteArray("\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0", 16) +
                                 QByteArray("data\xff\xff\0\0\0\0", 10);
    const QString files[] = {write(QStringLiteral("text.wav"), "not a sound"),
                             write(QStringLiteral("float.wav"), float32),
                             write(QStringLiteral("truncated.wav"), truncated),
                             dir.filePath(QStringLiteral("missing.wav")), dir.path()};
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        std::optional<bool> ended;
        pulse.play(file, [&](bool played) { ended = played; });
        ASSERT_TRUE(waitUntil([&] { return ended.has_value(); }, kStallDeadlineMs));
        EXPECT_FALSE(*ended);
    }
    EXPECT_FALSE(pulse.isHeld()) << "a file of no use says nothing about the server";
}

} // namespace
} // namespace kyrozand::testing
