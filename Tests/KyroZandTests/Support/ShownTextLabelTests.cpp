// Module texts: laid out once per text, font and width for every label that shows
// them, wrapped with long words broken, and selectable with the mouse.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QUuid>

#include "Support/ShownTextLabel.h"

using kyrozand::ShownTextLabel;

namespace {

void send(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), widget.mapToGlobal(QPointF(at)), Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

} // namespace

TEST(ShownTextLabel, ALabelBuiltAgainDrawsFromTheLayoutAlreadyMade) {
    // A text no other test lays out, with a word longer than the label.
    const QString text = QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(" count_greeting_") +
                         QUuid::createUuid().toString(QUuid::Id128) +
                         QStringLiteral(" and some words after it");
    const int kept = ShownTextLabel::keptLayouts();
    auto shown = [&](int width) {
        auto label = std::make_unique<ShownTextLabel>(text);
        label->resize(width, label->heightForWidth(width));
        (void)label->grab();
        return label;
    };
    const auto first = shown(120);
    EXPECT_EQ(ShownTextLabel::keptLayouts(), kept + 1);
    // Every line fits the label: the long word is broken, not cut at the side.
    EXPECT_GT(first->height(), 2 * first->fontMetrics().lineSpacing());

    const auto again = shown(120);
    EXPECT_EQ(ShownTextLabel::keptLayouts(), kept + 1) << "the same text, font and width: nothing laid out";
    const auto wider = shown(300);
    EXPECT_EQ(ShownTextLabel::keptLayouts(), kept + 2);
    EXPECT_LT(wider->height(), first->height());
}

TEST(ShownTextLabel, TheMouseSelectsAndADoubleClickTakesAWord) {
    ShownTextLabel label(QStringLiteral("Hello wide world"));
    label.resize(label.sizeHint().width() + 200, label.heightForWidth(label.sizeHint().width() + 200));
    label.show();
    const int middle = label.height() / 2;
    send(label, QEvent::MouseButtonPress, QPoint(0, middle), Qt::LeftButton);
    send(label, QEvent::MouseMove, QPoint(label.width() - 1, middle), Qt::LeftButton);
    send(label, QEvent::MouseButtonRelease, QPoint(label.width() - 1, middle), Qt::NoButton);
    EXPECT_EQ(label.selectedText(), QStringLiteral("Hello wide world"));

    const int wide = label.fontMetrics().horizontalAdvance(QStringLiteral("Hello wi"));
    send(label, QEvent::MouseButtonDblClick, QPoint(wide, middle), Qt::LeftButton);
    EXPECT_EQ(label.selectedText(), QStringLiteral("wide"));

    label.setSelectable(false);
    send(label, QEvent::MouseButtonPress, QPoint(0, middle), Qt::LeftButton);
    send(label, QEvent::MouseMove, QPoint(label.width() - 1, middle), Qt::LeftButton);
    EXPECT_EQ(label.selectedText(), QString());
}
