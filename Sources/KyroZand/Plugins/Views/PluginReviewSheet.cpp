/*
 * Builds the review dialog for one manifest, all of it in the constructor. The purpose decides the
 * confirm button's label and whether the restore warning appears; an installed version only
 * lengthens the version line. The sheet installs and restores nothing: its buttons accept or
 * reject the dialog, and the caller acts on that result. It keeps its own copy of the manifest, so
 * what was reviewed can be read back afterwards.
 */
#include "Plugins/Views/PluginReviewSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Support/ElidedLabel.h"
#include "Workspace/WorkspaceStyle.h"
#include "zand/widgets/PluginIconView.h"

namespace kyrozand {

namespace {

namespace style = WorkspaceStyle;

using WorkspaceStyle::plainLabel;

} // namespace

// The two versions are not compared, so reinstalling 1.0.0 over 1.0.0 shows "1.0.0 → 1.0.0".
QString PluginReviewSheet::versionLine(const std::string& version,
                                       const std::optional<std::string>& installedVersion) {
    QString line = QStringLiteral("Native plugin · ");
    if (installedVersion)
        line += QString::fromStdString(*installedVersion) + QStringLiteral(" \u2192 ");
    return line + QString::fromStdString(version);
}

PluginReviewSheet::PluginReviewSheet(const zand::PluginManifest& manifest, Purpose purpose, QWidget* parent,
                                     std::optional<std::string> installedVersion)
    : QDialog(parent), manifest_(manifest) {
    setObjectName(QStringLiteral("pluginReview"));
    // A window title is a single line, so line breaks in the manifest's name become spaces.
    setWindowTitle(QString::fromStdString(manifest.name).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    setWindowModality(Qt::WindowModal);
    // With the 24 margins on both sides this leaves 452 for the text.
    setFixedWidth(500);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* title = new QHBoxLayout;
    title->setSpacing(10);
    if (manifest.icon) {
        // Widgets get the sheet as parent and the inner layouts join the column, so Qt deletes
        // them all with the sheet.
        auto* icon = new zand::PluginIconView(*manifest.icon, 40, this);
        icon->setObjectName(QStringLiteral("icon"));
        title->addWidget(icon);
    }
    auto* name = new ElidedLabel(QString::fromStdString(manifest.name), this);
    name->setObjectName(QStringLiteral("name"));
    name->setFont(style::title2(QFont::Bold));
    title->addWidget(name, 1);
    column->addLayout(title);

    auto* summary = plainLabel(QString::fromStdString(manifest.summary), this);
    summary->setObjectName(QStringLiteral("summary"));
    column->addWidget(summary);
    auto* version = plainLabel(versionLine(manifest.version, installedVersion), this, QFont(), secondary);
    version->setObjectName(QStringLiteral("version"));
    column->addWidget(version);
    if (purpose == Purpose::restore) {
        auto* warning = plainLabel(QString::fromLatin1(restoreWarning), this);
        warning->setObjectName(QStringLiteral("restoreWarning"));
        column->addWidget(warning);
    }
    column->addWidget(plainLabel(QString::fromLatin1(codeWarning), this));
    // The lines follow the manifest's order and share one object name, so a lookup by that name
    // can find several.
    for (const auto& capability : manifest.capabilities) {
        auto* line = plainLabel(QStringLiteral("• ") + QString::fromStdString(capability), this);
        line->setObjectName(QStringLiteral("capability"));
        column->addWidget(line);
    }
    column->addWidget(plainLabel(QString::fromLatin1(checkNote), this, style::caption(), secondary));

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    confirm_ = new QPushButton(purpose == Purpose::restore ? QStringLiteral("Restore Version")
                                                           : QStringLiteral("Install Plugin"),
                               this);
    // Buttons in a dialog are auto-default, and a focused one takes over as the default. Turning
    // that off for Cancel keeps Enter on the confirm button.
    confirm_->setDefault(true);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm_, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);
}

} // namespace kyrozand
