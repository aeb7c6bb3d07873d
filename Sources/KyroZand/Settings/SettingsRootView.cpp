/*
 * Shows one settings pane beside the sidebar and rebuilds it on a switch. Sidebar choices, the
 * workspace's call for Modules and waiting section requests all pass through setPane(), which
 * selects the row and lets buildPane() replace the old view. A request that names a section then
 * scrolls to it once control is back in the event loop. Signals serve requests made while the
 * window exists, and showEvent() picks up those left waiting.
 */
#include "Settings/SettingsRootView.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "Settings/SettingsRequest.h"
#include "Settings/SettingsSidebar.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"
#include "Support/ZandStyle.h"
#include "Workspace/WorkspaceNotifications.h"

namespace kyrozand {

namespace {

std::vector<SettingsPane> panesWithBuilders(const SettingsPanes& panes) {
    std::vector<SettingsPane> result;
    for (const SettingsPane pane : settingsPane::all())
        if (panes.has(pane))
            result.push_back(pane);
    return result;
}

} // namespace

SettingsRootView::SettingsRootView(ShelfController& controller, SettingsStore& settings,
                                   const SettingsPanes& panes, QWidget* parent)
    : QWidget(parent), controller_(controller), settings_(settings), panes_(panes) {
    setObjectName(QStringLiteral("settingsRoot"));
    setMinimumHeight(minimumHeight);

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);

    // Side by side: the fixed sidebar, a hairline, and the detail taking the rest.
    auto* split = new QWidget(this);
    auto* row = new QHBoxLayout(split);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Read once: a builder registered after this gets no row in this window's sidebar.
    const std::vector<SettingsPane> listed = panesWithBuilders(panes_);
    sidebar_ = new SettingsSidebar(listed, split);
    row->addWidget(sidebar_);
    auto* hairline = new QFrame(split);
    hairline->setFrameShape(QFrame::VLine);
    hairline->setFixedWidth(1);
    hairline->setForegroundRole(QPalette::Mid);
    row->addWidget(hairline);
    detail_ = new QWidget(split);
    detail_->setObjectName(QStringLiteral("settingsDetail"));
    detail_->setMinimumWidth(detailMinimumWidth);
    detailLayout_ = new QVBoxLayout(detail_);
    detailLayout_->setContentsMargins(0, 0, 0, 0);
    row->addWidget(detail_, 1);
    column_->addWidget(split, 1);

    // Starts on General; with General not there, on the first pane listed.
    if (!listed.empty() && !panes_.has(pane_))
        pane_ = listed.front();
    // select() does not announce the choice, so the first pane is built by the explicit call that
    // follows.
    sidebar_->select(pane_);
    buildPane();
    connect(sidebar_, &SettingsSidebar::paneChosen, this, &SettingsRootView::setPane);
    connect(&WorkspaceNotifications::shared(), &WorkspaceNotifications::showModuleSettings, this,
            &SettingsRootView::showModules);
    connect(&SettingsRequest::shared(), &SettingsRequest::requested, this, &SettingsRootView::takeRequest);
}

void SettingsRootView::takeRequest() {
    // Taking the request empties the slot, so a later signal or show event finds nothing and
    // leaves the pane alone.
    const auto request = SettingsRequest::shared().take();
    if (!request)
        return;
    setPane(request->pane);
    if (request->title.isEmpty())
        return;
    // A pane lays out its sections once it is shown: the section is looked for then.
    QPointer<QWidget> view = paneView_;
    const QString title = request->title;
    // By the time this runs the pane may have been switched: `view` is then null or differs from
    // `paneView_`, and the title is not looked for in the wrong pane.
    QTimer::singleShot(0, this, [this, view, title] {
        if (view && view == paneView_)
            revealSection(title);
    });
}

// Searches the pane's group boxes at any depth and takes the first with an exactly equal title. It
// then walks up from that box to the nearest scroll area that holds a page; without one, the focus
// still moves.
bool SettingsRootView::revealSection(const QString& title) {
    if (!paneView_)
        return false;
    QGroupBox* section = nullptr;
    for (QGroupBox* box : paneView_->findChildren<QGroupBox*>())
        if (box->title() == title) {
            section = box;
            break;
        }
    if (section == nullptr)
        return false;
    for (QWidget* up = section->parentWidget(); up != nullptr && up != this; up = up->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(up); scroll != nullptr && scroll->widget() != nullptr) {
            // Gives the page its size for the current content before the section's position is
            // read from it.
            scroll->widget()->adjustSize();
            const int top = section->mapTo(scroll->widget(), QPoint(0, 0)).y();
            // Leaves one section gap above the box. For a section near the page's top the result
            // can fall below the scroll bar's minimum, which clamps it.
            scroll->verticalScrollBar()->setValue(top - ZandStyle::sectionSpacing);
            break;
        }
    // The keyboard on the section's first control, so Tab goes on from there.
    for (QWidget* child : section->findChildren<QWidget*>())
        if (child->isVisibleTo(section) && child->isEnabled() && (child->focusPolicy() & Qt::TabFocus)) {
            child->setFocus(Qt::OtherFocusReason);
            break;
        }
    return true;
}

void SettingsRootView::setPane(SettingsPane pane) {
    if (!panes_.has(pane))
        return;
    // Comes before the early return, so the sidebar row matches the pane even when the view is
    // kept.
    sidebar_->select(pane);
    // The check on `paneView_` lets a pane whose builder returned null be tried again.
    if (pane == pane_ && paneView_)
        return;
    pane_ = pane;
    buildPane();
}

void SettingsRootView::buildPane() {
    // Deleted at once, so the old view has left the layout before the new one is added. The
    // QPointer turns null by itself and stays so if no new view is made.
    delete paneView_.data();
    if (!panes_.has(pane_))
        return;
    QWidget* view = panes_.builder(pane_)(controller_, detail_);
    if (view == nullptr)
        return;
    // Covers a builder that ignored the parent it was given; setParent() can hide a widget, hence
    // the show() below.
    view->setParent(detail_);
    detailLayout_->addWidget(view);
    view->show();
    paneView_ = view;
}

void SettingsRootView::showModules() {
    setPane(SettingsPane::modules);
    // Clears the stored flag also when the signal brought us here; left set, it would switch back
    // to Modules the next time the window is shown.
    settings_.defaults().remove(WorkspaceNotifications::openModulesKey);
}

void SettingsRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A request made while no settings window was open waits in the flag.
    if (settings_.defaults().boolean(WorkspaceNotifications::openModulesKey).value_or(false))
        showModules();
    // Runs after the Modules flag, so when both wait, the section request decides the pane shown.
    takeRequest();
}

} // namespace kyrozand
