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
#include <QImage>
#include <QLibrary>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "DisplayShelfController.h"
#include "FrameRelay.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Plugins/Views/PluginWebSurfaceModule.h"
#include "ShelfController.h"
#include "ShelfPanel.h"
#include "Shell/ShellTestSupport.h"
#include "Support/LogCapture.h"
#include "Support/PeerConnectionProbe.h"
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

class PluginWebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_PLUGIN_WEB_SESSION"))
            GTEST_SKIP() << "needs the web engine's own session (ctest -R plugins.web)";
        // The engine starts with the first view, once per process: the user's switches
        // it reads then ask for the network to be open.
        static const bool loosened = [] {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                                      " \"--no-proxy-server\" -proxy-server=direct:// "
                                                      "--force-webrtc-ip-handling-policy=default");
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

    // A web engine's first page can take long on a loaded machine.
    static bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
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

// The proxy itself over real loopback sockets: a tunnel only to a declared target, which
// carries bytes both ways and ends when no view declares the target any more; every
// other request an HTTP error and the connection closed, the origin never reached.
TEST_F(PluginWebViewTest, TheFrameRelayTunnelsOnlyToDeclaredTargets) {
    web::FrameRelay::Limits limits;
    limits.headerBytes = 1024;
    limits.requestTime = std::chrono::milliseconds(1500);
    limits.connections = 4;
    web::FrameRelay relay(limits);
    ASSERT_NE(relay.port(), 0);
    LoopbackOrigin origin(true);
    int view = 0;
    relay.allow(&view, {web::FrameRelay::targetOf(QStringLiteral("https://frames.example.com"))});
    relay.pin(QStringLiteral("frames.example.com:443"), QHostAddress::LocalHost, origin.server.serverPort());

    // Connects, sends `request` and collects the answer until the relay closes.
    struct Client {
        QTcpSocket socket;
        QByteArray answer;
        bool closed = false;
        Client(quint16 port, const QByteArray& request) {
            QObject::connect(&socket, &QTcpSocket::readyRead, &socket,
                             [this] { answer += socket.readAll(); });
            QObject::connect(&socket, &QTcpSocket::disconnected, &socket, [this] { closed = true; });
            socket.connectToHost(QHostAddress::LocalHost, port);
            socket.write(request);
        }
    };

    struct Refusal {
        const char* what;
        QByteArray request;
        const char* status;
    };
    const QByteArray pad(2000, 'a');
    const std::vector<Refusal> refusals = {
        {"undeclared host", "CONNECT other.example.com:443 HTTP/1.1\r\nHost: other.example.com:443\r\n\r\n",
         "HTTP/1.1 403 "},
        {"declared host, other port", "CONNECT frames.example.com:8443 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
        {"a relay on loopback", "CONNECT 127.0.0.1:3478 HTTP/1.1\r\n\r\n", "HTTP/1.1 403 "},
        {"plain GET", "GET http://frames.example.com/ HTTP/1.1\r\nHost: frames.example.com\r\n\r\n",
         "HTTP/1.1 405 "},
        {"lower-case method", "connect frames.example.com:443 HTTP/1.1\r\n\r\n", "HTTP/1.1 400 "},
        {"garbage", QByteArray("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x00\r\n\r\n", 14), "HTTP/1.1 400 "},
        {"oversized header", "CONNECT frames.example.com:443 HTTP/1.1\r\nX-Pad: " + pad + "\r\n\r\n",
         "HTTP/1.1 431 "},
        {"headers never end", "CONNECT frames.example.com:443 HTTP/1.1\r\nHost: x\r\n", "HTTP/1.1 408 "},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.what);
        Client client(relay.port(), refusal.request);
        EXPECT_TRUE(waitFor([&] { return client.closed; }, 10000));
        EXPECT_TRUE(client.answer.startsWith(refusal.status)) << client.answer.toStdString();
    }
    EXPECT_TRUE(origin.received.isEmpty());

    // The declared target: a tunnel that carries bytes both ways.
    Client tunnel(relay.port(),
                  "CONNECT frames.example.com:443 HTTP/1.1\r\nHost: frames.example.com:443\r\n\r\n");
    ASSERT_TRUE(waitFor([&] { return tunnel.answer.contains("\r\n\r\n"); }, 10000));
    EXPECT_TRUE(tunnel.answer.startsWith("HTTP/1.1 200 ")) << tunnel.answer.toStdString();
    tunnel.answer.clear();
    tunnel.socket.write("\x16\x03hello");
    EXPECT_TRUE(waitFor([&] { return tunnel.answer == "\x16\x03hello"; }, 10000))
        << tunnel.answer.toStdString();
    ASSERT_EQ(origin.received.size(), 1);
    EXPECT_EQ(origin.received[0], "\x16\x03hello");

    // No view declares it any more: the tunnel ends and a new one is refused.
    relay.forget(&view);
    EXPECT_TRUE(waitFor([&] { return tunnel.closed; }, 10000));
    Client after(relay.port(), "CONNECT frames.example.com:443 HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(waitFor([&] { return after.closed; }, 10000));
    EXPECT_TRUE(after.answer.startsWith("HTTP/1.1 403 ")) << after.answer.toStdString();
    EXPECT_EQ(origin.received.size(), 1);

    // More connections than the cap: the one past it is refused at once.
    {
        Client first(relay.port(), "CONNECT frames");
        Client second(relay.port(), "CONNECT frames");
        Client third(relay.port(), "CONNECT frames");
        Client fourth(relay.port(), "CONNECT frames");
        Client over(relay.port(), "CONNECT frames.example.com:443 HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(waitFor([&] { return over.closed; }, 10000));
        EXPECT_TRUE(over.answer.startsWith("HTTP/1.1 503 ")) << over.answer.toStdString();
    }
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
        return waitFor(
            [&] {
                const QString now = states();
                return now.contains(QLatin1String("_NET_WM_STATE_ABOVE")) == above &&
                       now.contains(QLatin1String("_NET_WM_STATE_SKIP_TASKBAR")) &&
                       now.contains(QLatin1String("_NET_WM_STATE_SKIP_PAGER"));
            },
            5000);
    };
    // Open, it is out of the task bar and pager but not kept above other windows.
    EXPECT_TRUE(panelStates(false)) << states().toStdString();

    // The pointer leaving still collapses it.
    QScreen* screen = panel.screen();
    QCursor::setPos(screen, screen->geometry().center().x(), screen->geometry().bottom() - 5);
    ASSERT_TRUE(waitFor([&] { return scheduler.pending() == 1; }, 5000));
    scheduler.advance(DisplayShelfController::collapseCheckInterval);
    EXPECT_FALSE(panel.isExpanded());
    EXPECT_TRUE(panelStates(true)) << states().toStdString(); // closed: above again

    surface->tearDown();
    surface = nullptr; // the panel's root view owns its widget
    shelves.stop();
}

} // namespace
} // namespace kyrozand::test
