// A screen reader counts a scroll area's children and then asks for each by its number;
// the panel's open and collapse resize the areas in between, and a scroll bar that hid
// took a number away. Asked for, that number is none: Qt 6.4's own description read past
// the end of its list and handed on whatever lay there, and the program crashed.
#include "Support/AccessibleControls.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include <gtest/gtest.h>

#include "Shell/ShellTestSupport.h"

namespace {

// A scroll area of a class of the program's own, as the panel's views have.
class OwnScrollArea final : public QScrollArea {
    Q_OBJECT
};

TEST(ScrollAreaAccessible, AChildAskedForByANumberNoLongerThereIsNone) {
    kyrozand::AccessibleControls::describeScrollAreas();
    QScrollArea plain;
    OwnScrollArea own;
    for (QScrollArea* area : {&plain, static_cast<QScrollArea*>(&own)}) {
        SCOPED_TRACE(area->metaObject()->className());
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        area->resize(200, 150);
        area->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(area));
        QAccessibleInterface* described = QAccessible::queryAccessibleInterface(area);
        ASSERT_NE(described, nullptr);
        // The viewport and the containers of the two scroll bars, as Qt tells them.
        ASSERT_EQ(described->childCount(), 3);
        EXPECT_EQ(described->child(0)->object(), area->viewport());
        EXPECT_EQ(described->indexOfChild(described->child(2)), 2);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        EXPECT_EQ(described->childCount(), 1);
        for (const int gone : {1, 2, 3, -1})
            EXPECT_EQ(described->child(gone), nullptr) << gone;
        area->hide();
    }
}

TEST(ScrollAreaAccessible, AreasQtDescribesAsMoreKeepQtsDescription) {
    kyrozand::AccessibleControls::describeScrollAreas();
    QPlainTextEdit editor;
    QAccessibleInterface* described = QAccessible::queryAccessibleInterface(&editor);
    ASSERT_NE(described, nullptr);
    EXPECT_EQ(described->role(), QAccessible::EditableText);
    EXPECT_NE(described->textInterface(), nullptr);
}

// A button that keeps its checked state itself and acts on its click, as the workspace
// rail's rows do: Qt's own "Toggle" flipped the state without a click and did nothing.
class OwnStateButton final : public QAbstractButton {
    Q_OBJECT
public:
    OwnStateButton() { setCheckable(true); }

protected:
    void paintEvent(QPaintEvent*) override {}
    void nextCheckState() override {}
};

// Every button's action does what its click does, reported once it is done on the next
// turn: a menu's button opens its menu (Qt's own "ShowMenu" did nothing for a menu that
// opens on the press), a check box or a button of our own is clicked.
TEST(ButtonAccessible, EveryActionDoesWhatTheClickDoes) {
    struct Case {
        const char* what;
        std::function<QAbstractButton*(QWidget&, int& clicks)> make;
        QAccessible::Role role;
        QString action;
        std::function<bool(QAbstractButton*, int clicks)> done;
    };
    // A menu runs a loop of its own while it is open, as it does for a click: it is seen
    // and closed from inside that loop.
    bool menuSeen = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, &closer, [&menuSeen] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            menuSeen = true;
            menu->close();
        }
    });
    closer.start(10);
    const auto menuShown = [&menuSeen](QAbstractButton*, int) { return menuSeen; };
    const std::vector<Case> cases{
        {"a menu opened on the press",
         [](QWidget& window, int&) {
             auto* button = new QToolButton(&window);
             button->setText(QStringLiteral("Examples"));
             button->setPopupMode(QToolButton::InstantPopup);
             auto* menu = new QMenu(button);
             menu->addAction(QStringLiteral("Hello"));
             button->setMenu(menu);
             return button;
         },
         QAccessible::ButtonMenu, QAccessibleActionInterface::showMenuAction(), menuShown},
        {"a push button's menu",
         [](QWidget& window, int&) {
             auto* button = new QPushButton(QStringLiteral("&More"), &window);
             auto* menu = new QMenu(button);
             menu->addAction(QStringLiteral("Hello"));
             button->setMenu(menu);
             return button;
         },
         QAccessible::ButtonMenu, QAccessibleActionInterface::showMenuAction(), menuShown},
        {"a check box acting on its click",
         [](QWidget& window, int& clicks) {
             auto* box = new QCheckBox(QStringLiteral("Show &Spinner"), &window);
             QObject::connect(box, &QCheckBox::clicked, &window, [&clicks] { ++clicks; });
             return box;
         },
         QAccessible::CheckBox, QAccessibleActionInterface::toggleAction(),
         [](QAbstractButton* button, int clicks) { return clicks == 1 && button->isChecked(); }},
        {"a button keeping its own state",
         [](QWidget& window, int& clicks) {
             auto* button = new OwnStateButton;
             button->setParent(&window);
             button->setAccessibleName(QStringLiteral("Show Spinner"));
             QObject::connect(button, &QAbstractButton::clicked, &window, [&clicks] { ++clicks; });
             return button;
         },
         QAccessible::CheckBox, QAccessibleActionInterface::toggleAction(),
         [](QAbstractButton*, int clicks) { return clicks == 1; }},
        {"a push button",
         [](QWidget& window, int& clicks) {
             auto* button = new QPushButton(QStringLiteral("Install"), &window);
             QObject::connect(button, &QPushButton::clicked, &window, [&clicks] { ++clicks; });
             return button;
         },
         QAccessible::Button, QAccessibleActionInterface::pressAction(),
         [](QAbstractButton*, int clicks) { return clicks == 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        int clicks = 0;
        QAbstractButton* button = c.make(window, clicks);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, kyrozand::testing::entryMsLeft()));
        QAccessibleInterface* described = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(described, nullptr);
        EXPECT_EQ(described->role(), c.role);
        EXPECT_FALSE(described->text(QAccessible::Name).contains(QLatin1Char('&')));
        ASSERT_NE(described->actionInterface(), nullptr);
        ASSERT_EQ(described->actionInterface()->actionNames().value(0), c.action);
        described->actionInterface()->doAction(c.action);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.done(button, clicks); }, kyrozand::testing::entryMsLeft()))
            << "the action reported done and did not do what a click does";
        menuSeen = false;
        // A disabled button does nothing.
        button->setEnabled(false);
        const int before = clicks;
        EXPECT_TRUE(described->actionInterface()->actionNames().isEmpty());
        described->actionInterface()->doAction(c.action);
        QCoreApplication::processEvents();
        EXPECT_EQ(clicks, before);
    }
}

} // namespace

#include "ScrollAreaAccessibleTests.moc"
