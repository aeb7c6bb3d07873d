#include "Features/Automations/AutomationWebView.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <utility>

#include "Features/Automations/AutomationStore.h"
#include "Features/Automations/AutomationWebSurface.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/WebEngineRefusal.h"
#include "Support/AppPaths.h"
#include "Support/DialogLifetime.h"
#include "Support/FileChooser.h"
#include "Support/WebEngineAvailability.h"

namespace kyrozand {

namespace {

EditorBridge::Providers currentProviders() {
    EditorBridge::Providers providers;
    providers.localNames = NativePluginStore::shared().localNames;
    for (const auto& record : NativePluginStore::shared().plugins())
        providers.plugins.push_back({record.manifest.id, record.manifest.name});
    return providers;
}

std::unique_ptr<AutomationWebSurface> loadSurface(const QString& module, QWidget* parent,
                                                  AutomationWebHooks hooks) {
    // Kept loaded for the rest of the run: the engine cannot be unloaded.
    QLibrary library(module);
    const auto create =
        reinterpret_cast<CreateAutomationWebSurface>(library.resolve(automationWebSurfaceEntry));
    if (create == nullptr) {
        qWarning().noquote() << QStringLiteral("KyroZand: the workflow editor module could not be loaded: %1")
                                    .arg(library.errorString());
        return nullptr;
    }
    return std::unique_ptr<AutomationWebSurface>(create(parent, std::move(hooks)));
}

QString& folderOverride() {
    static QString folder;
    return folder;
}
QString& moduleOverride() {
    static QString module;
    return module;
}

} // namespace

void AutomationWebView::setInstalledLocations(const QString& folder, const QString& module) {
    folderOverride() = folder;
    moduleOverride() = module;
}

QString AutomationWebView::installedModule() {
    if (!moduleOverride().isEmpty())
        return moduleOverride();
    return AppPaths::moduleFile(QStringLiteral("libkyrozand_automation_web.so"));
}

QString AutomationWebView::installedFolder() {
    if (!folderOverride().isEmpty())
        return folderOverride();
    return AppPaths::resources() + QStringLiteral("/WorkflowEditor");
}

AutomationWebView::AutomationWebView(AutomationStore& store, const QString& folder, const QString& module,
                                     QWidget* parent)
    : QWidget(parent), bridge_(store) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    bridge_.providers = &currentProviders;
    bridge_.setRoot(folder);

    AutomationWebHooks hooks;
    hooks.allowsNavigation = [this](const QUrl& url) { return bridge_.allowsNavigation(url); };
    hooks.allowsResource = [this](const QUrl& url) { return bridge_.allowsResource(url); };
    hooks.received = [this](const std::string& body, const QUrl& frameUrl, bool mainFrame) {
        bridge_.receive(body, frameUrl, mainFrame);
    };
    // Told by the engine's signal: the page is loaded again on the next turn, never from
    // inside the engine's own call.
    hooks.pageEnded = [this] {
        QMetaObject::invokeMethod(this, &AutomationWebView::reloadEndedPage, Qt::QueuedConnection);
    };
    // An engine that cannot start would end the whole program, and one that may not
    // start (a refused thread, remote debugging): the window says why.
    if (const auto refusal = WebEngineAvailability::check()) {
        showReason(WebEngineAvailability::sentence(QStringLiteral("The workflow editor"), *refusal));
        return;
    }
    surface_ = loadSurface(module, this, std::move(hooks));
    if (!surface_) {
        const QString why = webEngineRefusalSentence(QStringLiteral("The editor"), webEngineRefusal(module));
        if (!why.isEmpty()) {
            showReason(why);
            return;
        }
        store.setMessage(QString::fromUtf8(EditorBridge::pageMissing));
        return;
    }
    layout->addWidget(surface_->widget());
    bridge_.push = [surface = surface_.get()](const std::string& payload) {
        surface->evaluate(QStringLiteral("window.receiveZand?.(") + QString::fromStdString(payload) +
                          QStringLiteral(")"));
    };
    bridge_.exportScript = [this](const std::string& script, const QString& fileName) {
        chooseExportFile(script, fileName);
    };
    if (bridge_.root())
        surface_->load(bridge_.pageUrl());

    connect(&store, &AutomationStore::changed, this, &AutomationWebView::schedulePublish);
    connect(&NativePluginStore::shared(), &NativePluginStore::changed, this,
            &AutomationWebView::schedulePublish);
}

AutomationWebView::~AutomationWebView() {
    // The hooks point at this view; nothing reaches the bridge once it is going.
    bridge_.push = nullptr;
    if (surface_)
        delete surface_->widget();
}

void AutomationWebView::schedulePublish() {
    if (publishScheduled_)
        return;
    publishScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        publishScheduled_ = false;
        bridge_.publish();
    });
}

void AutomationWebView::readUnsavedEdit(std::function<void(std::optional<std::string>)> done, int within) {
    if (!surface_ || !bridge_.ready()) {
        done(std::nullopt);
        return;
    }
    // One answer, whichever comes first: the page's, or none when it does not reply (a
    // renderer that ended or hangs).
    auto answer = std::make_shared<std::function<void(std::optional<std::string>)>>(std::move(done));
    const auto give = [answer](std::optional<std::string> document) {
        if (!*answer)
            return;
        const auto callback = std::exchange(*answer, nullptr);
        callback(std::move(document));
    };
    QTimer::singleShot(within, this, [give] { give(std::nullopt); });
    QPointer<AutomationWebView> self(this);
    surface_->evaluate(QStringLiteral("window.zandUnsavedEdit ? window.zandUnsavedEdit() : null"),
                       [self, give](const QString& json) {
                           if (!self)
                               return;
                           const std::string text = json.toStdString();
                           if (text.empty() || text == "null")
                               give(std::nullopt);
                           else
                               give(text);
                       });
}

void AutomationWebView::showReason(const QString& sentence) {
    auto* reason = new QLabel(sentence, this);
    reason->setObjectName(QStringLiteral("editorUnavailable"));
    reason->setTextFormat(Qt::PlainText);
    reason->setWordWrap(true);
    reason->setAlignment(Qt::AlignCenter);
    reason->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    reason->setFocusPolicy(Qt::StrongFocus);
    reason->setContentsMargins(24, 24, 24, 24);
    reason->setMaximumWidth(640);
    reason->setStyleSheet(QStringLiteral("color: #EEEEEE; font-size: 14px;"));
    static_cast<QVBoxLayout*>(layout())->addWidget(reason, 0, Qt::AlignCenter);
}

// A renderer the system ended (out of memory) or that crashed leaves the view empty,
// also when the window is closed and opened again: the page is loaded again, as it is
// at the start, and what it last reported of an unsaved edit is offered once it is back.
// One that keeps ending is not loaded again and again.
void AutomationWebView::reloadEndedPage() {
    if (!surface_ || !surface_->widget()->isVisibleTo(this))
        return;
    bridge_.pageEnded();
    if (onPageEnded)
        onPageEnded();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    std::erase_if(endings_, [now](qint64 at) { return now - at >= endingsWindowMs || at > now; });
    endings_.push_back(now);
    if (std::ssize(endings_) >= endingsBeforeGivingUp) {
        surface_->widget()->hide();
        showReason(QStringLiteral("The workflow editor's page stopped %1 times within a minute, so it is not "
                                  "loaded again. Unsaved changes are kept and offered the next time "
                                  "KyroZand starts.")
                       .arg(endingsBeforeGivingUp));
        return;
    }
    if (bridge_.root())
        surface_->load(bridge_.pageUrl());
}

void AutomationWebView::chooseExportFile(const std::string& script, const QString& fileName) {
    // Not modal: the page carries on while the user picks a place.
    auto* dialog = new FileChooser(window(), QStringLiteral("Export Workflow"));
    DialogLifetime::deleteWhenFinished(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(fileName);
    dialog->setWindowModality(Qt::NonModal);
    QPointer<AutomationWebView> self(this);
    connect(dialog, &QFileDialog::fileSelected, dialog, [self, script](const QString& path) {
        if (self && !path.isEmpty())
            self->bridge_.writeExport(path, script);
    });
    dialog->show();
}

} // namespace kyrozand
