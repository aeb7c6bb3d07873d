#include "Workspace/AlertWidth.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

#include <cmath>

namespace kyrozand {

namespace {

// Title bars set their title in a bold face, often a little larger than the
// application's; the window icon and three buttons take about as much again as a
// short title.
constexpr double kTitleFontScale = 1.2;
constexpr int kDecorations = 150;

} // namespace

int titleBarWidth(const QString& title) {
    QFont font = QApplication::font();
    font.setBold(true);
    return static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(title) * kTitleFontScale)) +
           kDecorations;
}

void keepTitleWhole(QMessageBox& alert) {
    auto* grid = qobject_cast<QGridLayout*>(alert.layout());
    if (grid == nullptr)
        return;
    // The alert takes its width from its layout's minimum: a row holding only a spacer
    // of the title's width raises it.
    grid->addItem(
        new QSpacerItem(titleBarWidth(alert.windowTitle()), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
        grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace kyrozand
