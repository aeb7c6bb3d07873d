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
// The engine of Qt 6.4 has no switch that turns WebRTC off (it knows no
// "--disable-webrtc"); this one is the strongest it honours: a peer connection gets no
// UDP, no STUN, no UDP relay and no local addresses. A TURN relay over TCP stays open
// to it, so the interfaces themselves must go from every frame (below).
constexpr const char* kNoPeerTraffic = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";

// Runs first in every frame the engine injects it into, and guards from there every
// same-origin frame and window the page can reach before the engine's own injection
// reaches them: a frame's first empty document ("about:blank", the start of a
// "srcdoc" frame, a frame written with document.write) is there to the page's
// scripts at once. The WebRTC interfaces and the media devices go from each, so a
// page can neither make a peer connection nor list or open a camera or microphone.
// Frames are guarded before any call that inserts nodes returns (and on mutation events,
// which also come before), before the next parser-inserted script (the parser runs
// microtasks first), when a frame's window or document is asked for, and when a window
// is opened. Only intrinsics taken before
// any page script ran are used, so a page cannot bend the guard.
constexpr const char* kWithoutPeers = R"JS(
(function () {
  "use strict";
  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var describe = Object.getOwnPropertyDescriptor;
  var ownNames = Object.getOwnPropertyNames;
  var mark = Symbol("withoutPeers");
  var viewOf = describe(Document.prototype, "defaultView").get;
  // Calls and setters that can put a frame into a document, and getters that hand
  // out a frame's window or document: each sweeps the frame tree before it returns.
  var reach = [
    ["Node", ["appendChild", "insertBefore", "replaceChild"]],
    ["Element", ["append", "prepend", "before", "after", "replaceWith", "replaceChildren",
                 "insertAdjacentElement", "insertAdjacentHTML", "innerHTML", "outerHTML"]],
    ["CharacterData", ["before", "after", "replaceWith"]],
    ["DocumentType", ["before", "after", "replaceWith"]],
    ["Document", ["append", "prepend", "replaceChildren", "write", "writeln", "open", "execCommand", "body"]],
    ["DocumentFragment", ["append", "prepend", "replaceChildren"]],
    ["ShadowRoot", ["innerHTML"]],
    ["Range", ["insertNode", "surroundContents"]],
    ["HTMLIFrameElement", ["contentWindow", "contentDocument", "getSVGDocument"]],
    ["HTMLFrameElement", ["contentWindow", "contentDocument"]],
    ["HTMLObjectElement", ["contentWindow", "contentDocument", "getSVGDocument"]],
    ["HTMLEmbedElement", ["getSVGDocument"]]
  ];
  function startsWith(text, prefix) {
    if (text.length < prefix.length) return false;
    for (var i = 0; i < prefix.length; i++)
      if (text[i] !== prefix[i]) return false;
    return true;
  }
  function remove(owner, name) {
    try { delete owner[name]; } catch (e) {}
  }
  // Every window of the tree below `w`, guarded where it is of the same origin.
  function sweep(w) {
    var count = 0;
    try { count = w.length; } catch (e) { return; }
    for (var i = 0; i < count; i++) {
      var child;
      try { child = w[i]; } catch (e) { continue; }
      try { void child.document; guard(child); } catch (e) {}
      sweep(child);
    }
  }
  // A frame's window or document about to be handed to the page: its window is guarded
  // first (a frame in a shadow tree is not among its parent's frames).
  function reveal(value, name) {
    if (value === null || typeof value !== "object") return;
    var w = value;
    if (name !== "contentWindow")
      try { w = apply(viewOf, value, []); } catch (e) { return; }
    if (w) { try { void w.document; guard(w); } catch (e) {} sweep(w); }
  }
  function sweeping(owner, name, top) {
    var d = describe(owner, name);
    if (!d || !d.configurable) return;
    if (typeof d.value === "function") {
      var call = d.value;
      d.value = function () {
        var result;
        try { return (result = apply(call, this, arguments)); } finally { sweep(top()); if (name === "getSVGDocument") reveal(result, name); }
      };
    } else {
      var get = d.get, set = d.set;
      if (get)
        d.get = function () {
          var result;
          try { return (result = apply(get, this, [])); } finally { sweep(top()); reveal(result, name); }
        };
      if (set) d.set = function (value) { try { apply(set, this, [value]); } finally { sweep(top()); } };
    }
    defineProperty(owner, name, d);
  }
  function guard(w) {
    try {
      if (w[mark]) return;
      defineProperty(w, mark, { value: true });
    } catch (e) {
      return;
    }
    var names = ownNames(w);
    for (var i = 0; i < names.length; i++) {
      var name = names[i];
      if (startsWith(name, "RTC") || startsWith(name, "webkitRTC") || name === "MediaDevices")
        remove(w, name);
    }
    var navigatorPrototype = w.Navigator && w.Navigator.prototype;
    if (navigatorPrototype) {
      remove(navigatorPrototype, "mediaDevices");
      remove(navigatorPrototype, "getUserMedia");
      remove(navigatorPrototype, "webkitGetUserMedia");
    }
    var top = function () { return w.top; };
    for (var r = 0; r < reach.length; r++) {
      var type = w[reach[r][0]];
      if (!type || !type.prototype) continue;
      for (var k = 0; k < reach[r][1].length; k++)
        try { sweeping(type.prototype, reach[r][1][k], top); } catch (e) {}
    }
    var open = w.open;
    if (typeof open === "function")
      defineProperty(w, "open", {
        configurable: true, writable: true,
        value: function () {
          var opened = apply(open, this, arguments);
          if (opened) { try { guard(opened); } catch (e) {} sweep(opened); }
          return opened;
        }
      });
    var again = function () { sweep(top()); };
    // Insertions the calls above do not see; the observer runs before the parser's
    // next script.
    try { w.addEventListener("DOMNodeInserted", again, true); } catch (e) {}
    try { new w.MutationObserver(again).observe(w.document, { childList: true, subtree: true }); } catch (e) {}
    sweep(w);
  }
  guard(window);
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
