// The workflow editor's web view: an off-the-record profile that loads nothing but the
// editor's own files, a page that keeps to the editor page and opens no windows, and
// the page-facing message handler "zandWorkflow" carried over a web channel.

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "Features/Automations/AutomationWebSurface.h"
#include "WebEngineStart.h"
#include "WebFocus.h"
#include "WebPaste.h"

namespace kyrozand {
namespace {

// Defines `window.webkit.messageHandlers.zandWorkflow.postMessage(body)` in the main
// frame; bodies wait until the channel is up and travel as JSON text.
constexpr const char* kShim = R"JS(
(function () {
  "use strict";
  var queue = [];
  var target = null;
  function post(body) {
    var text;
    try { text = JSON.stringify(body); } catch (e) { return; }
    if (typeof text !== "string") return;
    if (target) target.post(text); else queue.push(text);
  }
  var handler = Object.freeze({ postMessage: post });
  var handlers = Object.freeze({ zandWorkflow: handler });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: handlers }) });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.zandPage;
    queue.splice(0).forEach(function (text) { target.post(text); });
  });
})();
)JS";

class ResourceGate final : public QWebEngineUrlRequestInterceptor {
public:
    ResourceGate(std::function<bool(const QUrl&)> allows, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), allows_(std::move(allows)) {}
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        if (!allows_ || !allows_(info.requestUrl()))
            info.block(true);
    }

private:
    std::function<bool(const QUrl&)> allows_;
};

class EditorPage final : public QWebEnginePage {
public:
    EditorPage(QWebEngineProfile* profile, std::function<bool(const QUrl&)> allows, QObject* parent)
        : QWebEnginePage(profile, parent), allows_(std::move(allows)) {
        // "about:blank" is committed inside the renderer without asking the page first;
        // the editor page is brought back instead.
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            if (!url.isEmpty() && !(allows_ && allows_(url)) && home_.isValid())
                QMetaObject::invokeMethod(
                    this, [this] { load(home_); }, Qt::QueuedConnection);
        });
    }

    void setHome(const QUrl& home) { home_ = home; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        return allows_ && allows_(url);
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    std::function<bool(const QUrl&)> allows_;
    QUrl home_;
};

// The page goes before the profile it was made with, as the engine requires.
class EditorView final : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;
    ~EditorView() override { delete page(); }

    // The program's paste, read from the clipboard without waiting on its owner.
    Q_INVOKABLE void pasteText(const QString& text, const QPoint& at) { web::typeIntoPage(*this, text, at); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        web::showContextMenu(*this, event->globalPos());
    }
};

class PageEndpoint final : public QObject {
    Q_OBJECT
public:
    PageEndpoint(QWebEnginePage* page, AutomationWebHooks::Received received)
        : QObject(page), page_(page), received_(std::move(received)) {}

public Q_SLOTS:
    // The channel names no frame: the message is taken as the main frame's, and the
    // shim is only ever put into the main frame.
    void post(const QString& body) {
        if (received_ && page_)
            received_(body.toStdString(), page_->url(), true);
    }

private:
    QPointer<QWebEnginePage> page_;
    AutomationWebHooks::Received received_;
};

QString channelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The page's own title.
QString editorName() {
    return QStringLiteral("Workflow editor");
}

class WebSurface final : public AutomationWebSurface {
public:
    WebSurface(QWidget* parent, AutomationWebHooks hooks) {
        view_ = new EditorView(parent);
        // No storage name: nothing the page stores outlives the view.
        auto* profile = new QWebEngineProfile(view_);
        profile->setUrlRequestInterceptor(new ResourceGate(hooks.allowsResource, profile));
        page_ = new EditorPage(profile, hooks.allowsNavigation, nullptr);
        page_->setBackgroundColor(Qt::transparent);

        QWebEngineScript shim;
        shim.setName(QStringLiteral("zandWorkflow"));
        shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
        shim.setWorldId(QWebEngineScript::MainWorld);
        shim.setRunsOnSubFrames(false);
        shim.setSourceCode(channelScript() + QString::fromUtf8(kShim));
        page_->scripts().insert(shim);

        auto* channel = new QWebChannel(page_);
        channel->registerObject(QStringLiteral("zandPage"),
                                new PageEndpoint(page_, std::move(hooks.received)));
        page_->setWebChannel(channel, QWebEngineScript::MainWorld);
        if (hooks.pageEnded)
            QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, page_,
                             [ended = std::move(hooks.pageEnded)] { ended(); });
        view_->setPage(page_);
        view_->setAttribute(Qt::WA_TranslucentBackground);
        // Named as the page is; the engine's own widget inside it, which takes the keyboard
        // for the page and is told of as it does, is named as the view (WebFocus.h).
        view_->setAccessibleName(editorName());
        web::describeFocus(*view_);
    }

    QWidget* widget() const override { return view_; }
    void load(const QUrl& page) override {
        if (page_) {
            page_->setHome(page);
            page_->load(page);
        }
    }
    void evaluate(const QString& script) override {
        if (page_)
            page_->runJavaScript(script, QWebEngineScript::MainWorld);
    }

    void evaluate(const QString& script, std::function<void(const QString&)> done) override {
        if (!page_)
            return;
        web::evaluateToJson(*page_, script, std::move(done));
    }

private:
    QPointer<EditorView> view_;
    QPointer<EditorPage> page_;
};

} // namespace
} // namespace kyrozand

// Why the engine did not start for the last view asked for (WebEngineStart.h).
extern "C" Q_DECL_EXPORT int kyrozand_web_engine_refusal() {
    return int(kyrozand::web::engineRefusal());
}

extern "C" Q_DECL_EXPORT kyrozand::AutomationWebSurface*
kyrozand_create_automation_web_surface(QWidget* parent, kyrozand::AutomationWebHooks hooks) {
    if (!kyrozand::web::prepareEngine())
        return nullptr;
    return new kyrozand::WebSurface(parent, std::move(hooks));
}

#include "AutomationWebPage.moc"
