/*
 * Puts a plugin's web view into the stage. install() fills two shared stage hooks, and the
 * custom-view hook calls place(), which keeps or makes a host widget and gives it the panel's
 * definition. A host starts empty: its first show checks the engine, loads the module and adds
 * either the surface's widget or a label with the reason there is none. Later definitions go to
 * the surface through update(). The callbacks made by value() hold the store by a guarded pointer,
 * so they notice when it has ended.
 */
#include "Plugins/Views/PluginCustomViewHost.h"

#include <QDir>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QVBoxLayout>
#include <QtDebug>

#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginStageHooks.h"
#include "Plugins/Views/WebEngineRefusal.h"
#include "Support/AppPaths.h"
#include "Support/WebEngineAvailability.h"

namespace kyrozand {

namespace {

// An empty text means no override, so setting an empty module brings back the default path.
QString& moduleOverride() {
    static QString module;
    return module;
}

// The static is filled once per run and a null entry is remembered too: a failed load is not tried
// again, and setInstalledModule() no longer changes the entry after the first call.
CreatePluginWebSurface loadModule() {
    // Kept loaded for the rest of the run: the engine cannot be unloaded.
    static CreatePluginWebSurface create = [] {
        // resolve() loads the library by itself, and QLibrary's destructor does not unload it, so
        // the entry outlives this local.
        QLibrary library(PluginCustomViewHost::installedModule());
        auto entry = reinterpret_cast<CreatePluginWebSurface>(library.resolve(pluginWebSurfaceEntry));
        if (entry == nullptr)
            qWarning().noquote() << QStringLiteral(
                                        "KyroZand: the plugin web view module could not be loaded: %1")
                                        .arg(library.errorString());
        return entry;
    }();
    return create;
}

} // namespace

QString PluginCustomViewHost::installedModule() {
    if (!moduleOverride().isEmpty())
        return moduleOverride();
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_plugin_web.so"));
}

void PluginCustomViewHost::setInstalledModule(const QString& module) {
    moduleOverride() = module;
}

void PluginCustomViewHost::install() {
    PluginStageHooks& hooks = PluginStageHooks::shared();
    hooks.viewRoot = [](NativePluginStore& store, const std::string& pluginID) {
        return store.viewRoot(pluginID);
    };
    hooks.customView = [](NativePluginStore& store, const std::string& pluginID,
                          const std::filesystem::path& root, const zand::PluginPanel& panel, QWidget* kept,
                          QWidget* parent) -> QWidget* {
        return place(store, pluginID, root, panel, kept, parent);
    };
}

// A kept place that differs in plugin, folder or panel is neither deleted nor moved here; it stays
// with the caller. The panel must have a customView, and a reused place needs a parent that is not
// null.
PluginCustomViewHost* PluginCustomViewHost::place(NativePluginStore& store, const std::string& pluginID,
                                                  const std::filesystem::path& root,
                                                  const zand::PluginPanel& panel, QWidget* kept,
                                                  QWidget* parent) {
    auto* host = qobject_cast<PluginCustomViewHost*>(kept);
    if (host != nullptr && host->pluginID_ == pluginID && host->root_ == root && host->panelID_ == panel.id) {
        // setParent() hides a widget, so under a parent already on screen it must be shown again.
        host->setParent(parent);
        if (parent->isVisible())
            host->show();
    } else {
        host = new PluginCustomViewHost(store, pluginID, root, panel.id, parent);
    }
    // A new host has no surface yet: the definition is only stored, and the first show hands it
    // over through value().
    host->setDefinition(*panel.customView);
    return host;
}

PluginCustomViewHost::PluginCustomViewHost(NativePluginStore& store, std::string pluginID,
                                           std::filesystem::path root, std::string panelID, QWidget* parent)
    : QWidget(parent), store_(store), pluginID_(std::move(pluginID)), root_(std::move(root)),
      panelID_(std::move(panelID)) {
    setObjectName(QStringLiteral("pluginCustomView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The page is torn down and its widget deleted while the surface object still lives. Left to the
// QWidget base, the widget would go only after surface_ had been destroyed.
PluginCustomViewHost::~PluginCustomViewHost() {
    if (surface_) {
        surface_->tearDown();
        delete surface_->widget();
    }
}

void PluginCustomViewHost::setDefinition(const zand::PluginCustomView& definition) {
    definition_ = definition;
    if (surface_)
        surface_->update(value());
}

// The callbacks capture copies of the guarded pointer and the id, not this host, so they do not
// depend on its lifetime.
PluginWebSurfaceValue PluginCustomViewHost::value() const {
    PluginWebSurfaceValue value;
    value.root = root_;
    value.panelID = panelID_;
    value.definition = definition_;
    QPointer<NativePluginStore> store(&store_);
    const std::string id = pluginID_;
    value.onEvent = [store, id](const zand::PluginViewEvent& event) {
        if (!store)
            throw std::runtime_error("The plugin host has ended.");
        store->viewEvent(id, event);
    };
    value.onResource = [store, id](const zand::PluginViewResourceRequest& request,
                                   zand::PluginViewResourceBroker::Completion done) {
        // The requester still gets an answer when the store has gone: no resource and a
        // RequestCancelled, given before this call returns.
        if (!store) {
            done({std::nullopt, std::make_exception_ptr(zand::RequestCancelled())});
            return;
        }
        store->viewResource(id, request, std::move(done));
    };
    // The page lets go of what it still waits for when it is torn down, and this view's
    // destructor tears it down: the plugin host hears of it on its own next turn, never
    // while the views around this one are taken apart.
    value.abandonResource = [store](const zand::Uuid& request) {
        if (!store)
            return;
        // The store is the target, so Qt drops a call still queued when the store is destroyed.
        QMetaObject::invokeMethod(
            store.data(),
            [store, request] {
                if (store)
                    store->viewResources().abandon(request);
            },
            Qt::QueuedConnection);
    };
    return value;
}

void PluginCustomViewHost::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (tried_)
        return;
    // Set before the attempt, so a host tries once whatever comes of it; hiding and showing it
    // again neither retries nor adds a second label.
    tried_ = true;
    // An engine that cannot start would end the whole program: the place says why.
    const auto refusal = WebEngineAvailability::check();
    // When the engine check refuses, loadModule() is not called and its single attempt is not used
    // up.
    const auto create = refusal ? nullptr : loadModule();
    if (create != nullptr)
        surface_.reset(create(this, value()));
    if (surface_ == nullptr) {
        // The module says why it made no view: a refused thread, remote debugging.
        QString why = refusal ? WebEngineAvailability::sentence(QStringLiteral("This plugin view"), *refusal)
                              : QString();
        // The module is asked only if it loaded and returned no surface. A failed load leaves the
        // reason empty and ends in the general sentence below.
        if (why.isEmpty() && create != nullptr)
            why = webEngineRefusalSentence(QStringLiteral("This plugin view"),
                                           webEngineRefusal(installedModule()));
        auto* missing =
            new QLabel(why.isEmpty() ? QStringLiteral("This plugin view could not load.") : why, this);
        missing->setObjectName(QStringLiteral("pluginViewUnavailable"));
        missing->setTextFormat(Qt::PlainText);
        missing->setWordWrap(true);
        missing->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        missing->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200);"));
        layout()->addWidget(missing);
        // Made while the place is being shown: a child added now is not shown with it.
        missing->show();
        return;
    }
    layout()->addWidget(surface_->widget());
    surface_->widget()->show();
}

} // namespace kyrozand
