#include "Settings/SettingsSection.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "Workspace/WorkspaceStyle.h"

namespace kyrozand::settingsSection {

QLabel* text(const QString& value, QWidget* parent, std::optional<QColor> color, bool caption) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
    if (caption)
        label->setFont(WorkspaceStyle::caption());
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
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (heading != nullptr) {
        heading->setParent(box);
        QFont font = heading->font();
        font.setWeight(QFont::DemiBold);
        heading->setFont(font);
        heading->setObjectName(QStringLiteral("heading"));
        column->addWidget(heading);
    }
    auto* frame = new QFrame(box);
    frame->setObjectName(QStringLiteral("group"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#group { background-color: rgba(255,255,255,13); border-radius: 8px; }"));
    rows = new QVBoxLayout(frame);
    rows->setContentsMargins(14, 12, 14, 12);
    rows->setSpacing(10);
    column->addWidget(frame);
    return box;
}

QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent) {
    return section(heading.isEmpty() ? nullptr : text(heading, nullptr), rows, parent);
}

} // namespace kyrozand::settingsSection
