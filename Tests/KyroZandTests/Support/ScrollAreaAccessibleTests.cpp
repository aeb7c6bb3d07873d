// A screen reader counts a scroll area's children and then asks for each by its number;
// the panel's open and collapse resize the areas in between, and a scroll bar that hid
// took a number away. Asked for, that number is none: Qt 6.4's own description read past
// the end of its list and handed on whatever lay there, and the program crashed.
#include "Support/AccessibleControls.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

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

} // namespace

#include "ScrollAreaAccessibleTests.moc"
