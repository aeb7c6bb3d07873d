// A plugin's custom view on the web engine: an off-the-record profile that serves
// nothing but the plugin's view folder and its images through "zand-view", a page
// that keeps to its entry page and declared frames and opens no windows, and the
// page bridge `kyro` carried over a web channel. Every decision is the plugin
// library's (PluginWebSurfaceRules, PluginViewPageBridge); this file carries them out.

#include <QAuthenticator>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <chrono>
#include <map>

#include "FrameRelay.h"
#include "Plugins/Views/PluginWebSurfaceModule.h"
#include "WebEngineStart.h"
#include "WebFocus.h"
#include "WebPaste.h"
#include "zand/PluginViewPageBridge.h"
#include "zand/PluginWebSurfaceRules.h"
#include "zand/ViewAssets.h"

namespace kyrozand {
namespace {

using Rules = zand::PluginWebSurfaceRules;

// The page bridge: `window.kyro` (state, onState, emit), `window.__kyroReceive` for
// the host's pushes, and `window.webkit.messageHandlers.kyroView.postMessage`, whose
// promise settles with the host's answer. Only ever put into the main frame.
constexpr const char* kBridge = R"JS(
(function () {
  "use strict";
  var refused = "The plugin did not accept this view event.";
  // Events posted before the host has the page ready (from the page's first script on)
  // wait here and go in the order they were posted once it is.
  var queue = [];
  var target = null;
  function deliver(item) {
    target.post(item.text, function (accepted) {
      if (accepted === true) item.resolve({ accepted: true }); else item.reject(new Error(refused));
    });
  }
  function ready() { return target !== null && target.ready === true; }
  function flush() { if (ready()) queue.splice(0).forEach(deliver); }
  function postMessage(body) {
    return new Promise(function (resolve, reject) {
      var text;
      try { text = JSON.stringify(body); } catch (e) { text = undefined; }
      if (typeof text !== "string") { reject(new Error(refused)); return; }
      queue.push({ text: text, resolve: resolve, reject: reject });
      flush();
    });
  }
  var handlers = Object.freeze({ kyroView: Object.freeze({ postMessage: postMessage }) });
  Object.defineProperty(window, "webkit", { value: Object.freeze({ messageHandlers: handlers }) });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.kyroPage;
    target.readyChanged.connect(flush);
    flush();
  });

  var state = Object.freeze({});
  var listeners = [];
  Object.defineProperty(window, "__kyroReceive", {
    value: function (next) {
      state = Object.freeze(next);
      listeners.slice().forEach(function (listener) {
        try { listener(state); } catch (e) {}
      });
    }
  });
  Object.defineProperty(window, "kyro", {
    value: Object.freeze({
      get state() { return state; },
      onState: function (callback) {
        if (listeners.indexOf(callback) < 0) listeners.push(callback);
        callback(state);
        return function () {
          var at = listeners.indexOf(callback);
          if (at >= 0) listeners.splice(at, 1);
        };
      },
      emit: function (name, values) {
        return window.webkit.messageHandlers.kyroView.postMessage(
          { name: name, values: values === undefined ? {} : values });
      }
    })
  });
})();
)JS";

QString channelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class Coordinator;

// Of the documents a view reaches, those on 127.0.0.1 are the plugin's own: only the
// view's entry page and the document of that very origin may ask for one, never an
// HTTPS document beside it, a frame it wrote or a page it was sent on to. The engine
// asks this, in this process, about the requests of the view's profile with the origin
// of the document that made it, and a request it lets go carries the view's mark. It
// does not see a request again after a redirect (nor a web socket): the relay judges
// those by the engine's own "Sec-Fetch-Site" and passes no other site's request
// without the mark, so nothing another site sent on, a form's body least of all,
// reaches the plugin's port.
class LoopbackGuard final : public QWebEngineUrlRequestInterceptor {
public:
    LoopbackGuard(const void* owner, QObject* parent)
        : QWebEngineUrlRequestInterceptor(parent), owner_(owner) {}

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.host() != QLatin1String("127.0.0.1") && url.host() != QLatin1String("localhost") &&
            !url.host().startsWith(QLatin1String("127.")) && url.host() != QLatin1String("::1"))
            return;
        const QUrl initiator = info.initiator();
        const bool entry =
            initiator.scheme() == QLatin1String("zand-view") && initiator.host() == QLatin1String("surface");
        const bool itself = url.scheme() == QLatin1String("http") && initiator.scheme() == url.scheme() &&
                            initiator.host() == url.host() && initiator.port() == url.port() &&
                            url.port() != -1;
        if (!entry && !itself) {
            info.block(true);
            return;
        }
        web::FrameRelay* relay = web::frameRelay();
        const QByteArray mark = relay ? relay->mark(owner_) : QByteArray();
        if (!mark.isEmpty())
            info.setHttpHeader(web::FrameRelay::markHeader, mark);
    }

private:
    const void* owner_;
};

class SurfacePage final : public QWebEnginePage {
public:
    SurfacePage(QWebEngineProfile* profile, Coordinator& coordinator)
        : QWebEnginePage(profile), coordinator_(coordinator) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
    // A page in a loop must not fill the program's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override {
        web::logConsoleMessage(QStringLiteral("plugin page"), QStringLiteral("plugin pages"), level, message,
                               lineNumber, sourceID);
    }

private:
    Coordinator& coordinator_;
};

// The page goes before the profile it was made with, as the engine requires.
class SurfaceView final : public QWebEngineView {
    Q_OBJECT
public:
    using QWebEngineView::QWebEngineView;
    ~SurfaceView() override { delete page(); }

    // The program's paste, read from the clipboard without waiting on its owner.
    Q_INVOKABLE void pasteText(const QString& text, const QPoint& at) { web::typeIntoPage(*this, text, at); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        web::showContextMenu(*this, event->globalPos());
    }
};

class Coordinator final : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    Coordinator(PluginWebSurfaceValue value, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), owner_(std::move(value)),
          imageWindow_(std::chrono::steady_clock::now()) {}

    ~Coordinator() override { closeFrames(); }

    void attach(QWebEnginePage* page) { page_ = page; }

    // --- loading and pushing ---------------------------------------------------------
    void load() {
        cancelResources();
        setLoaded(false);
        active_ = true;
        assets_ = {};
        try {
            owner_.definition.validate();
            (void)zand::PluginViewResources::file(owner_.definition.entry, owner_.root);
        } catch (const std::exception&) {
            closeFrames();
            showError();
            return;
        }
        openFrames();
        if (page_)
            page_->load(QUrl(QStringLiteral("zand-view://surface/") +
                             QString::fromStdString(owner_.definition.entry)));
    }

    void push() {
        if (!active_ || !loaded_ || !page_)
            return;
        if (const auto script = Rules::pushScript(owner_.definition.state))
            page_->runJavaScript(QString::fromStdString(*script), QWebEngineScript::MainWorld);
    }

    void update(PluginWebSurfaceValue value) {
        const Rules::Value before{owner_.root.string(), owner_.panelID, owner_.definition};
        owner_ = std::move(value);
        switch (
            Rules::change(before, Rules::Value{owner_.root.string(), owner_.panelID, owner_.definition})) {
        case Rules::Change::none:
            break;
        case Rules::Change::push:
            push();
            break;
        case Rules::Change::reload:
            load();
            break;
        }
    }

    void tearDown() {
        active_ = false;
        closeFrames();
        cancelResources();
        if (page_)
            page_->triggerAction(QWebEnginePage::Stop);
    }

    void finished(bool ok) {
        if (!page_)
            return;
        const QUrl url = page_->url();
        if (ok) {
            setLoaded(url.scheme() == QLatin1String("zand-view"));
            push();
            return;
        }
        // A navigation the page was refused leaves the entry page shown.
        if (loaded_ && url.scheme() == QLatin1String("zand-view"))
            return;
        if (showingError_ || url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data"))
            return;
        showError();
    }

    void showError() {
        setLoaded(false);
        if (!page_)
            return;
        showingError_ = true;
        errorAllowed_ = true;
        page_->setHtml(QString::fromUtf8(Rules::errorPage));
    }

    void processEnded() {
        showingError_ = false;
        showError();
    }

    bool allowsNavigation(const QUrl& url, bool mainFrame) {
        if (url.scheme() == QLatin1String("data") && mainFrame && errorAllowed_) {
            errorAllowed_ = false;
            return true;
        }
        if (mainFrame)
            showingError_ = false;
        Rules::Navigation navigation;
        navigation.url = url.toString(QUrl::FullyEncoded).toStdString();
        navigation.scheme = url.scheme().toStdString();
        navigation.host = url.host().toStdString();
        navigation.path = url.path(QUrl::FullyDecoded).toStdString();
        navigation.mainFrame = mainFrame;
        return Rules::allows(navigation, owner_.definition);
    }

    // --- the page bridge ---------------------------------------------------------------
    bool receiveMessage(const QString& body) {
        zand::PluginViewPageBridge::Page page;
        page.active = active_;
        page.loaded = loaded_;
        const QUrl url = page_ ? page_->url() : QUrl();
        page.fromEntryFrame =
            url.scheme() == QLatin1String("zand-view") && url.host() == QLatin1String("surface");
        const bool accepted =
            bridge_.receive(body.toStdString(), page, std::chrono::steady_clock::now(), owner_.panelID,
                            owner_.definition, [this](const zand::PluginViewEvent& event) {
                                if (!owner_.onEvent)
                                    throw std::runtime_error("no host");
                                owner_.onEvent(event);
                            });
        if (!accepted)
            logRefusal(QString::fromStdString(bridge_.lastRefusal()));
        return accepted;
    }

    // --- the scheme ----------------------------------------------------------------------
    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (!active_) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const QUrl url = job->requestUrl();
        Rules::Request request;
        request.scheme = url.scheme().toStdString();
        request.host = url.host().toStdString();
        request.path = url.path(QUrl::FullyDecoded).toStdString();
        if (!job->requestMethod().isEmpty())
            request.method = job->requestMethod().toStdString();
        request.hasUser = !url.userName().isEmpty();
        request.hasPassword = !url.password().isEmpty();
        request.hasPort = url.port() != -1;
        request.hasQuery = url.hasQuery();
        request.hasFragment = url.hasFragment();
        const auto route = Rules::route(request);
        if (route.kind == Rules::Kind::asset)
            serveAsset(job, route.path);
        else if (route.kind == Rules::Kind::image)
            startImage(job, route.path);
        else
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }

    [[nodiscard]] bool loaded() const { return loaded_; }

Q_SIGNALS:
    // The page's messages are taken (or no longer): the bridge holds them until then.
    void readyChanged();

private:
    void setLoaded(bool loaded) {
        if (loaded_ == loaded)
            return;
        loaded_ = loaded;
        Q_EMIT readyChanged();
    }

    // The engine's proxy lets this view, and no other, reach the origins of its
    // declared documents (the same origins its policy lets frames load) while it is
    // shown: a tunnel to each HTTPS host, requests to each of its ports on 127.0.0.1.
    void openFrames() {
        web::FrameRelay* relay = web::frameRelay();
        if (!relay)
            return;
        QStringList targets;
        for (const auto& frame : owner_.definition.frames.value_or(std::vector<zand::PluginViewFrame>{}))
            targets.append(web::FrameRelay::targetOf(QString::fromStdString(frame.origin())));
        relay->allow(this, targets);
    }

public:
    // What this view's engine answers the proxy's challenge with: its own key, which
    // no other view's engine holds (each view has a profile, and so a network, of its
    // own).
    void answerProxy(QAuthenticator* authenticator, const QString& proxyHost) {
        web::FrameRelay* relay = web::frameRelay();
        if (!relay || !active_ || proxyHost != QLatin1String("127.0.0.1"))
            return;
        const auto key = relay->key(this);
        authenticator->setUser(key.user);
        authenticator->setPassword(key.password);
    }

private:
    void closeFrames() {
        if (web::FrameRelay* relay = web::frameRelay())
            relay->forget(this);
    }

    // The page hears one sentence for every refusal; the log says which rule it broke,
    // within the one budget of all plugin pages' lines (their console's too), so a page
    // in a loop cannot fill it.
    void logRefusal(const QString& rule) {
        web::logConsoleMessage(
            QStringLiteral("plugin page"), QStringLiteral("plugin pages"),
            QWebEnginePage::WarningMessageLevel,
            QStringLiteral("view event refused (rule: %1): %2")
                .arg(rule.left(400), QString::fromLatin1(zand::PluginViewPageBridge::refused)),
            0, QStringLiteral("panel ") + QString::fromStdString(owner_.panelID).left(80));
    }

    void serveAsset(QWebEngineUrlRequestJob* job, const std::string& path) {
        if (!assets_.admit()) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        zand::PluginViewResources::Asset asset;
        try {
            asset = zand::PluginViewResources::read(path, owner_.root);
        } catch (const std::exception&) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        if (!assets_.take(asset.data.size())) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        std::string extension = asset.file.extension().string();
        if (!extension.empty())
            extension.erase(0, 1);
        std::string body = std::move(asset.data);
        std::string lower = extension;
        for (auto& c : lower)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        // Replies carry no headers here: the policy goes into the page itself.
        if (lower == "html")
            body = Rules::withPolicy(body, Rules::contentSecurityPolicy(owner_.definition));
        reply(job, QByteArray::fromStdString(Rules::contentType(extension)), QByteArray::fromStdString(body));
    }

    static void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& body) {
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        buffer->open(QIODevice::ReadOnly);
        job->reply(type, buffer);
    }

    struct Fetch {
        QWebEngineUrlRequestJob* job = nullptr;
        zand::PluginViewResourceRequest request;
        bool asking = false;
    };

    void startImage(QWebEngineUrlRequestJob* job, const std::string& path) {
        zand::PluginViewResourceRequest request(zand::Uuid::random(), owner_.panelID,
                                                owner_.definition.revision, path);
        try {
            owner_.definition.validate(request);
        } catch (const std::exception&) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        if (!owner_.onResource || !imageWindow_.admit(std::chrono::steady_clock::now(), fetches_.size())) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const auto key = ++nextKey_;
        fetches_[key] = Fetch{job, request, false};
        // The job's end is the engine's word that nobody waits for the answer.
        connect(job, &QObject::destroyed, this, [this, key] { stop(key); });
        QPointer<Coordinator> self(this);
        if (slots_.acquire(key, [self, key] {
                if (self)
                    self->ask(key);
            }))
            ask(key);
    }

    void ask(std::uint64_t key) {
        const auto it = fetches_.find(key);
        if (it == fetches_.end()) {
            slots_.release();
            return;
        }
        it->second.asking = true;
        const auto request = it->second.request;
        QPointer<Coordinator> self(this);
        owner_.onResource(request, [self, key, request](zand::PluginViewResourceBroker::Outcome outcome) {
            if (self)
                self->answered(key, request, std::move(outcome));
        });
    }

    void answered(std::uint64_t key, const zand::PluginViewResourceRequest& request,
                  zand::PluginViewResourceBroker::Outcome outcome) {
        const auto it = fetches_.find(key);
        if (!active_ || it == fetches_.end()) {
            slots_.release();
            return;
        }
        QWebEngineUrlRequestJob* job = it->second.job;
        bool ok = outcome.result.has_value();
        if (ok) {
            try {
                owner_.definition.validate(request);
                outcome.result->validate();
                ok = outcome.result->id == request.id && outcome.result->data && outcome.result->mime &&
                     imageWindow_.take(outcome.result->data->data.size());
            } catch (const std::exception&) {
                ok = false;
            }
        }
        fetches_.erase(it);
        QObject::disconnect(job, &QObject::destroyed, this, nullptr);
        if (ok)
            reply(job, QByteArray::fromStdString(*outcome.result->mime),
                  QByteArray::fromStdString(outcome.result->data->data));
        else
            job->fail(QWebEngineUrlRequestJob::RequestFailed);
        slots_.release();
    }

    // A stopped job: forget it first, so whatever its fetch does next never answers it.
    void stop(std::uint64_t key) {
        const auto it = fetches_.find(key);
        if (it == fetches_.end())
            return;
        const Fetch fetch = it->second;
        fetches_.erase(it);
        if (!fetch.asking)
            slots_.withdraw(key);
        else if (owner_.abandonResource)
            owner_.abandonResource(fetch.request.id);
    }

    void cancelResources() {
        auto fetches = std::move(fetches_);
        fetches_.clear();
        for (auto& [key, fetch] : fetches) {
            QObject::disconnect(fetch.job, &QObject::destroyed, this, nullptr);
            if (!fetch.asking)
                slots_.withdraw(key);
            else if (owner_.abandonResource)
                owner_.abandonResource(fetch.request.id);
        }
    }

    PluginWebSurfaceValue owner_;
    QPointer<QWebEnginePage> page_;
    bool active_ = true;
    bool loaded_ = false;
    bool showingError_ = false;
    bool errorAllowed_ = false;
    Rules::AssetBudget assets_;
    Rules::ImageWindow imageWindow_;
    zand::PluginViewPageBridge bridge_;
    zand::PluginViewResourceSlots slots_;
    std::map<std::uint64_t, Fetch> fetches_;
    std::uint64_t nextKey_ = 0;
};

bool SurfacePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    return coordinator_.allowsNavigation(url, isMainFrame);
}

class PageEndpoint final : public QObject {
    Q_OBJECT
    // Whether the host takes the page's messages now; the bridge waits for it.
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
public:
    PageEndpoint(Coordinator& coordinator, QObject* parent) : QObject(parent), coordinator_(coordinator) {
        connect(&coordinator, &Coordinator::readyChanged, this, &PageEndpoint::readyChanged);
    }

    [[nodiscard]] bool ready() const { return coordinator_.loaded(); }

Q_SIGNALS:
    void readyChanged();

public Q_SLOTS:
    bool post(const QString& body) { return coordinator_.receiveMessage(body); }

private:
    Coordinator& coordinator_;
};

class WebSurface final : public PluginWebSurface {
public:
    WebSurface(QWidget* parent, PluginWebSurfaceValue value) {
        view_ = new SurfaceView(parent);
        // No storage name: off the record, nothing outlives the view.
        auto* profile = new QWebEngineProfile(view_);
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                         [](QWebEngineDownloadRequest* download) { download->cancel(); });
        coordinator_ = new Coordinator(std::move(value), profile);
        profile->installUrlSchemeHandler(QByteArrayLiteral("zand-view"), coordinator_);
        profile->setUrlRequestInterceptor(new LoopbackGuard(coordinator_.data(), profile));

        page_ = new SurfacePage(profile, *coordinator_);
        page_->setBackgroundColor(Qt::transparent);
        auto* settings = page_->settings();
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                         [page = page_.data()](const QUrl& origin, QWebEnginePage::Feature feature) {
                             page->setFeaturePermission(origin, feature,
                                                        QWebEnginePage::PermissionDeniedByUser);
                         });
        QObject::connect(
            page_, &QWebEnginePage::proxyAuthenticationRequired, coordinator_,
            [c = coordinator_.data()](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                c->answerProxy(authenticator, proxyHost);
            });
        QObject::connect(page_, &QWebEnginePage::fullScreenRequested, page_,
                         [](QWebEngineFullScreenRequest request) { request.reject(); });
        QObject::connect(page_, &QWebEnginePage::loadFinished, coordinator_,
                         [c = coordinator_.data()](bool ok) { c->finished(ok); });
        QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, coordinator_,
                         [c = coordinator_.data()] { c->processEnded(); });

        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("kyro"));
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        bridge.setWorldId(QWebEngineScript::MainWorld);
        bridge.setRunsOnSubFrames(false);
        bridge.setSourceCode(channelScript() + QString::fromUtf8(kBridge));
        page_->scripts().insert(bridge);

        auto* channel = new QWebChannel(page_);
        channel->registerObject(QStringLiteral("kyroPage"), new PageEndpoint(*coordinator_, channel));
        page_->setWebChannel(channel, QWebEngineScript::MainWorld);
        view_->setPage(page_);
        view_->setAttribute(Qt::WA_TranslucentBackground);
        web::describeFocus(*view_);
        coordinator_->attach(page_);
        coordinator_->load();
    }

    QWidget* widget() const override { return view_; }
    void update(PluginWebSurfaceValue value) override {
        if (coordinator_)
            coordinator_->update(std::move(value));
    }
    void tearDown() override {
        if (!coordinator_)
            return;
        coordinator_->tearDown();
        if (page_)
            page_->setWebChannel(nullptr);
    }
    bool loaded() const override { return coordinator_ && coordinator_->loaded(); }
    void evaluate(const QString& script, std::function<void(const QString&)> done) override {
        if (!page_)
            return;
        web::evaluateToJson(*page_, script, std::move(done));
    }

private:
    QPointer<SurfaceView> view_;
    QPointer<SurfacePage> page_;
    QPointer<Coordinator> coordinator_;
};

} // namespace
} // namespace kyrozand

// The address a declared HTTPS document's host is reached at, in place of what its name
// resolves to, as a hosts file entry would give it; false before the engine started.
extern "C" Q_DECL_EXPORT bool kyrozand_pin_plugin_web_host(const char* host, const char* address,
                                                           unsigned short port) {
    kyrozand::web::FrameRelay* relay = kyrozand::web::frameRelay();
    if (!relay)
        return false;
    relay->pin(QString::fromUtf8(host) + QStringLiteral(":443"), QHostAddress(QString::fromUtf8(address)),
               port);
    return true;
}

// Why the engine did not start for the last view asked for (WebEngineStart.h).
extern "C" Q_DECL_EXPORT int kyrozand_web_engine_refusal() {
    return int(kyrozand::web::engineRefusal());
}

extern "C" Q_DECL_EXPORT kyrozand::PluginWebSurface*
kyrozand_create_plugin_web_surface(QWidget* parent, kyrozand::PluginWebSurfaceValue value) {
    if (!kyrozand::web::prepareEngine())
        return nullptr;
    return new kyrozand::WebSurface(parent, std::move(value));
}

#include "PluginWebView.moc"
