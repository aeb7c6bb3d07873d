#include "WebEngineStart.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtDebug>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlScheme>

#include <algorithm>
#include <chrono>
#include <map>

#include "zand/LogBudget.h"

QT_BEGIN_NAMESPACE
// Qt's own hook for a share context made after the application object, as the web
// engine's own start-up does it.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
QT_END_NAMESPACE

namespace kyrozand::web {

namespace {

constexpr const char* kChromiumFlags = "QTWEBENGINE_CHROMIUM_FLAGS";
// Without a proxy this leaves a peer connection no UDP, no STUN and no UDP relay, in
// every frame and renderer, whatever a page's scripts manage to reach.
constexpr const char* kNoPeerTraffic = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

// Runs first in every frame: the WebRTC interfaces and the media devices go, so a page
// can neither make a peer connection nor list or open a camera or microphone.
constexpr const char* kWithoutPeers = R"JS(
(function () {
  "use strict";
  function remove(owner, name) {
    try { delete owner[name]; } catch (e) {}
  }
  Object.getOwnPropertyNames(window).forEach(function (name) {
    if (/^(webkit)?RTC/.test(name) || name === "MediaDevices")
      remove(window, name);
  });
  ["mediaDevices", "getUserMedia", "webkitGetUserMedia"].forEach(function (name) {
    remove(Navigator.prototype, name);
  });
})();
)JS";

// The engine reads its switches once, when the first profile is made, and only from
// this variable or the program's own arguments. The variable is put back at once, so
// no program started later inherits it.
void startEngineWithoutPeerTraffic() {
    static bool started = false;
    if (started)
        return;
    started = true;
    const bool had = qEnvironmentVariableIsSet(kChromiumFlags);
    const QByteArray before = qgetenv(kChromiumFlags);
    qputenv(kChromiumFlags, before.isEmpty() ? QByteArray(kNoPeerTraffic) : before + ' ' + kNoPeerTraffic);
    delete new QWebEngineProfile();
    if (had)
        qputenv(kChromiumFlags, before);
    else
        qunsetenv(kChromiumFlags);
}

// One budget per kind of page, and the timer that writes its count when a minute
// with lines left out is over and no line came since.
struct ConsoleBudget {
    zand::LogBudget budget;
    QTimer* timer = nullptr;
};

void writeLeftOut(std::uint64_t count, const QString& kindPlural) {
    if (count > 0)
        qWarning().noquote() << QStringLiteral("KyroZand: %1 more lines from %2 were left out of the log in the "
                                               "last minute.")
                                    .arg(QString::number(count), kindPlural);
}

// The timer goes off when the open minute with lines left out is over.
void scheduleCount(ConsoleBudget& entry, zand::LogBudget::Clock::time_point now) {
    const auto due = entry.budget.due();
    if (!due)
        return;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now);
    entry.timer->start(std::max(wait, std::chrono::milliseconds(0)) + std::chrono::milliseconds(1));
}

QString oneLine(QString text, int limit) {
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar(0x2028) || c == QChar(0x2029) ||
            c == QChar(0x85) || c == QLatin1Char('\v') || c == QLatin1Char('\f'))
            c = QLatin1Char(' ');
    if (text.size() > limit)
        text = text.left(limit) + QChar(0x2026);
    return text;
}

} // namespace

void logConsoleMessage(const QString& kind, const QString& kindPlural,
                       QWebEnginePage::JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                       const QString& sourceID) {
    if (level == QWebEnginePage::InfoMessageLevel)
        return;
    static std::map<QString, ConsoleBudget> budgets;
    ConsoleBudget& entry = budgets[kind];
    const auto now = zand::LogBudget::Clock::now();
    const auto take = entry.budget.take(now);
    writeLeftOut(take.leftOut, kindPlural);
    if (take.write) {
        // One pass over the pattern: the page's text is never read for placeholders.
        qWarning().noquote() << QStringLiteral("KyroZand: %1 %2:%3: %4")
                                    .arg(kind, oneLine(sourceID, 200), QString::number(lineNumber),
                                         oneLine(message, 1000));
        return;
    }
    if (entry.timer == nullptr) {
        entry.timer = new QTimer(QCoreApplication::instance());
        entry.timer->setSingleShot(true);
        QObject::connect(entry.timer, &QTimer::timeout, entry.timer, [&entry, kindPlural] {
            const auto at = zand::LogBudget::Clock::now();
            writeLeftOut(entry.budget.expire(at), kindPlural);
            scheduleCount(entry, at);
        });
    }
    if (!entry.timer->isActive())
        scheduleCount(entry, now);
}

void withoutPeerConnections(QWebEngineProfile& profile) {
    QWebEngineScript script;
    script.setName(QStringLiteral("withoutPeers"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(QString::fromUtf8(kWithoutPeers));
    profile.scripts()->insert(script);
}

void prepareEngine() {
    // Several modules may call this; the scheme is registered by the first.
    if (QWebEngineUrlScheme::schemeByName(QByteArrayLiteral("zand-view")).name().isEmpty()) {
        QWebEngineUrlScheme scheme(QByteArrayLiteral("zand-view"));
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
    // The engine's views are Qt Quick items inside widgets. Composed through OpenGL
    // into the panel (a translucent, masked tool window re-created for it) they stay
    // blank; drawn by Qt Quick's software renderer they show. The program has no other
    // Qt Quick content, so only web views take this path.
    if (QQuickWindow::graphicsApi() != QSGRendererInterface::Software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (QOpenGLContext::globalShareContext() == nullptr) {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto* context = new QOpenGLContext(QCoreApplication::instance());
        if (context->create())
            qt_gl_set_global_share_context(context);
        else
            delete context;
    }
    startEngineWithoutPeerTraffic();
}

void evaluateToJson(QWebEnginePage& page, const QString& script, std::function<void(const QString&)> done) {
    page.runJavaScript(QStringLiteral("JSON.stringify((function(){ return (") + script + QStringLiteral("); })())"),
                       QWebEngineScript::MainWorld,
                       [done = std::move(done)](const QVariant& result) { done(result.toString()); });
}

} // namespace kyrozand::web
