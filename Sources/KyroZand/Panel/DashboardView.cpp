#include "Panel/DashboardView.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "Panel/PanelButton.h"
#include "Panel/PanelCard.h"
#include "Panel/PanelHeader.h"
#include "Panel/PanelLabel.h"
#include "Panel/PanelWidgetProviders.h"
#include "Support/AccessibleControls.h"
#include "Support/DialogLifetime.h"
#include "Support/WindowPlacement.h"
#include "Support/X11.h"

namespace kyrozand {

namespace {

constexpr double toolHighlight = 0.14;
const QColor secondaryText(255, 255, 255, 140);

} // namespace

namespace {

// The folder the last files were added from in this run; the dialog's own memory of it
// is kept only by the acceptance this dialog replaces.
QString& lastAddFolder() {
    static QString folder;
    return folder;
}

} // namespace

AddFilesDialog::AddFilesDialog(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    // The last folder used, else home: never the folder the program was started from.
    const QString& last = lastAddFolder();
    setDirectory(!last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath());
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Add to Tray"));
    setWindowModality(Qt::NonModal);
}

void AddFilesDialog::accept() {
    // The dialog's own acceptance would open a chosen folder instead of taking it.
    const QStringList files = selectedFiles();
    if (files.isEmpty())
        return;
    chosen_ = files;
    lastAddFolder() = directory().absolutePath();
    QDialog::accept();
}

DashboardView::DashboardView(const QString& tab, const QString& displayID, PanelWidgetProviders& providers,
                             QWidget* parent)
    : QWidget(parent), tab_(tab), displayID_(displayID), providers_(providers),
      tool_(panelToolNames().first()) {
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rebuild();
}

void DashboardView::setTab(const QString& tab) {
    tab_ = tab;
    rebuild();
}

void DashboardView::rebuild() {
    const DashboardContent content = dashboardContent(tab_);
    if (built_ && content == content_)
        return;
    built_ = true;
    content_ = content;
    // Hidden before it goes, so the views in it hear that they left the screen while
    // they are whole and tell their stores then (a plugin's stage stops presenting it).
    if (view_) {
        view_->hide();
        delete view_;
    }
    toolButtons_.clear();
    switch (content) {
    case DashboardContent::workspace:
        if (providers_.workspace)
            view_ = providers_.workspace(displayID_, this);
        break;
    case DashboardContent::tray:
        view_ = makeTrayCard();
        break;
    case DashboardContent::tools:
        view_ = makeToolsView();
        break;
    }
    if (view_)
        layout()->addWidget(view_);
}

QWidget* DashboardView::makeTrayCard() {
    if (!providers_.shelf)
        return nullptr;
    auto* card = new PanelCard(14, 12, this);
    auto* body = new QWidget(card);
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new PanelLabel(QStringLiteral("Your files, links and clippings"), panelFont(10),
                                  secondaryText, 0, body),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    if (providers_.addShelfFile) {
        auto* add = new QPushButton(QStringLiteral("Add Files\u2026"), body);
        add->setObjectName(QStringLiteral("addFiles"));
        connect(add, &QPushButton::clicked, this, &DashboardView::addFiles);
        row->addWidget(add, 0, Qt::AlignVCenter);
    }
    stack->addLayout(row);
    stack->addWidget(providers_.shelf(body), 1);
    card->setContent(body);
    return card;
}

QWidget* DashboardView::makeToolsView() {
    auto* view = new QWidget(this);
    auto* row = new QHBoxLayout(view);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // The tools are chosen as tabs are.
    auto* side = new PanelTabList(QStringLiteral("Tools"), Qt::Vertical, 6, view);
    auto* sidebar = static_cast<QBoxLayout*>(side->layout());
    for (const QString& name : panelToolNames()) {
        auto* button = new PanelButton(side);
        AccessibleControls::setRole(button, QAccessible::PageTab);
        button->setText(name);
        button->setFont(panelFont(13));
        button->setTitleWidth(72);
        button->setPadding(QMarginsF(8, 8, 8, 8));
        // Choosing the tool already shown keeps its widget and what the user had in it.
        connect(button, &QAbstractButton::clicked, this, [this, name] {
            if (name != tool_)
                selectTool(name);
        });
        sidebar->addWidget(button, 0, Qt::AlignLeft);
        toolButtons_.append(button);
    }
    sidebar->addStretch(1);
    // At the leading edge also while the tool's place is empty.
    row->addWidget(side, 0, Qt::AlignLeft);

    toolCard_ = new PanelCard(14, 10, view);
    row->addWidget(toolCard_, 1);
    selectTool(tool_);
    return view;
}

void DashboardView::selectTool(const QString& tool) {
    tool_ = tool;
    for (const auto& button : toolButtons_) {
        if (!button)
            continue;
        button->setForegroundHighlight(button->text() == tool ? toolHighlight : 0, 8);
        AccessibleControls::setSelected(button, button->text() == tool);
    }
    if (!toolCard_)
        return;
    const PanelWidgetProviders::View& make = providers_.tool(panelTool(tool));
    toolCard_->setContent(make ? make(toolCard_) : nullptr);
    // A tool that does not exist yet leaves its place empty, without a card.
    toolCard_->setVisible(toolCard_->content() != nullptr);
}

void DashboardView::addFiles() {
    DialogLifetime::release(dialog_);
    auto* dialog = new AddFilesDialog(window());
    DialogLifetime::deleteWhenFinished(dialog);
    dialog_ = dialog;
    PanelWidgetProviders* providers = &providers_;
    connect(dialog, &QDialog::finished, dialog, [dialog, providers](int result) {
        if (result != QDialog::Accepted || !providers->addShelfFile)
            return;
        for (const ShelfFileChoice& choice : shelfFileChoices(dialog->chosen()))
            providers->addShelfFile(choice.path, choice.displayName);
    });
    WindowPlacement::open(dialog, dialog->sizeHint());
    x11::takeFocusWhenShown(dialog);
}

} // namespace kyrozand
