#include "Settings/SettingsForm.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "Workspace/WorkspaceStyle.h"

namespace kyrozand::settingsForm {

QLabel* text(const QString& value, QWidget* parent, std::optional<QColor> color, bool caption) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(value);
    label->setWordWrap(true);
    if (caption)
        label->setFont(WorkspaceStyle::caption());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color.value_or(palette.color(QPalette::WindowText)));
    label->setPalette(palette);
    return label;
}

QColor secondaryText(const QWidget* widget) {
    return widget->palette().color(QPalette::PlaceholderText);
}

// One grouped section of the form: an optional heading over a rounded box of rows.
QWidget* section(const QString& heading, QVBoxLayout*& rows, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!heading.isEmpty()) {
        auto* title = text(heading, box);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        title->setObjectName(QStringLiteral("heading"));
        column->addWidget(title);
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

} // namespace kyrozand::settingsForm
