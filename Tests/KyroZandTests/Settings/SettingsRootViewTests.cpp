#include "Settings/SettingsTestSupport.h"

#include "Settings/SettingsPanes.h"
#include "Settings/SettingsRequest.h"
#include "Settings/SettingsRootView.h"
#include "Settings/SettingsSidebar.h"
#include "Workspace/WorkspaceNotifications.h"

#include "Shell/ShellTestSupport.h"
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace kyrozand;
using namespace kyrozand::settingstest;

namespace {

// Every pane stands in as a text field, so a pane's transient state is its text.
class SettingsRootViewTest : public SettingsFixture {
protected:
    SettingsRootViewTest() {
        for (const SettingsPane pane : settingsPane::all())
            panes.setBuilder(pane, [pane](ShelfController&, QWidget* parent) -> QWidget* {
                auto* field = new QLineEdit(parent);
                field->setObjectName(settingsPane::title(pane));
                return field;
            });
    }

    // A window's content is made when it is shown and dropped when it closes.
    std::unique_ptr<SettingsRootView> openWindow() {
        auto root = std::make_unique<SettingsRootView>(*controller, settings, panes);
        root->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get(), kyrozand::testing::entryMsLeft()));
        return root;
    }

    static QString shownTitle(const SettingsRootView& root) {
        return root.paneView() ? root.paneView()->objectName() : QString();
    }
    static QStringList selectedRows(const SettingsRootView& root) {
        QStringList titles;
        for (QListWidgetItem* item : root.sidebar()->selectedItems())
            titles.append(item->text());
        return titles;
    }
    static void clickRow(SettingsRootView& root, SettingsPane pane,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        SettingsSidebar* sidebar = root.sidebar();
        const QRect row = sidebar->visualItemRect(sidebar->row(pane));
        QTest::mouseClick(sidebar->viewport(), Qt::LeftButton, modifiers, row.center());
    }

    SettingsPanes panes;
};

TEST_F(SettingsRootViewTest, SidebarListsEveryRegisteredPaneInOrderAndStartsOnGeneral) {
    auto root = openWindow();
    EXPECT_EQ(root->size(), QSize(640, 520));
    EXPECT_EQ(root->sidebar()->width(), 170);
    // A screen reader names the list as it is reached.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(root->sidebar());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Settings pages"));
    EXPECT_GE(root->findChild<QWidget*>(QStringLiteral("settingsDetail"))->width(), 400);
    ASSERT_EQ(root->sidebar()->count(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(root->sidebar()->item(i)->text(), settingsPane::title(settingsPane::all()[i]));
    EXPECT_EQ(root->pane(), SettingsPane::general);
    EXPECT_EQ(shownTitle(*root), QStringLiteral("General"));
    EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("General")});

    // Panes nobody registered are not listed.
    SettingsPanes few;
    few.setBuilder(SettingsPane::layout, panes.builder(SettingsPane::layout));
    few.setBuilder(SettingsPane::shelf, panes.builder(SettingsPane::shelf));
    SettingsRootView partial(*controller, settings, few);
    ASSERT_EQ(partial.sidebar()->count(), 2);
    EXPECT_EQ(partial.sidebar()->item(0)->text(), QStringLiteral("Layout"));
    EXPECT_EQ(partial.sidebar()->item(1)->text(), QStringLiteral("Tray"));
    EXPECT_EQ(partial.pane(), SettingsPane::layout);
}

TEST_F(SettingsRootViewTest, ExactlyOneRowStaysSelected) {
    auto root = openWindow();
    clickRow(*root, SettingsPane::shelf);
    EXPECT_EQ(root->pane(), SettingsPane::shelf);
    EXPECT_EQ(shownTitle(*root), QStringLiteral("Tray"));
    for (const Qt::KeyboardModifiers modifiers :
         {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier)}) {
        clickRow(*root, SettingsPane::shelf, modifiers);
        EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("Tray")});
        EXPECT_EQ(root->pane(), SettingsPane::shelf);
    }
    // A Ctrl+click on another row moves the one selection there.
    clickRow(*root, SettingsPane::system, Qt::ControlModifier);
    EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("System")});
    EXPECT_EQ(shownTitle(*root), QStringLiteral("System"));
    // Clicking below the last row changes nothing either.
    QTest::mouseClick(root->sidebar()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      QPoint(10, root->sidebar()->viewport()->height() - 2));
    EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("System")});
}

// A screen reader chooses a row by its action, which adds the row to the selection: the
// row it chose is shown and is the one selected.
TEST_F(SettingsRootViewTest, AScreenReadersRowActionChoosesThatPane) {
    auto root = openWindow();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(root->sidebar());
    ASSERT_NE(list, nullptr);
    for (const SettingsPane pane : {SettingsPane::shelf, SettingsPane::system, SettingsPane::general}) {
        QAccessibleInterface* row = nullptr;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->text(QAccessible::Name) == settingsPane::title(pane))
                row = list->child(i);
        ASSERT_NE(row, nullptr) << settingsPane::title(pane).toStdString();
        ASSERT_NE(row->actionInterface(), nullptr);
        row->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        EXPECT_EQ(root->pane(), pane);
        EXPECT_EQ(shownTitle(*root), settingsPane::title(pane));
        EXPECT_EQ(selectedRows(*root), QStringList{settingsPane::title(pane)});
    }
}

// The row a screen reader takes for the focused control is the list's current one: it is
// the selected row while the list has the keyboard, and no row while another control has
// it. The arrows still choose from the selected row.
TEST_F(SettingsRootViewTest, ARowIsTheFocusedOneOnlyWhileTheListHasTheKeyboard) {
    auto root = openWindow();
    clickRow(*root, SettingsPane::shelf);
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(root->sidebar());
    ASSERT_NE(list, nullptr);
    const auto focusedRows = [&] {
        QStringList rows;
        for (int i = 0; i < list->childCount(); ++i)
            if (list->child(i)->state().focused)
                rows.append(list->child(i)->text(QAccessible::Name));
        return rows;
    };
    QWidget* field = root->paneView();
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(kyrozand::testing::waitUntil([&] { return field->hasFocus(); }));
    EXPECT_EQ(focusedRows(), QStringList());
    // Chosen while the keyboard is elsewhere (a pane asked for by name): still no row.
    root->sidebar()->select(SettingsPane::system);
    EXPECT_EQ(focusedRows(), QStringList());

    root->sidebar()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(kyrozand::testing::waitUntil([&] { return root->sidebar()->hasFocus(); }));
    EXPECT_EQ(focusedRows(), QStringList{QStringLiteral("System")});
    // The row, not the list around it too.
    EXPECT_FALSE(list->state().focused);
    EXPECT_EQ(list->focusChild(), list->child(static_cast<QListWidget*>(root->sidebar())->currentRow()));
    SettingsSidebar* sidebar = root->sidebar();
    const QString above =
        sidebar->item(static_cast<QListWidget*>(sidebar)->row(sidebar->row(SettingsPane::system)) - 1)->text();
    QTest::keyClick(sidebar, Qt::Key_Up);
    EXPECT_EQ(selectedRows(*root), QStringList{above});
    EXPECT_EQ(focusedRows(), QStringList{above});
    EXPECT_EQ(shownTitle(*root), above);
}

TEST_F(SettingsRootViewTest, APaneIsMadeAnewOnEverySwitch) {
    auto root = openWindow();
    clickRow(*root, SettingsPane::shortcuts);
    QPointer<QWidget> first = root->paneView();
    ASSERT_TRUE(first);
    qobject_cast<QLineEdit*>(first.data())->setText(QStringLiteral("half-typed filter"));
    clickRow(*root, SettingsPane::notes);
    EXPECT_TRUE(first.isNull());
    clickRow(*root, SettingsPane::shortcuts);
    auto* again = qobject_cast<QLineEdit*>(root->paneView());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), QString());
    // Only one pane lives in the detail at a time.
    EXPECT_EQ(root->findChildren<QLineEdit*>().size(), 1);
}

TEST_F(SettingsRootViewTest, ModulesRequestedWhileNoWindowIsOpen) {
    defaults.setBoolean(WorkspaceNotifications::openModulesKey, true);
    {
        auto root = openWindow();
        EXPECT_EQ(root->pane(), SettingsPane::modules);
        EXPECT_EQ(shownTitle(*root), QStringLiteral("Modules"));
        EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("Modules")});
        EXPECT_FALSE(defaults.contains(WorkspaceNotifications::openModulesKey));
    }
    auto reopened = openWindow();
    EXPECT_EQ(reopened->pane(), SettingsPane::general);

    // A flag holding false, or no flag, changes nothing.
    reopened->hide();
    reopened->setPane(SettingsPane::layout);
    defaults.setBoolean(WorkspaceNotifications::openModulesKey, false);
    reopened->show();
    EXPECT_EQ(reopened->pane(), SettingsPane::layout);
}

TEST_F(SettingsRootViewTest, ModulesRequestedWhileTheWindowIsOpen) {
    auto root = openWindow();
    clickRow(*root, SettingsPane::layout);
    // What the workspace does: the flag, then the notification, then the window.
    defaults.setBoolean(WorkspaceNotifications::openModulesKey, true);
    WorkspaceNotifications::shared().postShowModuleSettings();
    EXPECT_EQ(root->pane(), SettingsPane::modules);
    EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("Modules")});
    EXPECT_FALSE(defaults.contains(WorkspaceNotifications::openModulesKey));
    root->raise();
    root->activateWindow();
    EXPECT_EQ(root->pane(), SettingsPane::modules);
}

// A request for a section of a pane (the workflow editor's "Module access…"): taken by
// the open window at once, or by the next window to come on screen, which shows the
// pane scrolled to the section with the keyboard on its first control.
TEST_F(SettingsRootViewTest, SectionRequestedOpensThePaneAtTheSection) {
    using kyrozand::testing::waitUntil;
    panes.setBuilder(SettingsPane::modules, [](ShelfController&, QWidget* parent) -> QWidget* {
        auto* scroll = new QScrollArea(parent);
        scroll->setObjectName(QStringLiteral("Modules"));
        scroll->setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        for (const char* title : {"Module presentation", "Independent plugins", "Actions and connections"}) {
            auto* box = new QGroupBox(QString::fromLatin1(title), body);
            box->setMinimumHeight(400);
            auto* rows = new QVBoxLayout(box);
            rows->addWidget(new QComboBox(box));
            column->addWidget(box);
        }
        scroll->setWidget(body);
        return scroll;
    });
    const auto revealed = [](SettingsRootView& root) {
        QGroupBox* section = nullptr;
        for (QGroupBox* box : root.findChildren<QGroupBox*>())
            if (box->title() == QStringLiteral("Actions and connections"))
                section = box;
        return section != nullptr && root.rect().contains(section->mapTo(&root, QPoint(0, 0))) &&
               section->isAncestorOf(root.focusWidget());
    };
    for (const bool open : {false, true}) {
        SCOPED_TRACE(open ? "window open on Layout" : "no window open");
        std::unique_ptr<SettingsRootView> root;
        if (open) {
            root = openWindow();
            clickRow(*root, SettingsPane::layout);
        }
        SettingsRequest::shared().show(SettingsPane::modules, QStringLiteral("Actions and connections"));
        if (!open)
            root = openWindow();
        EXPECT_EQ(root->pane(), SettingsPane::modules);
        EXPECT_EQ(selectedRows(*root), QStringList{QStringLiteral("Modules")});
        EXPECT_TRUE(waitUntil([&] { return revealed(*root); }));
        EXPECT_FALSE(SettingsRequest::shared().take().has_value()) << "a request is taken once";
    }
}

} // namespace
