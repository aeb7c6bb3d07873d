#pragma once

// The sheet in which the user reviews a module package before installing it: its
// name, summary, author and version, and what it may access. It shows nothing else of
// the package (no id, permissions, settings, actions, components or script).

#include <QDialog>

#include "zand/ModulePackage.h"

class QPushButton;

namespace kyrozand {

class ModuleReviewSheet final : public QDialog {
    Q_OBJECT
public:
    ModuleReviewSheet(const zand::ModulePackage& package, QWidget* parent);

    [[nodiscard]] const zand::ModulePackage& package() const { return package_; }
    [[nodiscard]] QPushButton* installButton() const { return install_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }

    // The access sentence for a package with or without a device feed.
    [[nodiscard]] static QString accessText(const zand::ModulePackage& package);

private:
    zand::ModulePackage package_;
    QPushButton* install_;
    QPushButton* cancel_;
};

} // namespace kyrozand
