#pragma once

// The chooser for a plugin bundle: our own file dialog, the same on every desktop. A
// folder whose name ends in ".app" (in any letter case) is a bundle and is chosen as a
// whole, from the confirm button ("Review Plugin" while a bundle is selected), by a
// double click or by Return; other folders open as usual. Plain files can be chosen
// too, so the inspection can say why they are not a plugin; so can a symbolic link,
// which is passed on as the link.

#include "Support/FileChooser.h"

#include <optional>

namespace kyrozand {

class PluginBundleChooser final : public FileChooser {
    Q_OBJECT
public:
    explicit PluginBundleChooser(QWidget* parent = nullptr);

    // Whether `path` is taken whole rather than opened.
    [[nodiscard]] static bool isBundle(const QString& path);

    // Chooses `path` as the dialog's confirm button would.
    void choose(const QString& path);

Q_SIGNALS:
    void bundleChosen(const QString& path);

public Q_SLOTS:
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    [[nodiscard]] std::optional<QString> selectedBundle() const;
    // The confirm button reviews a selected bundle, whatever the dialog named it.
    void nameButton();
};

} // namespace kyrozand
