/*
 * Lays out a fixed-width, window-modal dialog from a package and reports the user's choice only as
 * the dialog's result. The constructor copies the package first, then fills one column from top to
 * bottom and ties Install to accept and Cancel to reject. Nothing is installed from here: the
 * caller acts on an accepted result and can read the package back from the sheet.
 */
#include "Workspace/ModuleReviewSheet.h"
#include "Support/ShownText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "Panel/PanelSymbols.h"
#include "Workspace/WorkspaceStyle.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

using WorkspaceStyle::plainLabel;

class PuzzleSymbol final : public QWidget {
public:
    explicit PuzzleSymbol(QWidget* parent) : QWidget(parent) { setFixedSize(20, 20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is taken from the palette at each paint, so the symbol follows a change of
        // theme.
        PanelSymbols::paint(painter, QStringLiteral("puzzlepiece.extension"), QRectF(rect()),
                            palette().color(QPalette::WindowText));
    }
};

} // namespace

QString ModuleReviewSheet::accessText(const zand::ModulePackage& package) {
    // A missing feed list and an empty one count alike; a single entry is enough for the device
    // feed text.
    if (!package.feeds || package.feeds->empty())
        return QStringLiteral(
            "Access: its own local state and settings only. No network, printer, files, accounts "
            "or system commands.");
    return QStringLiteral(
        "Access: local state and an optional read-only device feed. You choose and connect the "
        "device separately. No printer commands, files, or accounts.");
}

ModuleReviewSheet::ModuleReviewSheet(const zand::ModulePackage& package, QWidget* parent)
    : QDialog(parent), package_(package) {
    setObjectName(QStringLiteral("moduleReview"));
    setWindowTitle(ShownText::outside(package.name));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(new PuzzleSymbol(this));
    // The stretch of 1 gives the title all the width that the fixed 20 point symbol leaves.
    title->addWidget(plainLabel(ShownText::forReview(package.name), this, style::title2(QFont::Bold)), 1);
    column->addLayout(title);
    column->addWidget(plainLabel(ShownText::forReview(package.summary), this));
    column->addWidget(plainLabel(ShownText::forReview(package.author) + QStringLiteral(" · ") +
                                ShownText::forReview(package.version),
                            this, QFont(), palette().color(QPalette::PlaceholderText)));
    auto* access = plainLabel(accessText(package), this);
    access->setObjectName(QStringLiteral("access"));
    column->addWidget(access);
    column->addWidget(plainLabel(QStringLiteral("Publisher identity is not verified in this preview."), this,
                            style::caption(), palette().color(QPalette::PlaceholderText)));

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    install_ = new QPushButton(QStringLiteral("Install"), this);
    // Return installs; Escape cancels, as for every dialog.
    install_->setDefault(true);
    // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take Return
    // for itself. With this off, Return reaches Install even then.
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(install_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(install_);
    column->addLayout(buttons);
}

} // namespace kyrozand
