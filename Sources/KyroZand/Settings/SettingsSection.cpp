#include "Settings/SettingsSection.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "Support/ZandStyle.h"

namespace kyrozand::settingsSection {

namespace {

// The rounded box of a section; the style draws it and its title (ZandStyle.md).
QGroupBox* box(const QString& title, QVBoxLayout*& rows, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    rows = new QVBoxLayout(group);
    rows->setContentsMargins(ZandStyle::boxPaddingH, ZandStyle::boxPaddingV, ZandStyle::boxPaddingH,
                             ZandStyle::boxPaddingV);
    rows->setSpacing(ZandStyle::rowSpacing);
    return group;
}

} // namespace

QLabel* text(const QString& value, QWidget* parent, std::optional<QColor> color, bool caption) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
    if (caption)
        label->setFont(ZandStyle::captionFont(label->font()));
    if (color) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, *color);
        label->setPalette(palette);
    }
    return label;
}

QColor secondaryText(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

QWidget* section(QWidget* heading, QVBoxLayout*& rows, QWidget* parent) {
    if (heading == nullptr)
        return box(QString(), rows, parent);
    // A heading of the caller's own (an elided name): placed as the style places a title.
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(ZandStyle::titleSpacing);
    heading->setParent(column);
    heading->setFont(ZandStyle::sectionTitleFont(heading->font()));
    heading->setObjectName(QStringLiteral("heading"));
    layout->addWidget(heading);
    layout->addWidget(box(QString(), rows, column));
    return column;
}

QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent) {
    return box(heading, rows, parent);
}

void reveal(QWidget* widget, bool toTop) {
    for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        auto* scroll = qobject_cast<QScrollArea*>(up);
        if (scroll == nullptr || scroll->widget() == nullptr)
            continue;
        // The page takes its new height from layout requests still waiting in the queue;
        // before they are handled the scroll range ends above the new sentence.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout* layout = scroll->widget()->layout())
            layout->activate();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (toTop) {
            const int top = widget->mapTo(scroll->widget(), QPoint(0, 0)).y();
            scroll->verticalScrollBar()->setValue(top - ZandStyle::sectionSpacing);
        } else {
            scroll->ensureWidgetVisible(widget, 0, ZandStyle::sectionSpacing);
        }
        return;
    }
}

} // namespace kyrozand::settingsSection
