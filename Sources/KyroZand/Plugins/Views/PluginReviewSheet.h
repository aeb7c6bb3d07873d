#pragma once

// The sheet in which the user reviews a native plugin before it is installed, updated
// or restored: its icon, name, summary and version, what it declares it can do, and
// what the package check does and does not establish.

#include <QDialog>

#include <optional>
#include <string>

#include "zand/PluginManifest.h"

class QPushButton;

namespace kyrozand {

class PluginReviewSheet final : public QDialog {
    Q_OBJECT
public:
    enum class Purpose { install, restore };

    // `installedVersion`: the version of the copy this one would replace, shown before
    // the reviewed one ("1.0.0 → 1.0.1") when an update is reviewed.
    PluginReviewSheet(const zand::PluginManifest& manifest, Purpose purpose, QWidget* parent,
                      std::optional<std::string> installedVersion = std::nullopt);

    // "Native plugin · " and the version, or the installed and the reviewed version.
    [[nodiscard]] static QString versionLine(const std::string& version,
                                             const std::optional<std::string>& installedVersion);

    [[nodiscard]] const zand::PluginManifest& manifest() const { return manifest_; }
    [[nodiscard]] QPushButton* confirmButton() const { return confirm_; }
    [[nodiscard]] QPushButton* cancelButton() const { return cancel_; }

    static constexpr const char* restoreWarning =
        "Restore this saved version? Your current plugin will stop. Settings and display placement are "
        "kept, but plugin-owned data is not rewound. Older versions may not understand newer settings. "
        "In-flight actions are not replayed.";
    static constexpr const char* codeWarning =
        "This plugin runs its own application code on your computer. It is not confined by the lightweight "
        "module sandbox. Its declared capabilities are:";
    static constexpr const char* checkNote =
        "The package signature and contents are checked. This preview does not establish publisher trust "
        "or notarization; install plugins you trust.";

private:
    zand::PluginManifest manifest_;
    QPushButton* confirm_;
    QPushButton* cancel_;
};

} // namespace kyrozand
