// The keyboard handed from controls that are rebuilt to their counterparts.

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "zand/widgets/KeyboardHandOver.h"

namespace {

// A box of buttons named by the letters of `names` ("-" after a letter: disabled).
QWidget* box(QWidget* parent, const QString& names) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i) == QLatin1Char('-'))
            continue;
        auto* button = new QPushButton(box);
        button->setObjectName(names.at(i));
        button->setEnabled(i + 1 >= names.size() || names.at(i + 1) != QLatin1Char('-'));
        column->addWidget(button);
    }
    parent->layout()->addWidget(box);
    return box;
}

struct Case {
    const char* name;
    const char* before;
    int focused; // which button of `before` has the keyboard, -1: one outside
    const char* after;
    const char* expected; // the button's name, "fallback", or "outside"
};

TEST(KeyboardHandOverTest, TheKeyboardGoesToTheCounterpartBeforeTheOldControlsAreHidden) {
    const Case cases[] = {
        {"the same name", "abc", 1, "cba", "b"},
        {"the same place among equal names", "xxx", 1, "yxxx", "x#1"},
        {"its place when its name is gone", "abc", 1, "ac", "c"},
        {"the last past the end", "abc", 2, "a", "a"},
        {"the next that can take it", "abc", 1, "ab-c", "c"},
        {"the one before when none after can", "abc", 1, "ab-", "a"},
        {"the fallback when none can", "abc", 1, "a-", "fallback"},
        {"nothing when it was elsewhere", "abc", -1, "abc", "outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        new QVBoxLayout(&window);
        auto* outside = new QPushButton(&window);
        outside->setObjectName(QStringLiteral("outside"));
        window.layout()->addWidget(outside);
        auto* fallback = new QPushButton(&window);
        fallback->setObjectName(QStringLiteral("fallback"));
        window.layout()->addWidget(fallback);
        QWidget* old = box(&window, QString::fromLatin1(c.before));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QList<QPushButton*> oldButtons = old->findChildren<QPushButton*>();
        (c.focused < 0 ? outside : oldButtons.at(c.focused))->setFocus(Qt::TabFocusReason);

        const zand::KeyboardHandOver handOver({old});
        // Made after the hand-over was asked for, and not shown yet: as a rebuild does.
        QWidget* fresh = box(&window, QString::fromLatin1(c.after));
        handOver.handTo({fresh}, fallback);
        old->hide();

        QWidget* now = window.focusWidget();
        ASSERT_NE(now, nullptr);
        QString name = now->objectName();
        if (fresh->isAncestorOf(now)) {
            // Which of the buttons of that name it is, where names repeat.
            const QList<QPushButton*> same = fresh->findChildren<QPushButton*>(name);
            if (same.size() > 1)
                name += QStringLiteral("#") + QString::number(same.indexOf(now));
        } else {
            EXPECT_TRUE(now == fallback || now == outside) << now->objectName().toStdString();
        }
        EXPECT_EQ(name, QString::fromLatin1(c.expected));
    }
}

} // namespace
