// kyrozand-media-adapter against dbusmock MPRIS players on the session's private bus:
// the exact lines it writes, the commands it sends, which player it shows, and the
// covers it fetches. The players own bus names, so these run in a session of their own
// (media.adapter); elsewhere they skip.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/stat.h>

#include "Media/MediaTestSupport.h"

namespace kyrozand::test {
namespace {

// Runs the adapter program as a child process and checks it from both ends. MockPlayer plays the
// part of a media player and keeps a log, AdapterStream collects the JSON lines of the stream
// mode, and runCommand starts one-shot commands whose effect shows in that log. Lines are read in
// order and once, so the order of the waits in a test matters. Incoming lines are picked up while
// the event loop runs, which happens inside waitUntil and spin.
const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

QString adapterPath() {
    return QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-media-adapter");
}

// One MPRIS player made by dbusmock, logging the calls it gets.
class MockPlayer {
public:
    MockPlayer(const QTemporaryDir& dir, const QString& name) : busName_("org.mpris.MediaPlayer2." + name) {
        log_ = dir.filePath(name + ".log");
        process_.setProgram("/usr/bin/python3");
        process_.setArguments({"-m", "dbusmock", busName_, kPath, kPlayer, "-l", log_});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        // start() returns before Python owns the bus name, and the mock calls below need an owner
        // to answer them.
        waitUntil(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(busName_).value(); });
        for (const char* method : {"Play", "Pause", "PlayPause", "Stop", "Next", "Previous"})
            mock("AddMethod", {kPlayer, QString::fromLatin1(method), "", "", ""});
        // In D-Bus signatures "ox" is an object path with a 64-bit integer, here the track id and
        // the position; "x" is the offset alone.
        mock("AddMethod", {kPlayer, "SetPosition", "ox", "", ""});
        mock("AddMethod", {kPlayer, "Seek", "x", "", ""});
    }
    ~MockPlayer() { leave(); }

    // Ending the process closes its bus connection, so the bus drops the name and the adapter sees
    // the player go. Tests call this midway and the destructor calls it again, so a stopped
    // process is left alone.
    void leave() {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        process_.waitForFinished(3000);
    }

    void add(const QString& interface, const QVariantMap& properties) {
        mock("AddProperties", {interface, properties});
    }
    void update(const QVariantMap& properties) { mock("UpdateProperties", {kPlayer, properties}); }
    // dbusmock cannot pass a dictionary through UpdateProperties; Set announces it too.
    void set(const QString& name, const QVariant& value) {
        QDBusMessage call =
            QDBusMessage::createMethodCall(busName_, kPath, "org.freedesktop.DBus.Properties", "Set");
        // Set takes a variant as its third argument (signature "ssv"); without the QDBusVariant
        // wrapper the value would go out as its bare type.
        call.setArguments({kPlayer, name, QVariant::fromValue(QDBusVariant(value))});
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    // The player's methods called so far, with their arguments, in order.
    QStringList calls() const {
        QStringList calls;
        for (const QString& line : readLines(log_)) {
            // The first field of a log line is its time, so "12.345 Seek 7500000" becomes "Seek
            // 7500000".
            const QString call = line.section(' ', 1);
            // Reads by the adapter, signals sent by the mock and the Metadata writes the tests
            // make through set() are not commands, so they are left out.
            if (!call.startsWith("Get") && !call.startsWith("emit ") && !call.contains(".Metadata "))
                calls << call;
        }
        return calls;
    }

    const QString& busName() const { return busName_; }

private:
    void mock(const QString& method, const QVariantList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(busName_, kPath, kMock, method);
        call.setArguments(arguments);
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }

    QString busName_;
    QString log_;
    QProcess process_;
};

// Position is 5 s in microseconds and stays there even while the status is Playing, since the mock
// does not advance it. The tests count on this for exact elapsed times and seek offsets.
QVariantMap playerProperties(const QString& status, const QVariantMap& metadata) {
    return {{"PlaybackStatus", status},    {"Rate", 1.0},         {"Shuffle", false}, {"LoopStatus", "None"},
            {"Position", qint64(5000000)}, {"Metadata", metadata}};
}

// The track id has to be typed as an object path, because SetPosition sends it back as one. Of the
// two artists, the adapter's line is expected to carry the first.
QVariantMap song(const QString& title) {
    return {{"xesam:title", title},
            {"xesam:artist", QStringList{"Art", "Second"}},
            {"xesam:album", "Alb"},
            {"mpris:length", qint64(215000000)},
            {"mpris:trackid", QVariant::fromValue(QDBusObjectPath("/t/1"))}};
}

// The adapter's stream, read line by line.
class AdapterStream {
public:
    AdapterStream() {
        process_.setProgram(adapterPath());
        // next() judges each line by itself and never merges it with earlier ones, so the stream
        // is asked for whole states. The 100 ms debounce is the window in which
        // ExactLinesAndEveryCommand expects two changes to merge.
        process_.setArguments({"stream", "--no-diff", "--micros", "--debounce=100"});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
            // One signal can bring several lines or part of one; canReadLine leaves an unfinished
            // line in the process buffer until its newline comes. chopped(1) removes that newline.
            while (process_.canReadLine())
                lines_ << process_.readLine().chopped(1);
        });
        process_.start();
    }
    ~AdapterStream() {
        process_.terminate();
        process_.waitForFinished(3000);
    }

    // The payload of the next line that `accept`s, skipping the others.
    std::optional<QJsonObject> next(const std::function<bool(const QJsonObject&)>& accept, int ms = 5000) {
        // The read position only moves forward, so lines skipped here are gone for later calls.
        // The result is empty when no line fits in time. Tests pass 0 ms after a spin to look at
        // what has already arrived.
        std::optional<QJsonObject> found;
        waitUntil(
            [&] {
                while (read_ < lines_.size()) {
                    const QJsonDocument document = QJsonDocument::fromJson(lines_[read_++]);
                    EXPECT_TRUE(document.isObject());
                    const QJsonObject payload = document.object().value("payload").toObject();
                    if (accept(payload)) {
                        found = payload;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    std::optional<QJsonObject> nextTitled(const QString& title, int ms = 5000) {
        return next([&](const QJsonObject& p) { return p.value("title").toString() == title; }, ms);
    }
    [[nodiscard]] qsizetype lineCount() const { return lines_.size(); }
    [[nodiscard]] qsizetype readCount() const { return read_; }

private:
    QProcess process_;
    QList<QByteArray> lines_;
    qsizetype read_ = 0;
};

// Blocks until the command exits and returns its exit code, so a caller can look at the player's
// log right afterwards.
int runCommand(const QStringList& arguments) {
    return QProcess::execute(adapterPath(), arguments);
}

// The timestamp differs on each run. QJsonObject keeps its keys sorted, so the text has a fixed
// order whatever order the adapter wrote. The payload is taken by value, so the caller's copy
// still has its timestamp.
QByteArray compact(QJsonObject payload) {
    payload.remove("timestampEpochMicros");
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

class MediaAdapterBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so no mock claims a name on a bus
        // outside that session.
        if (qEnvironmentVariableIsEmpty("KYROZAND_MEDIA_SESSION"))
            GTEST_SKIP() << "runs in the media.adapter session";
    }
    QTemporaryDir dir;
};

TEST_F(MediaAdapterBus, ExactLinesAndEveryCommand) {
    MockPlayer player(dir, "one");
    player.add(kPlayer, playerProperties("Paused", song("Song")));
    // DesktopEntry is what comes back as bundleIdentifier in the expected line; Identity does not
    // appear there.
    player.add("org.mpris.MediaPlayer2", {{"DesktopEntry", "vlc"}, {"Identity", "VLC"}});
    AdapterStream stream;
    const qint64 before = QDateTime::currentMSecsSinceEpoch() * 1000;
    auto first = stream.nextTitled("Song");
    ASSERT_TRUE(first);
    // The whole text is compared, so an extra or missing key fails too. LoopStatus None reads as
    // repeatMode 1 and Shuffle false as shuffleMode 1; further down, Track gives 2 and shuffle on
    // gives 3.
    EXPECT_EQ(
        compact(*first),
        R"({"album":"Alb","artist":"Art","bundleIdentifier":"vlc","durationMicros":215000000,)"
        R"("elapsedTimeMicros":5000000,"playbackRate":1,"playing":false,"repeatMode":1,"shuffleMode":1,)"
        R"("title":"Song"})");
    EXPECT_NEAR(first->value("timestampEpochMicros").toDouble(), before, 3e6);

    player.update({{"PlaybackStatus", "Playing"}});
    auto playing = stream.next([](const QJsonObject& p) { return p.value("playing").toBool(); });
    ASSERT_TRUE(playing);
    // Two changes within 100 ms make one line with both.
    const qsizetype linesBefore = stream.lineCount();
    player.update({{"Shuffle", true}});
    player.update({{"LoopStatus", "Track"}});
    auto modes = stream.next([](const QJsonObject& p) { return p.value("repeatMode").toInt() == 2; });
    ASSERT_TRUE(modes);
    EXPECT_EQ(modes->value("shuffleMode").toInt(), 3);
    // Three debounce periods, so that a further line has time to arrive before the count. The
    // limit leaves room for one line besides the merged one.
    spin(300);
    EXPECT_LE(stream.lineCount() - linesBefore, 2);

    // The numbers 0 to 5 stand for Play, Pause, PlayPause, Stop, Next and Previous, as the log
    // below shows.
    for (const char* n : {"0", "1", "2", "3", "4", "5"})
        EXPECT_EQ(runCommand({"send", n}), 0);
    EXPECT_EQ(runCommand({"seek", "12500000"}), 0);
    EXPECT_EQ(runCommand({"shuffle", "1"}), 0);
    EXPECT_EQ(runCommand({"shuffle", "3"}), 0);
    EXPECT_EQ(runCommand({"repeat", "1"}), 0);
    EXPECT_EQ(runCommand({"repeat", "3"}), 0);
    // An unknown command must fail and reach no player: the expected log ends with the repeat
    // change before it.
    EXPECT_NE(runCommand({"send", "9"}), 0);
    EXPECT_EQ(player.calls().mid(0),
              (QStringList{
                  "Play",
                  "Pause",
                  "PlayPause",
                  "Stop",
                  "Next",
                  "Previous",
                  R"(SetPosition "/t/1" 12500000)",
                  "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Shuffle False",
                  "Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.Shuffle True",
                  R"(Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.LoopStatus "None")",
                  R"(Set /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Player.LoopStatus "Playlist")",
              }));
}

TEST_F(MediaAdapterBus, ShowsTheLastToStartPlayingAndTheNextWhenItLeaves) {
    MockPlayer a(dir, "a");
    a.add(kPlayer, playerProperties("Playing", song("A")));
    AdapterStream stream;
    ASSERT_TRUE(stream.nextTitled("A"));
    MockPlayer b(dir, "b");
    QVariantMap untracked = song("B");
    untracked.remove("mpris:trackid");
    b.add(kPlayer, playerProperties("Paused", untracked));
    spin(400);
    EXPECT_FALSE(stream.nextTitled("B", 0)) << "a paused newcomer does not take over";
    b.update({{"PlaybackStatus", "Playing"}});
    ASSERT_TRUE(stream.nextTitled("B"));
    // Commands go to the player shown; without a track id, seeking moves by the difference.
    EXPECT_EQ(runCommand({"send", "2"}), 0);
    // The mock stands at 5000000, so the offset sent is 12500000 - 5000000 = 7500000.
    EXPECT_EQ(runCommand({"seek", "12500000"}), 0);
    EXPECT_EQ(b.calls(), (QStringList{"PlayPause", "Seek 7500000"}));
    EXPECT_TRUE(a.calls().isEmpty());

    // The stream has already read past A's first line, so this needs a new line for A after B is
    // gone. When the last player leaves, the payload becomes empty.
    b.leave();
    ASSERT_TRUE(stream.nextTitled("A"));
    a.leave();
    ASSERT_TRUE(stream.next([](const QJsonObject& p) { return p.isEmpty(); }));
}

TEST_F(MediaAdapterBus, APlayerThatFillsInItsPropertiesLaterIsReadWhenItStartsPlaying) {
    MockPlayer player(dir, "late");
    AdapterStream stream;
    ASSERT_TRUE(stream.next([](const QJsonObject& p) { return p.isEmpty(); }));
    spin(300); // the adapter has read the empty player by now
    player.add(kPlayer, playerProperties("Paused", song("Late")));
    // The update announces only PlaybackStatus, so the title in the next line must come from the
    // adapter reading the player's properties again.
    player.update({{"PlaybackStatus", "Playing"}});
    auto line = stream.nextTitled("Late");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->value("playing").toBool());
}

TEST_F(MediaAdapterBus, PastThirtyTwoPlayersTheRestWaitUntilOneLeaves) {
    // 33 names in one process: the last plays, so it would be shown at once if followed.
    QProcess players;
    players.setProgram("/usr/bin/python3");
    players.setArguments({ZAND_TEST_FIXTURES "/media/many-players.py", "33"});
    players.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    players.start();
    ASSERT_TRUE(waitUntil([&] { return players.readAllStandardOutput().contains("ready"); }));
    AdapterStream stream;
    ASSERT_TRUE(stream.nextTitled("p00"));
    spin(500);
    EXPECT_FALSE(stream.nextTitled("p32", 0)) << "the 33rd player is not followed";
    // p05 is followed but not shown, and its place is what p32 needs. Since p32 is already
    // playing, it should be shown as soon as it is followed.
    players.write("release org.mpris.MediaPlayer2.p05\n");
    EXPECT_TRUE(stream.nextTitled("p32")) << "once one leaves, it is";
    players.closeWriteChannel();
    players.waitForFinished(3000);
}

TEST_F(MediaAdapterBus, CoversFromFilesAndTheWebWithinTheirBounds) {
    const QByteArray png = imageBytes(filledImage({16, 16}, Qt::red));
    QFile cover(dir.filePath("cover.png"));
    ASSERT_TRUE(cover.open(QIODevice::WriteOnly));
    cover.write(png);
    cover.close();
    QFile tooBig(dir.filePath("big.png"));
    ASSERT_TRUE(tooBig.open(QIODevice::WriteOnly));
    tooBig.write(QByteArray(4 * 1024 * 1024 + 1, 'x'));
    tooBig.close();
    // Opening a FIFO that has no writer normally blocks, so this would hang an adapter that opened
    // whatever path it was given.
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);

    QProcess web;
    web.setProgram("/usr/bin/python3");
    // Port 0 lets the system pick a free port, which the server prints at startup. With -u that
    // line reaches the pipe at once instead of sitting in Python's buffer.
    web.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir.path()});
    web.start();
    QString port;
    ASSERT_TRUE(waitUntil([&] {
        const QString out = QString::fromUtf8(web.readAllStandardOutput());
        const qsizetype at = out.indexOf(" port ");
        if (at >= 0)
            port = out.mid(at + 6).section(' ', 0, 0);
        return !port.isEmpty();
    }));
    // A server that takes the connection and never answers.
    QTcpServer stall;
    ASSERT_TRUE(stall.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    QObject::connect(&stall, &QTcpServer::newConnection, [&] { held << stall.nextPendingConnection(); });

    MockPlayer player(dir, "art");
    player.add(kPlayer, playerProperties("Playing", song("none")));
    AdapterStream stream;
    ASSERT_TRUE(stream.nextTitled("none"));

    const auto show = [&](const QString& title, const QString& url) {
        // Title and cover address change in one announcement, and each case has its own title, so
        // the line that follows can be told apart from earlier ones.
        QVariantMap metadata = song(title);
        metadata.insert("mpris:artUrl", url);
        player.set("Metadata", metadata);
    };
    // The adapter is expected to hand on the bytes of the file as they are, in base64, without
    // encoding the image anew.
    const QString expected = QString::fromLatin1(png.toBase64());
    const struct {
        const char* title;
        QString url;
        bool hasCover;
    } cases[] = {
        {"file", QUrl::fromLocalFile(cover.fileName()).toString(), true},
        {"fifo", QUrl::fromLocalFile(dir.filePath("fifo")).toString(), false},
        {"zero", "file:///dev/zero", false},
        {"too big", QUrl::fromLocalFile(tooBig.fileName()).toString(), false},
        {"web", QStringLiteral("http://127.0.0.1:%1/cover.png").arg(port), true},
        {"not found", QStringLiteral("http://127.0.0.1:%1/missing.png").arg(port), false},
        {"stalling", QStringLiteral("http://127.0.0.1:%1/cover.png").arg(stall.serverPort()), false},
        {"other scheme", "data:image/png;base64," + expected, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        show(c.title, c.url);
        // The line comes at once, whatever the cover does.
        auto line = stream.nextTitled(c.title, 2000);
        ASSERT_TRUE(line);
        if (c.hasCover) {
            // The cover may come with the title or in a later line.
            if (!line->contains("artworkData"))
                line = stream.next([](const QJsonObject& p) { return p.contains("artworkData"); });
            ASSERT_TRUE(line);
            EXPECT_EQ(line->value("artworkData").toString(), expected);
        } else {
            // Gives a wrongly accepted cover 400 ms to show up before the lines that arrived are
            // checked.
            spin(400);
            EXPECT_FALSE(stream.next([](const QJsonObject& p) { return p.contains("artworkData"); }, 0));
        }
    }
    // The stream still follows the player after all of that.
    player.update({{"PlaybackStatus", "Paused"}});
    ASSERT_TRUE(stream.next([](const QJsonObject& p) { return !p.value("playing").toBool(); }));
    web.terminate();
    web.waitForFinished(3000);
}

} // namespace
} // namespace kyrozand::test
