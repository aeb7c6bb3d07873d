#include "Plugins/Views/PluginActionQuestion.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "Plugins/NativePluginStore.h"
#include "Workspace/AlertWidth.h"
#include "zand/widgets/ControlText.h"

namespace kyrozand {

namespace {

const char* const kQuestionProperty = "kyrozandPluginActionQuestion";

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

void PluginActionQuestion::press(QWidget& anchor, NativePluginStore& store, const std::string& pluginID,
                                 const zand::PluginAction& action) {
    if (!action.enabled)
        return;
    if (!action.confirmation) {
        store.action(pluginID, action.id);
        return;
    }
    QWidget* window = anchor.window();
    // One question at a time: the window is blocked while it shows, so a second one can
    // only come from a press already on its way.
    if (shownOn(window) != nullptr || window->property(kQuestionProperty).toBool())
        return;
    window->setProperty(kQuestionProperty, true);
    auto* question = new PluginActionQuestion(*window, store, pluginID, action);
    // Never from inside the delivery of the press: the window may be taken apart by it.
    QTimer::singleShot(0, question, &PluginActionQuestion::ask);
}

QMessageBox* PluginActionQuestion::shownOn(const QWidget* window) {
    if (window == nullptr)
        return nullptr;
    for (QMessageBox* box : window->findChildren<QMessageBox*>(QStringLiteral("pluginActionQuestion"),
                                                               Qt::FindDirectChildrenOnly))
        if (box->isVisible())
            return box;
    return nullptr;
}

PluginActionQuestion::PluginActionQuestion(QWidget& window, NativePluginStore& store, std::string pluginID,
                                           zand::PluginAction action)
    : QObject(&window), window_(&window), store_(&store), pluginID_(std::move(pluginID)),
      action_(std::move(action)) {}

bool PluginActionQuestion::stillOffered() const {
    if (!store_)
        return false;
    const auto& snapshots = store_->snapshots();
    const auto snapshot = snapshots.find(pluginID_);
    if (snapshot == snapshots.end())
        return false;
    const auto current = snapshot->second.enabledDisplayAction(action_.id);
    return current && *current == action_;
}

void PluginActionQuestion::ask() {
    if (window_)
        window_->setProperty(kQuestionProperty, false);
    if (!window_ || !stillOffered()) {
        deleteLater();
        return;
    }
    QString name = qs(pluginID_);
    if (const NativePluginRecord* record = store_->plugin(pluginID_))
        name = qs(record->manifest.name);
    auto* question = new QMessageBox(window_.data());
    question->setObjectName(QStringLiteral("pluginActionQuestion"));
    question->setAttribute(Qt::WA_DeleteOnClose);
    question->setWindowModality(Qt::WindowModal);
    question->setIcon(QMessageBox::Question);
    question->setWindowTitle(name);
    question->setTextFormat(Qt::PlainText);
    question->setText(qs(*action_.confirmation));
    QPushButton* cancel = question->addButton(QMessageBox::Cancel);
    cancel->setText(QStringLiteral("Cancel"));
    QPushButton* send = question->addButton(zand::controlText(qs(action_.label)), QMessageBox::AcceptRole);
    send->setObjectName(QStringLiteral("sendAction"));
    send->setAccessibleName(qs(action_.label));
    question->setDefaultButton(cancel);
    question->setEscapeButton(cancel);
    keepTitleWhole(*question);
    question_ = question;
    // A snapshot that changes or drops the action closes the question: what the user
    // would answer is no longer what the plugin offers.
    connect(store_.data(), &NativePluginStore::snapshotsChanged, this, [this] {
        if (question_ && !stillOffered())
            question_->reject();
    });
    connect(question, &QMessageBox::finished, this, [this, question, send] {
        const bool confirmed = question->clickedButton() == send;
        if (confirmed && stillOffered())
            store_->action(pluginID_, action_.id);
        deleteLater();
    });
    question->open();
}

} // namespace kyrozand
