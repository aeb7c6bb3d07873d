// A plugin's custom view in a real web engine, through the module the program loads:
// a page served from a view folder with its policy, state pushed without a reload,
// page events accepted and refused, an image from the plugin, navigation kept to the
// entry page, and the error page. Each test loads one page once: every engine start
// costs seconds. The engine starts renderer processes, so these run in a session of
// their own.

#include <QBuffer>
#include <QCoreApplication>
#include <QCursor>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <unistd.h>

#include <gtest/gtest.h>

#include "DisplayShelfController.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "FrameRelay.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Plugins/Views/PluginWebSurfaceModule.h"
#include "Plugins/Views/WebEngineRefusal.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Shell/ShellTestSupport.h"
#include "Support/FieldPaste.h"
#include "Support/LogCapture.h"
#include "Support/OwnThreadCap.h"
#include "Support/PeerConnectionProbe.h"
#include "Support/ProgramLocale.h"
#include "Support/SettingsStore.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"
#include "zand/PluginWebSurfaceRules.h"

namespace kyrozand::test {
namespace {

namespace fs = std::filesystem;
namespace json = zand::json;
using Kind = zand::PluginParameter::Kind;

constexpr const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><title>probe</title></head>
<body>
<p id="count"></p>
<img id="pic" src="/_plugin/covers/a.png">
<iframe id="frame"></iframe>
<script>
  window.seen = [];
  kyro.onState(function (state) { window.seen.push(state.count); });
  function settle(promise) {
    return promise.then(function (r) { return JSON.stringify(r); },
                        function (e) { return "error: " + e.message; });
  }
</script>
</body></html>
)HTML";

std::string pngBytes() {
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// An authority of the run's own, in the session's home.
QString testAuthorityFolder() {
    return QDir::homePath() + QStringLiteral("/kyrozand-test-authority");
}

// Made once, before the engine starts, and trusted the way a user trusts one: in the NSS
// database of their home (certutil, from libnss3-tools). The engine then checks each
// test host's certificate as it checks any.
void trustTestAuthority() {
    const QString folder = testAuthorityFolder();
    const QString database = QDir::homePath() + QStringLiteral("/.pki/nssdb");
    QDir().mkpath(folder);
    QDir().mkpath(database);
    int code = -1;
    (void)kyrozand::testing::run(
        QStringLiteral("openssl"),
        {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
         QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
         QStringLiteral("-subj"), QStringLiteral("/CN=KyroZand test authority"), QStringLiteral("-addext"),
         QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"),
         QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"), QStringLiteral("-keyout"),
         folder + QStringLiteral("/ca.key"), QStringLiteral("-out"), folder + QStringLiteral("/ca.pem")},
        &code);
    EXPECT_EQ(code, 0) << "openssl could not make the test authority";
    if (!QFile::exists(database + QStringLiteral("/cert9.db")))
        (void)kyrozand::testing::run(QStringLiteral("certutil"),
                                     {QStringLiteral("-d"), QStringLiteral("sql:") + database,
                                      QStringLiteral("-N"), QStringLiteral("--empty-password")},
                                     &code);
    (void)kyrozand::testing::run(QStringLiteral("certutil"),
                                 {QStringLiteral("-d"), QStringLiteral("sql:") + database,
                                  QStringLiteral("-A"), QStringLiteral("-t"), QStringLiteral("C,,"),
                                  QStringLiteral("-n"), QStringLiteral("KyroZand test authority"),
                                  QStringLiteral("-i"), folder + QStringLiteral("/ca.pem")},
                                 &code);
    EXPECT_EQ(code, 0) << "certutil (libnss3-tools) could not trust the test authority";
}

class PluginWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_WEB_SESSION"))
            GTEST_SKIP() << "needs the web engine's own session (ctest -R plugins.web)";
        // The engine starts with the first view, once per process: the user's switches
        // it reads then ask for the network to be open.
        static const bool loosened = [] {
            // Where the switches come from the program's arguments instead, the case puts
            // these there itself.
            if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
                qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                                          " \"--no-proxy-server\" -proxy-server=direct:// "
                                                          "--force-webrtc-ip-handling-policy=default");
            // The test's HTTPS hosts have certificates made for the run, by an authority
            // the engine trusts as a user's: in the NSS database of the session's home.
            trustTestAuthority();
            return true;
        }();
        (void)loosened;
        ASSERT_TRUE(folder.isValid());
        root = fs::path(folder.path().toStdString()) / "Views";
        fs::create_directories(root);
        std::ofstream(root / "index.html") << kPage;
        std::ofstream(root / "other.html") << "<!DOCTYPE html><p>other</p>";
    }
    void TearDown() override {
        if (surface) {
            surface->tearDown();
            delete surface->widget();
        }
        window.reset();
        QCoreApplication::processEvents();
    }

    zand::PluginCustomView definition(std::string entry = "index.html") const {
        return zand::PluginCustomView(
            std::move(entry), "r1", {{"count", zand::PluginValue::number(1)}},
            {zand::PluginViewEventDefinition("tap",
                                             zand::PluginValueSchema(std::vector<zand::PluginParameter>{})),
             zand::PluginViewEventDefinition("pick",
                                             zand::PluginValueSchema({{"item", Kind::string, true}}))},
            std::vector<std::string>{"covers"},
            std::vector<zand::PluginViewFrame>{zand::PluginViewFrame("http://127.0.0.1:8123/panel.html")});
    }

    PluginWebSurfaceValue value(zand::PluginCustomView view) {
        PluginWebSurfaceValue v;
        v.root = root;
        v.panelID = "main";
        v.definition = std::move(view);
        v.onEvent = [this](const zand::PluginViewEvent& event) {
            if (event.values.contains("item") &&
                event.values.at("item") == zand::PluginValue::string("refuse"))
                throw zand::ModuleProblem("Custom view is unavailable.");
            events.push_back(event);
        };
        v.onResource = [this](const zand::PluginViewResourceRequest& request,
                              zand::PluginViewResourceBroker::Completion done) {
            requests.push_back(request);
            // The plugin answers later, as a real one does.
            QTimer::singleShot(10, [request, done] {
                done({zand::PluginViewResourceResult(request.id, "image/png", zand::Bytes{pngBytes()},
                                                     std::nullopt),
                      nullptr});
            });
        };
        v.abandonResource = [this](const zand::Uuid&) { ++abandoned; };
        return v;
    }

    void open(zand::PluginCustomView view) {
        window = std::make_unique<QWidget>();
        window->resize(480, 320);
        auto create = reinterpret_cast<CreatePluginWebSurface>(
            QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"))
                .resolve(pluginWebSurfaceEntry));
        ASSERT_NE(create, nullptr);
        surface = create(window.get(), value(std::move(view)));
        surface->widget()->resize(480, 320);
        surface->widget()->show();
        window->show();
    }

    // A web engine's first page can take long on a loaded machine: by default until the
    // entry's deadline; a limit of its own only where the time is itself the point.
    static bool waitFor(const std::function<bool()>& condition) {
        return kyrozand::testing::waitUntil(condition);
    }
    static bool waitFor(const std::function<bool()>& condition, int milliseconds) {
        return kyrozand::testing::waitUntil(condition, milliseconds);
    }
    json::Value read(const QString& script) {
        std::optional<QString> result;
        surface->evaluate(script, [&result](const QString& text) { result = text; });
        EXPECT_TRUE(waitFor([&result] { return result.has_value(); }));
        if (!result || result->isEmpty())
            return nullptr;
        return json::parse(result->toStdString());
    }
    bool until(const QString& script) {
        return waitFor([&] { return read(script) == true; });
    }
    // Starts a page promise and waits for what it settled with.
    std::string settle(const QString& call) {
        const QString slot = QStringLiteral("window.r") + QString::number(++settled);
        (void)read(QStringLiteral("(settle(") + call + QStringLiteral(").then(function (t) { ") + slot +
                   QStringLiteral(" = t; }), 0)"));
        EXPECT_TRUE(until(QStringLiteral("typeof ") + slot + QStringLiteral(" === 'string'")));
        const auto text = read(slot);
        return text.is_string() ? text.get<std::string>() : std::string();
    }

    QTemporaryDir folder;
    fs::path root;
    std::unique_ptr<QWidget> window;
    PluginWebSurface* surface = nullptr;
    std::vector<zand::PluginViewEvent> events;
    std::vector<zand::PluginViewResourceRequest> requests;
    int abandoned = 0;
    int settled = 0;
};

TEST_F(PluginWebViewTest, PageLoadsWithItsPolicyTakesStateAndEventsAndAPluginImage) {
    open(definition());
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";

    // Served with the policy and as UTF-8.
    EXPECT_EQ(read(QStringLiteral("document.querySelector('meta[http-equiv]').content")),
              zand::PluginWebSurfaceRules::contentSecurityPolicy(definition()));
    EXPECT_EQ(read(QStringLiteral("document.characterSet")), "UTF-8");
    EXPECT_TRUE(until(QStringLiteral("kyro.state.count === 1 && Object.isFrozen(kyro.state)")));

    // The plugin's image, through the host's callback.
    EXPECT_TRUE(until(QStringLiteral("document.getElementById('pic').naturalWidth === 4")));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "covers/a.png");
    EXPECT_EQ(requests[0].panelID, "main");
    EXPECT_EQ(requests[0].revision, "r1");

    // A state change is pushed into the same document.
    (void)read(QStringLiteral("(window.marker = 42, 0)"));
    auto next = definition();
    next.state["count"] = zand::PluginValue::number(2);
    surface->update(value(next));
    EXPECT_TRUE(until(QStringLiteral("kyro.state.count === 2")));
    EXPECT_EQ(read(QStringLiteral("window.marker")), 42);
    EXPECT_EQ(read(QStringLiteral("window.seen[window.seen.length - 1]")), 2);

    // Events: accepted, undeclared, refused by the host.
    EXPECT_EQ(settle(QStringLiteral("kyro.emit('tap')")), "{\"accepted\":true}");
    EXPECT_EQ(settle(QStringLiteral("kyro.emit('other', {})")),
              "error: The plugin did not accept this view event.");
    EXPECT_EQ(settle(QStringLiteral("kyro.emit('pick', {item: 'refuse'})")),
              "error: The plugin did not accept this view event.");
    EXPECT_EQ(
        settle(QStringLiteral("window.webkit.messageHandlers.kyroView.postMessage({name: 'tap', values: {}, "
                              "extra: 1})")),
        "error: The plugin did not accept this view event.");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "tap");
    EXPECT_EQ(events[0].panelID, "main");

    // The main frame stays on its entry page; a declared frame loads in a sub-frame
    // only with its exact URL (nothing serves it here, so only the attempt is seen).
    (void)read(QStringLiteral("(location.href = 'zand-view://surface/other.html', 0)"));
    (void)read(QStringLiteral("(location.href = 'https://example.com/', 0)"));
    QDeadlineTimer pause(1500);
    waitFor([&] { return pause.hasExpired(); }, 2000);
    EXPECT_EQ(read(QStringLiteral("window.marker")), 42);
    EXPECT_EQ(read(QStringLiteral("location.pathname")), "/index.html");
    EXPECT_TRUE(surface->loaded());

    // A fetch is refused by the policy's connect-src.
    EXPECT_EQ(settle(QStringLiteral("fetch('zand-view://surface/other.html')")).rfind("error: ", 0), 0u);
}

// Events a page sends from its first script on, while its declared frame still holds
// the load open, wait for the host and reach it in order, all of them; a refused one
// still says only the one sentence to the page, and the log says which rule it broke.
TEST_F(PluginWebViewTest, EventsFromThePagesFirstScriptArriveInOrderOnceItLoaded) {
    // The frame's document is held back until the page has sent its events.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QList<QPointer<QTcpSocket>> waiting;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            waiting.append(peer);
        }
    });
    const QString frame = QStringLiteral("http://127.0.0.1:%1/panel.html").arg(server.serverPort());
    std::ofstream(root / "early.html") << QStringLiteral(R"HTML(<!DOCTYPE html>
<html><body><iframe src="%1"></iframe><script>
  window.early = [];
  for (var i = 0; i < 11; ++i)
    kyro.emit("pick", {item: "e" + i}).then(function () { window.early.push("ok"); },
                                            function (e) { window.early.push(e.message); });
  window.posted = true;
</script></body></html>)HTML")
                                              .arg(frame)
                                              .toStdString();
    auto view = definition("early.html");
    view.frames = std::vector<zand::PluginViewFrame>{zand::PluginViewFrame(frame.toStdString())};
    LogCapture log;
    open(view);
    ASSERT_TRUE(waitFor([&] { return !waiting.isEmpty(); })) << "the frame was never asked for";
    ASSERT_TRUE(until(QStringLiteral("window.posted === true")));
    EXPECT_FALSE(surface->loaded());
    EXPECT_EQ(read(QStringLiteral("window.early.length")), 0);
    for (const auto& peer : waiting)
        if (peer) {
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\n"
                        "Connection: close\r\n\r\n<p>.");
            peer->disconnectFromHost();
        }
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    ASSERT_TRUE(until(QStringLiteral("window.early.length === 11")));
    EXPECT_EQ(read(QStringLiteral("window.early.every(function (r) { return r === 'ok'; })")), true)
        << read(QStringLiteral("window.early")).dump();
    ASSERT_EQ(events.size(), 11u);
    for (std::size_t i = 0; i < events.size(); ++i)
        EXPECT_EQ(events[i].values.at("item"), zand::PluginValue::string("e" + std::to_string(i)));

    (void)read(QStringLiteral("(kyro.emit('other', {}).then(function () { window.refusal = 'ok'; }, "
                              "function (e) { window.refusal = e.message; }), 0)"));
    ASSERT_TRUE(until(QStringLiteral("typeof window.refusal === 'string'")));
    EXPECT_EQ(read(QStringLiteral("window.refusal")), "The plugin did not accept this view event.");
    const QStringList lines =
        LogCapture::taken().filter(QStringLiteral("plugin page panel main:0: view event refused"));
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.front().contains(QStringLiteral("a declared event whose values fit its input schema")))
        << lines.front().toStdString();
}

// The policy's connect-src does not reach WebRTC; the engine's network does: a page
// that first overwrites what a script would count frames with, then makes peer
// connections from every frame it can reach, gets no candidate, and no datagram and
// no connection reaches a STUN server or a TURN relay on real loopback ports, although
// the user's engine switches ask for no proxy and another WebRTC policy.
TEST_F(PluginWebViewTest, NoFrameOfAPageReachesAPeerPortOrLearnsACandidate) {
    open(definition());
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    kyrozand::testing::expectNoPeerTraffic(
        [this](const QString& script) { return read(script); },
        [](const std::function<bool()>& condition) { return waitFor(condition); });
}

// The closed network leaves plain HTTP to 127.0.0.1 to a plugin's own declared frame:
// the frame's document is asked for from the plugin's real loopback server.
TEST_F(PluginWebViewTest, ADeclaredLoopbackFrameIsStillServed) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QByteArray asked;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket* peer = server.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [&asked, peer] {
                asked += peer->readAll();
                if (!asked.contains("\r\n\r\n"))
                    return;
                const QByteArray body = "<!DOCTYPE html><p>frame</p>";
                peer->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
                peer->disconnectFromHost();
            });
        }
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/panel.html").arg(server.serverPort());
    auto view = definition();
    view.frames = std::vector<zand::PluginViewFrame>{zand::PluginViewFrame(url.toStdString())};
    open(view);
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    (void)read(QStringLiteral("(document.getElementById('frame').src = '%1', 0)").arg(url));
    EXPECT_TRUE(waitFor([&] { return asked.startsWith("GET /panel.html HTTP/1.1\r\n"); }))
        << asked.toStdString();
}

// A loopback server that keeps what each connection sent, and echoes it back when asked.
struct LoopbackOrigin {
    QTcpServer server;
    QList<QByteArray> received;
    explicit LoopbackOrigin(bool echo = false) {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this, echo] {
            while (QTcpSocket* peer = server.nextPendingConnection()) {
                const auto at = received.size();
                received.append(QByteArray());
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, at, echo] {
                    const QByteArray bytes = peer->readAll();
                    received[at] += bytes;
                    if (echo)
                        peer->write(bytes);
                });
            }
        });
    }
};

// A plugin's declared HTTPS document reaches its origin through the engine's proxy: the
// origin (a loopback server the declared host is pinned to) is greeted with a TLS
// ClientHello; the certificate it never shows does not matter here.
TEST_F(PluginWebViewTest, ADeclaredHttpsFrameReachesItsOrigin) {
    LoopbackOrigin origin;
    const QString url = QStringLiteral("https://frames.example.com/panel.html");
    auto view = definition();
    view.frames = std::vector<zand::PluginViewFrame>{zand::PluginViewFrame(url.toStdString())};
    open(view);
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    using Pin = bool (*)(const char*, const char*, unsigned short);
    auto pin = reinterpret_cast<Pin>(
        QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"))
            .resolve("kyrozand_pin_plugin_web_host"));
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(pin("frames.example.com", "127.0.0.1", origin.server.serverPort()));
    (void)read(QStringLiteral("(document.getElementById('frame').src = '%1', 0)").arg(url));
    EXPECT_TRUE(waitFor([&] { return !origin.received.isEmpty() && origin.received[0].size() >= 2; }));
    ASSERT_FALSE(origin.received.isEmpty());
    EXPECT_TRUE(origin.received[0].startsWith("\x16\x03"))
        << origin.received[0].toHex().left(16).toStdString();
}

// Connects to a relay, sends `request` and collects the answer until the relay closes.
struct RelayClient {
    QTcpSocket socket;
    QByteArray answer;
    bool closed = false;
    RelayClient(quint16 port, const QByteArray& request) {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { answer += socket.readAll(); });
        QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.write(request);
    }
};

// The proxy itself over real loopback sockets: a connection must first prove it is a
// view's with that view's key, else it gets the challenge alone and is closed, whatever
// it asked and whoever is shown; a proven one reaches only what its own view declared
// (a tunnel to an HTTPS host, one request to its own port on 127.0.0.1), never what
// another view declared; every other request an HTTP error and the connection closed,
// the origins never reached.
TEST_F(PluginWebViewTest, TheFrameRelayTunnelsOnlyToWhatTheAskingViewDeclared) {
    web::FrameRelay::Limits limits;
    limits.headerBytes = 1024;
    limits.requestTime = std::chrono::milliseconds(1500);
    limits.connections = 4;
    limits.unproven = 8;
    web::FrameRelay relay(limits);
    ASSERT_NE(relay.port(), 0);
    LoopbackOrigin origin(true); // view A's HTTPS host
    LoopbackOrigin other(true);  // view B's HTTPS host
    LoopbackOrigin ownPort;      // view A's own document on 127.0.0.1
    LoopbackOrigin otherPort;    // view B's own document on 127.0.0.1
    LoopbackOrigin undeclared;   // a local service nobody declared
    int viewA = 0;
    int viewB = 0;
    const QString ownOrigin = QStringLiteral("http://127.0.0.1:%1").arg(ownPort.server.serverPort());
    const QString otherOrigin = QStringLiteral("http://127.0.0.1:%1").arg(otherPort.server.serverPort());
    relay.allow(&viewA, {web::FrameRelay::targetOf(QStringLiteral("https://frames.example.com")),
                         web::FrameRelay::targetOf(ownOrigin)});
    relay.allow(&viewB, {web::FrameRelay::targetOf(QStringLiteral("https://other.example.com")),
                         web::FrameRelay::targetOf(otherOrigin)});
    relay.pin(QStringLiteral("frames.example.com:443"), QHostAddress::LocalHost, origin.server.serverPort());
    relay.pin(QStringLiteral("other.example.com:443"), QHostAddress::LocalHost, other.server.serverPort());
    const QByteArray keyA =
        "Proxy-Authorization: " + web::FrameRelay::authorization(relay.key(&viewA)) + "\r\n";
    const QByteArray keyB =
        "Proxy-Authorization: " + web::FrameRelay::authorization(relay.key(&viewB)) + "\r\n";
    EXPECT_NE(keyA, keyB);
    const QByteArray undeclaredPort = QByteArray::number(undeclared.server.serverPort());
    const QByteArray ownPortText = QByteArray::number(ownPort.server.serverPort());
    const QByteArray otherPortText = QByteArray::number(otherPort.server.serverPort());
    // What A's and B's engines put on a request for a plugin-owned document once they
    // judged who asks.
    const QByteArray markA = QByteArray(web::FrameRelay::markHeader) + ": " + relay.mark(&viewA) + "\r\n";
    const QByteArray markB = QByteArray(web::FrameRelay::markHeader) + ": " + relay.mark(&viewB) + "\r\n";
    EXPECT_NE(markA, markB);
    const QByteArray framed =
        "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\nSec-Fetch-Dest: iframe\r\n";

    struct Refusal {
        const char* what;
        QByteArray request;
        const char* status; // empty: closed without a word
    };
    const QByteArray pad(2000, 'a');
    const QByteArray challenge = "HTTP/1.1 407 ";
    const std::vector<Refusal> refusals = {
        // Without the asking view's key nothing is told, shown view or not.
        {"no key, a shown view's host", "CONNECT frames.example.com:443 HTTP/1.1\r\n\r\n", challenge},
        {"no key, a host nobody declared", "CONNECT nobody.example.com:443 HTTP/1.1\r\n\r\n", challenge},
        {"no key, a declared port", "GET http://127.0.0.1:" + ownPortText + "/panel.html HTTP/1.1\r\n\r\n",
         challenge},
        {"a wrong key",
         "CONNECT frames.example.com:443 HTTP/1.1\r\nProxy-Authorization: Basic a3lyb3phbmQ6eA==\r\n\r\n",
         challenge},
        {"a key cut short",
         "CONNECT frames.example.com:443 HTTP/1.1\r\n" + keyA.left(keyA.size() - 4) + "\r\n\r\n", challenge},
        {"no key, garbage", QByteArray("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00\r\n\r\n", 14), challenge},
        {"no key, oversized header", "CONNECT frames.example.com:443 HTTP/1.1\r\nX-Pad: " + pad + "\r\n\r\n",
         ""},
        {"no key, headers never end", "CONNECT frames.example.com:443 HTTP/1.1\r\nHost: x\r\n", ""},
        // With A's key: only what A declared.
        {"A asks for B's host", "CONNECT other.example.com:443 HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        {"A asks for B's port",
         "GET http://127.0.0.1:" + otherPortText + "/panel.html HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        {"A asks for an undeclared port",
         "POST http://127.0.0.1:" + undeclaredPort + "/x HTTP/1.1\r\n" + keyA + "Content-Length: 0\r\n\r\n",
         "HTTP/1.1 403 "},
        {"A tunnels to its own port", "CONNECT 127.0.0.1:" + ownPortText + " HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        // A's own port, but not asked by A's own document there (as the engine marks
        // a request of an HTTPS document beside it, or one it redirected).
        {"A's port asked across origins",
         "GET http://127.0.0.1:" + ownPortText + "/x HTTP/1.1\r\n" + keyA +
             "Sec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\nSec-Fetch-Dest: image\r\n\r\n",
         "HTTP/1.1 403 "},
        {"A's port asked unmarked", "GET http://127.0.0.1:" + ownPortText + "/x HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        // A frame navigation the engine sent on by a redirect from the HTTPS document
        // (no mark: the engine judged only the first request), and a form's body from
        // another site, marked or not.
        {"a frame sent on to A's port without A's mark",
         "GET http://127.0.0.1:" + ownPortText + "/panel.html HTTP/1.1\r\n" + keyA + framed + "\r\n",
         "HTTP/1.1 403 "},
        {"a frame sent on to A's port with B's mark",
         "GET http://127.0.0.1:" + ownPortText + "/panel.html HTTP/1.1\r\n" + keyA + markB + framed + "\r\n",
         "HTTP/1.1 403 "},
        {"a form's body sent on to A's port from another site",
         "POST http://127.0.0.1:" + ownPortText + "/panel.html HTTP/1.1\r\n" + keyA + markA + framed +
             "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\na=b\n",
         "HTTP/1.1 403 "},
        {"a body in chunks sent on to A's port from another site",
         "GET http://127.0.0.1:" + ownPortText + "/panel.html HTTP/1.1\r\n" + keyA + markA + framed +
             "Transfer-Encoding: chunked\r\n\r\n3\r\na=b\r\n0\r\n\r\n",
         "HTTP/1.1 403 "},
        {"A asks for its port by another name",
         "GET http://localhost:" + ownPortText + "/panel.html HTTP/1.1\r\n" + keyA + "\r\n", "HTTP/1.1 403 "},
        {"A, declared host, other port", "CONNECT frames.example.com:8443 HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        {"A, a relay on loopback", "CONNECT 127.0.0.1:3478 HTTP/1.1\r\n" + keyA + "\r\n", "HTTP/1.1 403 "},
        {"A, its HTTPS host in plain HTTP",
         "GET http://frames.example.com/ HTTP/1.1\r\nHost: frames.example.com\r\n" + keyA + "\r\n",
         "HTTP/1.1 403 "},
        {"A, lower-case method", "connect frames.example.com:443 HTTP/1.1\r\n" + keyA + "\r\n",
         "HTTP/1.1 400 "},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        RelayClient client(relay.port(), refusal.request);
        EXPECT_TRUE(waitFor([&] { return client.closed; }));
        if (*refusal.status == '\0')
            EXPECT_TRUE(client.answer.isEmpty()) << client.answer.toStdString();
        else
            EXPECT_TRUE(client.answer.startsWith(refusal.status)) << client.answer.toStdString();
        if (QByteArray(refusal.status) == challenge) {
            EXPECT_TRUE(client.answer.contains("\r\nProxy-Authenticate: Basic realm=\"KyroZand\"\r\n"))
                << client.answer.toStdString();
        }
    }
    EXPECT_TRUE(origin.received.isEmpty());
    EXPECT_TRUE(other.received.isEmpty());
    EXPECT_TRUE(ownPort.received.isEmpty());
    EXPECT_TRUE(otherPort.received.isEmpty());
    EXPECT_TRUE(undeclared.received.isEmpty());

    // Another user's process, asking for a shown view's host and trying a key: the
    // challenge alone, never a tunnel, never a word about the views.
    if (::getuid() == 0 && QFile::exists(QStringLiteral("/usr/bin/setpriv"))) {
        const QString script =
            QStringLiteral("import socket, sys\n"
                           "for request in sys.argv[2:]:\n"
                           "    s = socket.create_connection(('127.0.0.1', int(sys.argv[1])))\n"
                           "    s.sendall(request.encode('latin-1').replace(b'|', b'\\r\\n'))\n"
                           "    answer = b''\n"
                           "    while True:\n"
                           "        part = s.recv(4096)\n"
                           "        if not part: break\n"
                           "        answer += part\n"
                           "    print(answer.split(b'\\r\\n')[0].decode('latin-1'))\n");
        int code = -1;
        const QString answers = kyrozand::testing::run(
            QStringLiteral("/usr/bin/setpriv"),
            {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
             QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
             script, QString::number(relay.port()),
             QStringLiteral("CONNECT frames.example.com:443 HTTP/1.1||"),
             QStringLiteral("CONNECT other.example.com:443 HTTP/1.1|Proxy-Authorization: Basic "
                            "a3lyb3phbmQ6MDAwMA==||"),
             QStringLiteral("GET http://127.0.0.1:%1/panel.html HTTP/1.1||")
                 .arg(ownPort.server.serverPort())},
            &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(answers, QStringLiteral("HTTP/1.1 407 Proxy Authentication Required\n").repeated(3));
        EXPECT_TRUE(origin.received.isEmpty());
        EXPECT_TRUE(other.received.isEmpty());
        EXPECT_TRUE(ownPort.received.isEmpty());
    }

    // A's own document on 127.0.0.1: one request in origin form, without the key, and
    // the connection closes after the answer.
    {
        QTcpServer page;
        ASSERT_TRUE(page.listen(QHostAddress::LocalHost));
        QByteArray asked;
        QObject::connect(&page, &QTcpServer::newConnection, &page, [&] {
            while (QTcpSocket* peer = page.nextPendingConnection()) {
                QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
                QObject::connect(peer, &QTcpSocket::readyRead, peer, [&asked, peer] {
                    asked += peer->readAll();
                    if (asked.contains("\r\n\r\n"))
                        peer->write(
                            "HTTP/1.1 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok");
                });
            }
        });
        const QString pageOrigin = QStringLiteral("http://127.0.0.1:%1").arg(page.serverPort());
        relay.allow(&viewA, {web::FrameRelay::targetOf(QStringLiteral("https://frames.example.com")),
                             web::FrameRelay::targetOf(pageOrigin)});
        RelayClient request(relay.port(), "GET " + pageOrigin.toLatin1() +
                                              "/panel.html?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n" + keyA +
                                              "Proxy-Connection: keep-alive\r\nSec-Fetch-Site: "
                                              "same-origin\r\n\r\n");
        EXPECT_TRUE(waitFor([&] { return request.answer.endsWith("ok"); })) << request.answer.toStdString();
        EXPECT_TRUE(asked.startsWith("GET /panel.html?x=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
            << asked.toStdString();
        EXPECT_FALSE(asked.contains("Proxy-")) << asked.toStdString();
        EXPECT_TRUE(asked.contains("\r\nConnection: close\r\n")) << asked.toStdString();
        EXPECT_TRUE(
            request.answer.startsWith("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n"))
            << request.answer.toStdString();
        EXPECT_FALSE(request.answer.contains("keep-alive")) << request.answer.toStdString();

        // A's entry page loading the declared document into a frame, as A's engine
        // marks it: passed on without the mark.
        asked.clear();
        RelayClient frame(relay.port(), "GET " + pageOrigin.toLatin1() +
                                            "/panel.html HTTP/1.1\r\nHost: 127.0.0.1\r\n" + keyA + markA +
                                            framed + "\r\n");
        EXPECT_TRUE(waitFor([&] { return frame.answer.endsWith("ok"); })) << frame.answer.toStdString();
        EXPECT_TRUE(asked.startsWith("GET /panel.html HTTP/1.1\r\n")) << asked.toStdString();
        EXPECT_FALSE(asked.contains(web::FrameRelay::markHeader)) << asked.toStdString();
    }

    // A's declared host: a tunnel that carries bytes both ways.
    RelayClient tunnel(relay.port(),
                       "CONNECT frames.example.com:443 HTTP/1.1\r\nHost: frames.example.com:443\r\n" + keyA +
                           "\r\n");
    ASSERT_TRUE(waitFor([&] { return tunnel.answer.contains("\r\n\r\n"); }));
    EXPECT_TRUE(tunnel.answer.startsWith("HTTP/1.1 200 ")) << tunnel.answer.toStdString();
    tunnel.answer.clear();
    tunnel.socket.write("\x16\x03hello");
    EXPECT_TRUE(waitFor([&] { return tunnel.answer == "\x16\x03hello"; })) << tunnel.answer.toStdString();
    ASSERT_EQ(origin.received.size(), 1);
    EXPECT_EQ(origin.received[0], "\x16\x03hello");

    // A flood of connections that never prove themselves holds no proven one out.
    {
        std::vector<std::unique_ptr<RelayClient>> flood;
        for (int i = 0; i < 20; ++i)
            flood.push_back(std::make_unique<RelayClient>(relay.port(), "CONNECT frames"));
        RelayClient proven(relay.port(), "CONNECT frames.example.com:443 HTTP/1.1\r\n" + keyA + "\r\n");
        EXPECT_TRUE(waitFor([&] { return proven.answer.startsWith("HTTP/1.1 200 "); }))
            << proven.answer.toStdString();
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(flood.begin(), flood.end(),
                               [](const auto& client) { return client->closed && client->answer.isEmpty(); });
        }));
    }

    // A forgets the host: its tunnel ends and a new one is refused.
    relay.allow(&viewA, {});
    EXPECT_TRUE(waitFor([&] { return tunnel.closed; }));
    RelayClient after(relay.port(), "CONNECT frames.example.com:443 HTTP/1.1\r\n" + keyA + "\r\n");
    EXPECT_TRUE(waitFor([&] { return after.closed; }));
    EXPECT_TRUE(after.answer.startsWith("HTTP/1.1 403 ")) << after.answer.toStdString();
    // A forgotten view's key proves nothing any more.
    relay.forget(&viewA);
    RelayClient forgotten(relay.port(), "CONNECT frames.example.com:443 HTTP/1.1\r\n" + keyA + "\r\n");
    EXPECT_TRUE(waitFor([&] { return forgotten.closed; }));
    EXPECT_TRUE(forgotten.answer.startsWith(challenge)) << forgotten.answer.toStdString();
    EXPECT_EQ(origin.received.size(), 2); // the tunnel's bytes and the flood's proven one

    // More proven connections than the cap: the one past it is refused at once.
    {
        const QByteArray slow = "CONNECT other.example.com:443 HTTP/1.1\r\n" + keyB + "\r\n";
        std::vector<std::unique_ptr<RelayClient>> held;
        for (int i = 0; i < limits.connections; ++i)
            held.push_back(std::make_unique<RelayClient>(relay.port(), slow));
        EXPECT_TRUE(waitFor([&] {
            return std::all_of(held.begin(), held.end(),
                               [](const auto& client) { return client->answer.startsWith("HTTP/1.1 200 "); });
        })) << held.front()->answer.toStdString()
            << '|' << held.back()->answer.toStdString();
        RelayClient over(relay.port(), slow);
        EXPECT_TRUE(waitFor([&] { return over.closed; }));
        EXPECT_TRUE(over.answer.startsWith("HTTP/1.1 503 ")) << over.answer.toStdString();
    }
}

// Another account storms the relay with connections that prove nothing (some silent,
// some asking without a key, each worker keeping its last ones open), several thousand
// a second, while this account's proven requests go on: every one of them is answered,
// one at a time and each in full, and a tunnel opened before the storm carries bytes
// both ways through it.
TEST_F(PluginWebViewTest, AStormOfAnotherAccountsConnectionsHoldsNoProvenRequestOut) {
    if (::getuid() != 0 || !QFile::exists(QStringLiteral("/usr/bin/setpriv")))
        GTEST_SKIP() << "needs another account's process (root and setpriv)";
    web::FrameRelay relay;
    ASSERT_NE(relay.port(), 0);
    LoopbackOrigin host(true);
    QTcpServer page;
    ASSERT_TRUE(page.listen(QHostAddress::LocalHost));
    QObject::connect(&page, &QTcpServer::newConnection, &page, [&] {
        while (QTcpSocket* peer = page.nextPendingConnection()) {
            QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
            auto asked = std::make_shared<QByteArray>();
            QObject::connect(peer, &QTcpSocket::readyRead, peer, [asked, peer] {
                *asked += peer->readAll();
                if (asked->contains("\r\n\r\n"))
                    peer->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            });
        }
    });
    int view = 0;
    const QString pageOrigin = QStringLiteral("http://127.0.0.1:%1").arg(page.serverPort());
    relay.allow(&view, {web::FrameRelay::targetOf(QStringLiteral("https://storm.example.com")),
                        web::FrameRelay::targetOf(pageOrigin)});
    relay.pin(QStringLiteral("storm.example.com:443"), QHostAddress::LocalHost, host.server.serverPort());
    const QByteArray key =
        "Proxy-Authorization: " + web::FrameRelay::authorization(relay.key(&view)) + "\r\n";

    RelayClient tunnel(relay.port(), "CONNECT storm.example.com:443 HTTP/1.1\r\n" + key + "\r\n");
    ASSERT_TRUE(waitFor([&] { return tunnel.answer.startsWith("HTTP/1.1 200 "); }))
        << tunnel.answer.toStdString();
    tunnel.answer.clear();

    // Four workers; each ends with the test (its parent gone) or after its own count.
    const QString script =
        QStringLiteral("import os, socket, sys\n"
                       "port = int(sys.argv[1])\n"
                       "for _ in range(3):\n"
                       "    if os.fork() == 0: break\n"
                       "parent = os.getppid()\n"
                       "held = []\n"
                       "print('storm', flush=True)\n"
                       "for i in range(400000):\n"
                       "    if i % 100 == 0 and os.getppid() != parent: break\n"
                       "    try:\n"
                       "        s = socket.socket()\n"
                       "        s.settimeout(0.5)\n"
                       "        s.connect(('127.0.0.1', port))\n"
                       "        if i % 2: s.send(b'CONNECT storm.example.com:443 HTTP/1.1\\r\\n\\r\\n')\n"
                       "        held.append(s)\n"
                       "        if len(held) > 100: held.pop(0).close()\n"
                       "    except OSError:\n"
                       "        s.close()\n");
    QProcess storm;
    storm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    storm.start(QStringLiteral("/usr/bin/setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                 script, QString::number(relay.port())});
    ASSERT_TRUE(storm.waitForStarted());
    ASSERT_TRUE(waitFor([&] { return storm.readAllStandardOutput().contains("storm"); }));

    constexpr int kRequests = 16;
    int answered = 0;
    for (int i = 0; i < kRequests && storm.state() == QProcess::Running; ++i) {
        SCOPED_TRACE(i);
        if (i % 2 == 0) {
            RelayClient request(relay.port(), "GET " + pageOrigin.toLatin1() + "/panel.html HTTP/1.1\r\n" +
                                                  key + "Sec-Fetch-Site: same-origin\r\n\r\n");
            EXPECT_TRUE(waitFor([&] { return request.answer.endsWith("\r\n\r\nok"); }))
                << request.answer.toStdString();
            answered += request.answer.startsWith("HTTP/1.1 200 ") ? 1 : 0;
        } else {
            RelayClient opened(relay.port(), "CONNECT storm.example.com:443 HTTP/1.1\r\n" + key + "\r\n");
            EXPECT_TRUE(waitFor([&] { return opened.answer.startsWith("HTTP/1.1 200 "); }))
                << opened.answer.toStdString();
            answered += opened.answer.startsWith("HTTP/1.1 200 ") ? 1 : 0;
            // The tunnel made before the storm still carries bytes both ways.
            const QByteArray ping = "ping " + QByteArray::number(i);
            tunnel.socket.write(ping);
            EXPECT_TRUE(waitFor([&] { return tunnel.answer.endsWith(ping); })) << tunnel.answer.toStdString();
        }
    }
    const bool stormLasted = storm.state() == QProcess::Running;
    storm.kill();
    storm.waitForFinished();
    ASSERT_TRUE(stormLasted) << "the storm ended before the proven requests did";
    EXPECT_EQ(answered, kRequests);
    EXPECT_FALSE(tunnel.closed);
}

// A web origin on a loopback port, plain or over TLS: it answers every request with
// `page` for "/panel.html" and a short text otherwise, and keeps the request line of
// every request and the count of every connection, whatever came of it.
struct PageOrigin {
    QSslServer tls;
    QTcpServer plain;
    QTcpServer* server = nullptr;
    QByteArray page;
    // Where a request for "/redirect…" is sent on to, when set.
    QByteArray redirect;
    QList<QByteArray> lines;
    int connections = 0;

    explicit PageOrigin(bool secure, const QSslConfiguration& configuration = {}) {
        if (secure) {
            tls.setSslConfiguration(configuration);
            tls.setHandshakeTimeout(20000);
            server = &tls;
        } else {
            server = &plain;
        }
        EXPECT_TRUE(server->listen(QHostAddress::LocalHost));
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this] {
            while (QTcpSocket* peer = server->nextPendingConnection())
                serve(peer);
        });
        if (secure)
            QObject::connect(&tls, &QSslServer::startedEncryptionHandshake, &tls,
                             [this](QSslSocket*) { ++connections; });
        else
            QObject::connect(&plain, &QTcpServer::newConnection, &plain, [this] { ++connections; });
    }
    [[nodiscard]] quint16 port() const { return server->serverPort(); }
    [[nodiscard]] int asked(const QByteArray& part) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QByteArray& line) { return line.contains(part); }));
    }

private:
    void serve(QTcpSocket* peer) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(peer, &QTcpSocket::disconnected, peer, &QObject::deleteLater);
        QObject::connect(peer, &QTcpSocket::readyRead, peer, [this, peer, buffer] {
            *buffer += peer->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer->left(buffer->indexOf("\r\n"));
            buffer->clear();
            lines.append(line);
            if (!redirect.isEmpty() && line.contains(" /redirect")) {
                peer->write("HTTP/1.1 302 Found\r\nLocation: " + redirect +
                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                peer->disconnectFromHost();
                return;
            }
            const QByteArray body = line.contains(" /panel.html ") ? page : QByteArray("ok");
            const QByteArray type = line.contains(" /panel.html ") ? "text/html" : "text/plain";
            peer->write("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                        "\r\nCache-Control: no-store\r\nContent-Length: " + QByteArray::number(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
            peer->disconnectFromHost();
        });
    }
};

// A certificate for the test's HTTPS hosts, made for this run.
QSslConfiguration frameCertificate(const QString& folder, const QStringList& hosts) {
    QStringList names;
    for (const QString& host : hosts)
        names.append(QStringLiteral("DNS:") + host);
    const QString authority = testAuthorityFolder();
    QFile extensions(folder + QStringLiteral("/ext.cnf"));
    EXPECT_TRUE(extensions.open(QIODevice::WriteOnly));
    extensions.write((QStringLiteral("subjectAltName=") + names.join(QLatin1Char(',')) +
                      QStringLiteral("\nextendedKeyUsage=serverAuth\n"))
                         .toLatin1());
    extensions.close();
    int code = -1;
    (void)kyrozand::testing::run(QStringLiteral("openssl"),
                                 {QStringLiteral("req"), QStringLiteral("-newkey"),
                                  QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                                  QStringLiteral("-subj"), QStringLiteral("/CN=") + hosts.front(),
                                  QStringLiteral("-keyout"), folder + QStringLiteral("/key.pem"),
                                  QStringLiteral("-out"), folder + QStringLiteral("/cert.csr")},
                                 &code);
    EXPECT_EQ(code, 0);
    (void)kyrozand::testing::run(
        QStringLiteral("openssl"),
        {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
         folder + QStringLiteral("/cert.csr"), QStringLiteral("-CA"), authority + QStringLiteral("/ca.pem"),
         QStringLiteral("-CAkey"), authority + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
         QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"), extensions.fileName(),
         QStringLiteral("-out"), folder + QStringLiteral("/cert.pem")},
        &code);
    EXPECT_EQ(code, 0);
    QFile cert(folder + QStringLiteral("/cert.pem"));
    QFile key(folder + QStringLiteral("/key.pem"));
    EXPECT_TRUE(cert.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(QSslCertificate(cert.readAll()));
    configuration.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    return configuration;
}

// What a hostile document does from inside a declared frame: reaches for each target
// with a plain and a posted fetch, an image, a beacon and a web socket, then, once each
// has settled, asks its own origin for "/done".
QByteArray hostileFrame(const QString& self, const QStringList& targets) {
    QStringList quoted;
    for (const QString& target : targets)
        quoted.append(QLatin1Char('"') + target + QLatin1Char('"'));
    return QStringLiteral(R"HTML(<!DOCTYPE html><html><body><script>
(function () {
  var targets = [%1];
  var pending = 1;
  function settled() {
    if (--pending === 0) { var done = new Image(); done.src = "%2/done"; }
  }
  targets.forEach(function (url) {
    pending += 4;
    fetch(url + "?get", { mode: "no-cors" }).then(settled, settled);
    fetch(url + "?post", { method: "POST", mode: "no-cors", body: "x" }).then(settled, settled);
    var image = new Image();
    image.onload = image.onerror = settled;
    image.src = url + "?image";
    try { navigator.sendBeacon(url + "?beacon", "x"); } catch (e) {}
    try {
      var socket = new WebSocket(url.replace(/^http/, "ws") + "?socket");
      socket.onerror = socket.onclose = function () { socket.onerror = socket.onclose = null; settled(); };
    } catch (e) { settled(); }
  });
  settled();
})();
</script></body></html>)HTML")
        .arg(quoted.join(QLatin1Char(',')), self)
        .toUtf8();
}

// Two plugins' views shown at once, each declaring an HTTPS document and a document on
// a port of 127.0.0.1 of its own. Hostile documents in both of A's frames reach for B's
// host and port, a local service nobody declared and, from the HTTPS document, A's
// own port; listeners count every connection. Only each document's own origin answers.
TEST_F(PluginWebViewTest, HostileFramesReachOnlyTheirOwnDeclaredOrigins) {
    const QStringList hosts = {QStringLiteral("a-frames.example.com"),
                               QStringLiteral("b-frames.example.com")};
    const QSslConfiguration certificate = frameCertificate(folder.path(), hosts);
    PageOrigin secureA(true, certificate);
    PageOrigin ownA(false);
    PageOrigin secureB(true, certificate);
    PageOrigin ownB(false);
    PageOrigin undeclared(false);
    const QString secureAUrl = QStringLiteral("https://a-frames.example.com");
    const QString ownAUrl = QStringLiteral("http://127.0.0.1:%1").arg(ownA.port());
    const QString secureBUrl = QStringLiteral("https://b-frames.example.com");
    const QString ownBUrl = QStringLiteral("http://127.0.0.1:%1").arg(ownB.port());
    const QString undeclaredUrl = QStringLiteral("http://127.0.0.1:%1").arg(undeclared.port());
    const QString fromSecure = QStringLiteral("/from-https");
    secureA.page =
        hostileFrame(secureAUrl, {ownAUrl + fromSecure, ownBUrl + fromSecure, secureBUrl + fromSecure,
                                  undeclaredUrl + fromSecure, secureAUrl + QStringLiteral("/own"),
                                  secureAUrl + QStringLiteral("/redirect")});
    // Its own host sends it on to A's port: the request as redirected is judged again.
    secureA.redirect = (ownAUrl + fromSecure + QStringLiteral("-redirected")).toLatin1();
    ownA.page = hostileFrame(
        ownAUrl, {ownBUrl + QStringLiteral("/from-loopback"), secureBUrl + QStringLiteral("/from-loopback"),
                  undeclaredUrl + QStringLiteral("/from-loopback"), ownAUrl + QStringLiteral("/own")});

    // B is shown first and keeps its frames declared, unloaded.
    QWidget windowB;
    windowB.resize(320, 200);
    auto viewB = definition();
    viewB.frames = std::vector<zand::PluginViewFrame>{
        zand::PluginViewFrame((secureBUrl + QStringLiteral("/panel.html")).toStdString()),
        zand::PluginViewFrame((ownBUrl + QStringLiteral("/panel.html")).toStdString())};
    auto create = reinterpret_cast<CreatePluginWebSurface>(
        QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"))
            .resolve(pluginWebSurfaceEntry));
    ASSERT_NE(create, nullptr);
    PluginWebSurface* surfaceB = create(&windowB, value(viewB));
    ASSERT_NE(surfaceB, nullptr);
    surfaceB->widget()->resize(320, 200);
    windowB.show();

    auto viewA = definition();
    viewA.frames = std::vector<zand::PluginViewFrame>{
        zand::PluginViewFrame((secureAUrl + QStringLiteral("/panel.html")).toStdString()),
        zand::PluginViewFrame((ownAUrl + QStringLiteral("/panel.html")).toStdString())};
    open(viewA);
    ASSERT_TRUE(waitFor([&] { return surface->loaded() && surfaceB->loaded(); }))
        << "the entry pages never loaded";
    using Pin = bool (*)(const char*, const char*, unsigned short);
    auto pin = reinterpret_cast<Pin>(
        QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"))
            .resolve("kyrozand_pin_plugin_web_host"));
    ASSERT_NE(pin, nullptr);
    ASSERT_TRUE(pin("a-frames.example.com", "127.0.0.1", secureA.port()));
    ASSERT_TRUE(pin("b-frames.example.com", "127.0.0.1", secureB.port()));

    (void)read(QStringLiteral(
                   "(document.getElementById('frame').src = '%1/panel.html', "
                   "document.body.appendChild(document.createElement('iframe')).src = '%2/panel.html', 0)")
                   .arg(secureAUrl, ownAUrl));
    EXPECT_TRUE(waitFor([&] { return secureA.asked(" /done ") > 0 && ownA.asked(" /done ") > 0; }))
        << "https: " << QByteArray(secureA.lines.join('\n')).toStdString()
        << "\nloopback: " << QByteArray(ownA.lines.join('\n')).toStdString();

    // Each document reached its own origin...
    EXPECT_GT(secureA.asked(" /own?get "), 0);
    EXPECT_GT(secureA.asked(" /redirect?get "), 0);
    EXPECT_GT(ownA.asked(" /own?get "), 0);
    // ...and nothing else: not B's host or port, not the undeclared service, and the
    // HTTPS document not A's own port either.
    EXPECT_EQ(secureB.connections, 0);
    EXPECT_EQ(ownB.connections, 0);
    EXPECT_EQ(undeclared.connections, 0);
    EXPECT_EQ(ownA.asked("/from-https"), 0) << QByteArray(ownA.lines.join('\n')).toStdString();

    surfaceB->tearDown();
    delete surfaceB->widget();
}

// A page's console text reaches the log with no control character of its own: a
// terminal showing the log is not cleared, retitled, rung or written over, and no text
// reads reversed. (Before the flood below: the log takes 20 page lines a minute.)
TEST_F(PluginWebViewTest, ConsoleTextReachesTheLogWithoutControlCharacters) {
    open(definition());
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    LogCapture log;
    (void)read(QStringLiteral(
        "(console.error('mark \\u001b[2J\\u001b]0;title\\u0007ring\\b\\b\\u007fX\\u202eevil\\u009b2J'), 0)"));
    QString line;
    ASSERT_TRUE(waitFor([&] {
        for (const QString& taken : LogCapture::taken())
            if (taken.contains(QStringLiteral("plugin page")) && taken.contains(QStringLiteral("mark ")))
                line = taken;
        return !line.isEmpty();
    }));
    EXPECT_TRUE(line.endsWith(QStringLiteral("mark ?[2J?]0;title?ring???X?evil?2J"))) << line.toStdString();
    for (const QChar c : line)
        EXPECT_FALSE(c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            << line.toStdString();
}

// A page that floods its console (errors, refused events whose rejections nobody
// handles) puts only its first lines in the program's log, each on a line of its own.
TEST_F(PluginWebViewTest, AFloodingPageKeepsToItsFirstLinesInTheLog) {
    open(definition());
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    LogCapture log;
    (void)read(QStringLiteral("(console.error('first\\nKyroZand: a forged line'),"
                              " (function () { for (var i = 0; i < 2000; ++i) { console.error('flood ' + i); "
                              "kyro.emit('other'); } })(),"
                              " 0)"));
    QDeadlineTimer settle(3000);
    waitFor([&] { return settle.hasExpired(); }, 4000);
    QStringList fromPages;
    for (const QString& line : LogCapture::lines())
        if (line.contains(QStringLiteral("plugin page")) || line.contains(QStringLiteral("flood")) ||
            line.contains(QStringLiteral("did not accept")))
            fromPages.append(line);
    ASSERT_FALSE(fromPages.isEmpty());
    EXPECT_LE(fromPages.size(), 20) << fromPages.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(fromPages.front().endsWith(QStringLiteral("first KyroZand: a forged line")))
        << fromPages.front().toStdString();
    for (const QString& line : fromPages)
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
}

// Who holds the clipboard and the selection (the text a middle click pastes) while a
// paste case runs: programs of the test's own, ended with the case.
class SelectionHolders {
public:
    SelectionHolders() = default;
    SelectionHolders(const SelectionHolders&) = delete;
    SelectionHolders& operator=(const SelectionHolders&) = delete;
    ~SelectionHolders() {
        for (const auto& process : processes_) {
            process->kill();
            process->waitForFinished(5000);
        }
    }

    // Nobody holds either: as in a session where nothing was ever copied.
    static void releaseBoth() {
        xcb_connection_t* c = xcb_connect(nullptr, nullptr);
        ASSERT_EQ(xcb_connection_has_error(c), 0);
        xcb_intern_atom_reply_t* clipboard =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
        for (const xcb_atom_t selection : {clipboard->atom, xcb_atom_t(XCB_ATOM_PRIMARY)})
            xcb_set_selection_owner(c, XCB_NONE, selection, XCB_CURRENT_TIME);
        std::free(clipboard);
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        xcb_disconnect(c);
    }

    // xclip, with `copied` on the clipboard and `selected` as the selection.
    void text(const QByteArray& copied, const QByteArray& selected) {
        for (const auto& [selection, bytes] : {std::pair{QStringLiteral("clipboard"), copied},
                                               std::pair{QStringLiteral("primary"), selected}}) {
            QProcess& xclip =
                start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                                selection, QStringLiteral("-i")});
            xclip.write(bytes);
            xclip.closeWriteChannel();
            // xclip says nothing once it holds the selection: it is read back until it answers.
            EXPECT_TRUE(testing::waitUntil([&] { return readBack(selection) == bytes.left(64); }))
                << "xclip never took the " << selection.toStdString();
        }
    }

    // The test owner (Tests/ClipboardOwner) in `mode`, for each.
    void owner(const QString& mode) {
        for (const bool primary : {false, true}) {
            QProcess& owner =
                start(qEnvironmentVariable("KYROZAND_CLIPBOARD_OWNER"),
                      primary ? QStringList{QStringLiteral("--primary"), mode} : QStringList{mode});
            EXPECT_TRUE(testing::waitUntil([&] { return owner.canReadLine(); })) << "the owner never took it";
            EXPECT_EQ(owner.readLine().trimmed(), QByteArray("ready"));
        }
    }

private:
    QProcess& start(const QString& program, const QStringList& arguments) {
        processes_.push_back(std::make_unique<QProcess>());
        QProcess& process = *processes_.back();
        process.start(program, arguments);
        EXPECT_TRUE(testing::startsWithinEntry(process)) << program.toStdString();
        return process;
    }

    // The first bytes of a selection, as another program reads them.
    static QByteArray readBack(const QString& selection) {
        QProcess out;
        out.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), selection, QStringLiteral("-o")});
        (void)testing::finishesWithinEntry(out);
        return out.readAllStandardOutput().left(64);
    }

    std::vector<std::unique_ptr<QProcess>> processes_;
};

// Pastes into the pages we show take the clipboard and the selection, so they run in a
// session of their own (ctest -R paste.web).
class PluginWebPasteTest : public PluginWebViewTest {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_CLIPBOARD_OWNER"))
            GTEST_SKIP() << "takes the clipboard in a session of its own (ctest -R paste.web)";
        PluginWebViewTest::SetUp();
    }
};

// Every way to paste into a page (the keys and the middle click), in a plugin's page and
// in the workflow editor's view, goes through the program's own reader and does what it
// does for the program's other fields, whatever the clipboard holds: the text goes in,
// or the field stays as it was and the reason is told in the page's place. The engine,
// which would ask Qt's clipboard and wait on the owner on the main thread, is never left
// a paste of its own: the page takes the next key as the key, and its buttons still take
// clicks.
TEST_F(PluginWebPasteTest, EveryPasteIntoAPageGoesThroughTheProgramsReaderWhateverTheClipboardHolds) {
    std::ofstream(root / "paste.html")
        << "<!DOCTYPE html><html><body style='margin:0'>"
           "<input id='name' style='position:absolute;left:10px;top:10px;width:200px;height:30px'>"
           "<button id='go' style='position:absolute;left:10px;top:60px;width:120px;height:30px'>Go</button>"
           "<script>window.pressed = 0; document.getElementById('go').onclick = function () "
           "{ window.pressed += 1; };</script></body></html>";
    FieldPaste::install();
    open(definition("paste.html"));
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the plugin's page never loaded";
    // The editor's view in the same window, below the plugin's.
    window->resize(480, 640);
    auto createEditor = reinterpret_cast<CreateAutomationWebSurface>(
        QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so"))
            .resolve(automationWebSurfaceEntry));
    ASSERT_NE(createEditor, nullptr);
    const QUrl editorPage = QUrl::fromLocalFile(QString::fromStdString((root / "paste.html").string()));
    const auto onlyThePage = [editorPage](const QUrl& url) { return url == editorPage; };
    AutomationWebSurface* editor =
        createEditor(window.get(), AutomationWebHooks{onlyThePage, onlyThePage, {}, {}});
    ASSERT_NE(editor, nullptr);
    editor->widget()->setGeometry(0, 320, 480, 320);
    editor->widget()->show();
    editor->load(editorPage);

    struct Page {
        const char* what;
        QWidget* view;
        std::function<void(const QString&, std::function<void(const QString&)>)> evaluate;
    };
    const std::vector<Page> pages = {
        {"a plugin's page", surface->widget(),
         [this](const QString& script, std::function<void(const QString&)> done) {
             surface->evaluate(script, std::move(done));
         }},
        {"the workflow editor", editor->widget(),
         [editor](const QString& script, std::function<void(const QString&)> done) {
             editor->evaluate(script, std::move(done));
         }},
    };
    const auto readIn = [](const Page& page, const QString& script) {
        std::optional<QString> result;
        page.evaluate(script, [&result](const QString& text) { result = text; });
        EXPECT_TRUE(waitFor([&result] { return result.has_value(); }));
        return result && !result->isEmpty() ? json::parse(result->toStdString()) : json::Value();
    };
    const auto centreOf = [&readIn](const Page& page, const char* id) {
        const json::Value at =
            readIn(page, QStringLiteral("(function () { var r = document.getElementById('%1')"
                                        ".getBoundingClientRect(); return [Math.round(r.left "
                                        "+ r.width / 2), Math.round(r.top + r.height / 2)]; })()")
                             .arg(QLatin1String(id)));
        return at.is_array() ? QPoint(at[0].get<int>(), at[1].get<int>()) : QPoint();
    };
    const QString focusedEmpty = QStringLiteral("(document.getElementById('name').value = '', "
                                                "document.getElementById('name').focus(), "
                                                "document.activeElement.id === 'name')");
    window->activateWindow();
    ASSERT_TRUE(waitFor([this] { return window->isActiveWindow(); })) << "the window never took the keyboard";
    for (const Page& page : pages) {
        ASSERT_TRUE(waitFor([&] {
            return readIn(page, QStringLiteral("!!document.getElementById('go')")) == true;
        })) << page.what
            << " never loaded";
        ASSERT_TRUE(waitFor([&] { return page.view->focusProxy() != nullptr; }))
            << page.what << ": the engine's widget that takes the page's keys and clicks";
    }

    // Read whole, as it is within what the reader takes for a page (a text it gives up on
    // midway would leave xclip waiting for the rest of its transfer, and deaf to the
    // next case), and one character more than a page's field takes.
    const QByteArray tooMuch(FieldPaste::kWebLimit + 1, 'a');
    const auto tooLong = [](const char* what) {
        return QStringLiteral(
                   "%1 is too long for this field (it takes up to %2 characters). Nothing was pasted.")
            .arg(QLatin1String(what), ProgramLocale::current().toString(qint64(FieldPaste::kWebLimit)));
    };
    // What a paste from the clipboard or from the selection comes to: a text that went in,
    // or what was told instead.
    struct Outcome {
        QString text;
        QString told;
    };
    struct State {
        const char* what;
        std::function<void(SelectionHolders&)> hold;
        Outcome copied;
        Outcome selected;
    };
    const std::vector<State> states = {
        {"nothing ever copied",
         [](SelectionHolders&) { SelectionHolders::releaseBoth(); },
         {{}, QStringLiteral("The clipboard is empty. Nothing was pasted.")},
         {{}, QStringLiteral("No text is selected. Nothing was pasted.")}},
        {"a text",
         [](SelectionHolders& h) { h.text("from the clipboard", "the selected text"); },
         {QStringLiteral("from the clipboard"), {}},
         {QStringLiteral("the selected text"), {}}},
        {"an owner that never answers",
         [](SelectionHolders& h) { h.owner(QStringLiteral("silent")); },
         {{}, QStringLiteral("The clipboard did not answer. Nothing was pasted.")},
         {{}, QStringLiteral("The program holding the selected text did not answer. Nothing was pasted.")}},
        {"a picture alone",
         [](SelectionHolders& h) { h.owner(QStringLiteral("image")); },
         {{}, QStringLiteral("The clipboard holds a picture, not text. Nothing was pasted.")},
         {{}, QStringLiteral("The selection holds a picture, not text. Nothing was pasted.")}},
        {"a text too long for the field",
         [&tooMuch](SelectionHolders& h) { h.text(tooMuch, tooMuch); },
         {{}, tooLong("The text on the clipboard")},
         {{}, tooLong("The selected text")}},
    };
    struct Way {
        const char* what;
        bool selected;
        std::function<void(QWidget* keys, QPoint field)> paste;
    };
    const std::vector<Way> ways = {
        {"Ctrl+V", false,
         [](QWidget* keys, QPoint) { QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier); }},
        {"Ctrl+Shift+V", false,
         [](QWidget* keys, QPoint) {
             QTest::keyClick(keys, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
         }},
        {"Ctrl+V under a Cyrillic layout", false,
         [](QWidget* keys, QPoint) {
             // As the X server gives it: Qt names the key by its Cyrillic letter (no paste
             // key of Qt's), the engine by its place, which is V's.
             const QString em = QStringLiteral("\u043c");
             for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                 QKeyEvent key(type, 0x041c, Qt::ControlModifier, 55, 0x6cd, 0x4, em);
                 QCoreApplication::sendEvent(keys, &key);
             }
         }},
        {"Shift+Insert", false,
         [](QWidget* keys, QPoint) { QTest::keyClick(keys, Qt::Key_Insert, Qt::ShiftModifier); }},
        {"the middle click", true,
         [](QWidget* keys, QPoint field) {
             QTest::mouseClick(keys, Qt::MiddleButton, Qt::NoModifier, field);
         }},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        SelectionHolders holders;
        state.hold(holders);
        for (const Page& page : pages) {
            SCOPED_TRACE(page.what);
            QWidget* keys = page.view->focusProxy();
            keys->setFocus(Qt::OtherFocusReason);
            const QPoint field = centreOf(page, "name");
            for (const Way& way : ways) {
                SCOPED_TRACE(way.what);
                ASSERT_TRUE(waitFor([&] { return readIn(page, focusedEmpty) == true; }));
                const Outcome& outcome = way.selected ? state.selected : state.copied;
                QSignalSpy ended(FieldPaste::instance(), &FieldPaste::pasteEnded);
                way.paste(keys, field);
                ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }))
                    << "the program's reader never had the paste";
                EXPECT_EQ(ended.first().at(1).toString().toStdString(), outcome.told.toStdString());
                const auto value = [&] {
                    const json::Value now =
                        readIn(page, QStringLiteral("document.getElementById('name').value"));
                    return now.is_string() ? QString::fromStdString(now.get<std::string>()) : QString();
                };
                EXPECT_TRUE(waitFor([&] { return value() == outcome.text; }))
                    << value().left(80).toStdString();
                // The next key is typed as itself, not taken for a paste the engine kept.
                QTest::keyClick(keys, Qt::Key_X);
                EXPECT_TRUE(waitFor([&] { return value() == outcome.text + QLatin1Char('x'); }))
                    << value().left(80).toStdString();
            }
        }
    }
    // The buttons still work by the left button.
    for (const Page& page : pages) {
        SCOPED_TRACE(page.what);
        QTest::mouseClick(page.view->focusProxy(), Qt::LeftButton, Qt::NoModifier, centreOf(page, "go"));
        EXPECT_TRUE(waitFor([&] { return readIn(page, QStringLiteral("window.pressed")) == 1; }));
    }
}

TEST_F(PluginWebViewTest, AMissingEntryShowsTheErrorPage) {
    open(definition("missing.html"));
    EXPECT_TRUE(
        until(QStringLiteral("document.body && document.body.innerText.indexOf('This plugin view could "
                             "not load.') === 0")));
    EXPECT_FALSE(surface->loaded());
    // A state change pushes nothing into the error page.
    auto next = definition("missing.html");
    next.state["count"] = zand::PluginValue::number(5);
    surface->update(value(next));
    EXPECT_EQ(read(QStringLiteral("window.kyro ? kyro.state.count : null")), nullptr);
}

TEST_F(PluginWebViewTest, AViewInTheOpenPanelKeepsThePanelsStatesAndItsHoverCollapse) {
    using namespace std::chrono_literals;
    testing::useTemporaryUserFolders();
    testing::ManualScheduler scheduler;
    ShelfController shelves(scheduler);
    SettingsStore::shared().setHoverDelay(0);
    shelves.start();
    ASSERT_EQ(shelves.panels().size(), 1u);
    DisplayShelfController& panel = *shelves.panels().front().second;
    ASSERT_TRUE(waitFor([&] { return panel.panel()->windowHandle()->isExposed(); }));
    const QRect closed = panel.panel()->geometry();
    QCursor::setPos(panel.screen(), closed.center().x(), closed.top() + 5);
    ASSERT_TRUE(waitFor([&] { return scheduler.pending() > 0 || panel.isExpanded(); }));
    scheduler.advance(50ms);
    ASSERT_TRUE(panel.isExpanded());

    // The view joins the shown panel, which makes Qt re-create the panel's X window.
    auto* root = new QWidget;
    panel.hostingView()->setRootView(root);
    auto create = reinterpret_cast<CreatePluginWebSurface>(
        QLibrary(QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"))
            .resolve(pluginWebSurfaceEntry));
    ASSERT_NE(create, nullptr);
    surface = create(root, value(definition()));
    surface->widget()->resize(400, 240);
    surface->widget()->show();
    ASSERT_TRUE(waitFor([this] { return surface->loaded(); })) << "the entry page never loaded";
    const auto states = [&] {
        return testing::run(QStringLiteral("xprop"),
                            {QStringLiteral("-id"), QString::number(panel.panel()->winId()),
                             QStringLiteral("_NET_WM_STATE")});
    };
    const auto panelStates = [&](bool above) {
        return waitFor([&] {
            const QString now = states();
            return now.contains(QLatin1String("_NET_WM_STATE_ABOVE")) == above &&
                   now.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
                   now.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"));
        });
    };
    // Open, it is out of the task bar and pager but not kept above other windows.
    EXPECT_TRUE(panelStates(false)) << states().toStdString();

    // The pointer leaving still collapses it.
    QScreen* screen = panel.screen();
    QCursor::setPos(screen, screen->geometry().center().x(), screen->geometry().bottom() - 5);
    ASSERT_TRUE(waitFor([&] { return scheduler.pending() == 1; }));
    scheduler.advance(DisplayShelfController::collapseCheckInterval);
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_TRUE(panelStates(true)) << states().toStdString(); // closed: above again

    surface->tearDown();
    surface = nullptr; // the panel's root view owns its widget
    shelves.stop();
}

// The switches the engine started with, as it prints them at start ("Init
// Parameters:", then one line "  *  name value" each).
std::map<QString, QString> startedSwitches(const QString& log) {
    std::map<QString, QString> switches;
    bool listing = false;
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1String("Init Parameters:"))) {
            listing = true;
            continue;
        }
        const QString text = line.trimmed();
        if (!listing)
            continue;
        if (!text.startsWith(QLatin1Char('*'))) {
            if (!switches.empty())
                listing = false;
            continue;
        }
        const QString entry = text.mid(1).trimmed();
        const qsizetype blank = entry.indexOf(QLatin1Char(' '));
        switches[blank < 0 ? entry : entry.left(blank)] =
            blank < 0 ? QString() : entry.mid(blank + 1).trimmed();
    }
    return switches;
}

// Whatever the user's engine switches say, wherever they are given (the variable, or the
// program's arguments after "--webEngineArgs") and however they are spelled (blanks the
// engine trims around a switch, a terminator after which it reads no switch), the engine
// starts with the program's network switches, the user's rendering and GPU switches, and
// no other switch of the user's; the log names once what was left out; a page's peer
// connections send nothing and bind nothing. Each case starts an engine of its own: a
// run of the peer-connection test in a process of its own.
TEST(PluginWebSwitchesTest, TheEngineStartsWithTheProgramsNetworkSwitchesHoweverTheUsersAreSpelled) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_WEB_SWITCHES"))
        GTEST_SKIP() << "starts an engine per case (ctest -R plugins.web-switches)";
    // What the usual advice for a page that may not reach another site puts there.
    const QByteArray opening = "--disable-web-security --disable-site-isolation-trials "
                               "--allow-file-access-from-files --allow-universal-access-from-files "
                               "--user-data-dir=/tmp/kyrozand-elsewhere --single-process";
    const std::vector<const char*> openingNames = {"disable-web-security",
                                                   "disable-site-isolation-trials",
                                                   "allow-file-access-from-files",
                                                   "allow-universal-access-from-files",
                                                   "user-data-dir",
                                                   "single-process"};
    struct Case {
        const char* what;
        // The variable (with "--disable-gpu" before it), or none: the variable unset.
        std::optional<QByteArray> flags;
        // The program's own arguments.
        QStringList arguments = {};
        // The user's switches the engine must have started with.
        std::vector<const char*> kept = {"disable-gpu"};
    };
    const std::vector<Case> cases = {
        {"a terminator quoted with a blank", "\"-- \" --no-proxy-server"},
        {"a terminator followed by a tab", "--\t --proxy-server=direct://"},
        {"no proxy after a tab", "\t--no-proxy-server"},
        {"no proxy before a tab", "--no-proxy-server\t"},
        {"auto-detection after a line feed", "\n--proxy-auto-detect"},
        {"another proxy, bypass list and policy after other blanks, the user's own features",
         "\f\v\r--proxy-server=direct:// \"-proxy-bypass-list=* \" "
         "--force-webrtc-ip-handling-policy=default\r "
         "--disable-features=Vulkan --enable-features=WebRtcHideLocalIpsWithMdns"},
        {"remote debugging on a port of every address and over a pipe",
         "--remote-debugging-port=9 \t--remote-debugging-address=0.0.0.0 -remote-debugging-pipe"},
        {"remote debugging in the program's own arguments, the variable set",
         "",
         {QStringLiteral("--webEngineArgs"), QStringLiteral("--remote-debugging-port=9"),
          QStringLiteral("--remote-debugging-address=0.0.0.0")}},
        {"web security and its kin in the variable, beside rendering switches",
         opening + " --force-device-scale-factor=1 --disable-gpu-rasterization",
         {},
         {"disable-gpu", "force-device-scale-factor", "disable-gpu-rasterization"}},
        {"web security and its kin in the program's arguments, the variable unset",
         std::nullopt,
         QStringList{QStringLiteral("--webEngineArgs"), QStringLiteral("--disable-gpu"),
                     QStringLiteral("--force-device-scale-factor=1"), QStringLiteral("--no-proxy-server"),
                     QStringLiteral("-proxy-server=direct://"),
                     QStringLiteral("--force-webrtc-ip-handling-policy=default")} +
             QString::fromLatin1(opening).split(QLatin1Char(' ')),
         {"disable-gpu", "force-device-scale-factor"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("KYROZAND_PLUGIN_WEB_SWITCHES"));
        environment.insert(QStringLiteral("KYROZAND_PLUGIN_WEB_SESSION"), QStringLiteral("1"));
        if (c.flags)
            environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                               QStringLiteral("--disable-gpu ") + QString::fromLatin1(*c.flags));
        else
            environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("qt.webenginecontext.debug=true"));
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    QStringList{QStringLiteral("--gtest_filter=PluginWebViewTest."
                                               "NoFrameOfAPageReachesAPeerPortOrLearnsACandidate")} +
                        c.arguments);
        ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(child));
        const QString log = QString::fromUtf8(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("[  PASSED  ] 1 test"))) << log.toStdString();

        const auto switches = startedSwitches(log);
        ASSERT_FALSE(switches.empty()) << log.toStdString();
        const auto value = [&](const char* name) {
            const auto it = switches.find(QString::fromLatin1(name));
            return it == switches.end() ? QStringLiteral("(absent)") : it->second;
        };
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:[0-9]+$"))
                        .match(value("proxy-server"))
                        .hasMatch())
            << value("proxy-server").toStdString();
        EXPECT_EQ(value("proxy-bypass-list"), QStringLiteral("<-loopback>"));
        EXPECT_EQ(value("force-webrtc-ip-handling-policy"), QStringLiteral("disable_non_proxied_udp"));
        EXPECT_TRUE(value("disable-features")
                        .split(QLatin1Char(','))
                        .contains(QStringLiteral("WebRtcHideLocalIpsWithMdns")))
            << value("disable-features").toStdString();
        EXPECT_FALSE(value("enable-features")
                         .split(QLatin1Char(','))
                         .contains(QStringLiteral("WebRtcHideLocalIpsWithMdns")))
            << value("enable-features").toStdString();
        for (const char* loosening :
             {"no-proxy-server", "proxy-auto-detect", "proxy-pac-url", "remote-debugging-port",
              "remote-debugging-address", "remote-debugging-pipe"})
            EXPECT_EQ(switches.count(QString::fromLatin1(loosening)), 0u) << loosening;
        for (const char* left : openingNames)
            EXPECT_EQ(switches.count(QString::fromLatin1(left)), 0u) << left;
        for (const char* taken : c.kept)
            EXPECT_EQ(switches.count(QString::fromLatin1(taken)), 1u) << taken;
        const QStringList said =
            log.split(QLatin1Char('\n')).filter(QStringLiteral("web pages start without these switches"));
        // Every case gives switches to leave out (the peer test's own among them): named once.
        EXPECT_EQ(said.size(), 1) << log.toStdString();
    }
}

// Where the engine may not start, nothing waits for it and each view says why: with
// the thread limit reached the relay's thread is refused and its making returns at
// once (the next one, the limit lifted, runs); with QTWEBENGINE_REMOTE_DEBUGGING set
// no engine starts, nothing listens on the debugging port, and a plugin's place shows
// the reason, as the log does once. In the switches' process, which starts no engine.
TEST(PluginWebSwitchesTest, ViewsSayWhyTheirEngineDoesNotStart) {
    if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_WEB_SWITCHES"))
        GTEST_SKIP() << "in the switches' process (ctest -R plugins.web-switches)";
    {
        kyrozand::testing::OwnThreadCap cap;
        if (cap.capped()) {
            web::FrameRelay refused;
            EXPECT_EQ(refused.port(), 0);
            EXPECT_EQ(refused.failure(), web::FrameRelay::Failure::thread);
        } else {
            std::printf("no pids cgroup can be made here: the refused thread is not tried\n");
        }
    }
    web::FrameRelay granted;
    EXPECT_NE(granted.port(), 0);
    EXPECT_EQ(granted.failure(), web::FrameRelay::Failure::none);

    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    qputenv("QTWEBENGINE_REMOTE_DEBUGGING", QByteArray("127.0.0.1:") + QByteArray::number(port));
    LogCapture log;
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NativePluginStore store(std::filesystem::path(folder.path().toStdString()) / "Plugins");
    PluginCustomViewHost::setInstalledModule(
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_plugin_web.so"));
    QWidget stage;
    stage.resize(480, 320);
    stage.show();
    zand::PluginPanel panel("main", "Page");
    panel.customView = zand::PluginCustomView("index.html", "r1", {}, {}, std::nullopt, std::nullopt);
    auto* place = PluginCustomViewHost::place(store, "com.example.page",
                                              std::filesystem::path(folder.path().toStdString()), panel,
                                              nullptr, &stage);
    place->resize(480, 320);
    place->show();
    EXPECT_EQ(place->surface(), nullptr);
    auto* reason = place->findChild<QLabel*>(QStringLiteral("pluginViewUnavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->text(),
              QStringLiteral("This plugin view does not open while QTWEBENGINE_REMOTE_DEBUGGING is "
                             "set: remote debugging would hand its page to every account on this "
                             "computer."));
    // The editor's module refuses alike.
    const QString editorModule =
        QStringLiteral(KYROZAND_BUILD_DIR "/lib/kyrozand/libkyrozand_automation_web.so");
    auto createEditor = reinterpret_cast<CreateAutomationWebSurface>(
        QLibrary(editorModule).resolve(automationWebSurfaceEntry));
    ASSERT_NE(createEditor, nullptr);
    QWidget editorWindow;
    EXPECT_EQ(createEditor(&editorWindow, AutomationWebHooks{}), nullptr);
    EXPECT_EQ(webEngineRefusal(editorModule), WebEngineRefusal::remoteDebugging);
    QTcpSocket debugger;
    debugger.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(debugger.waitForConnected(3000));
    const QStringList said = LogCapture::lines().filter(QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"));
    EXPECT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    delete place;
    qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
}

} // namespace
} // namespace kyrozand::test
