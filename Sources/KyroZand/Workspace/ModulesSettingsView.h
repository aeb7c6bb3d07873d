#pragma once

// The settings window's modules pane: where the workspace's module list sits, and the
// user's script modules, each installed from a package file or from the example after
// a review, and each with its switches, its declared settings, its last failure, a
// reload and a removal that asks first. Every change goes to the settings store or to
// the module store, and the pane redraws from what they publish; failures show as text
// in the pane, never as a dialog of their own.

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

#include "Workspace/ModuleReviewSheet.h"
#include "zand/ModulePackage.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kyrozand {

class ModuleStore;
class SettingsStore;
class ShelfController;

class ModulesSettingsView final : public QWidget {
    Q_OBJECT
public:
    ModulesSettingsView(ShelfController& controller, SettingsStore& settings, ModuleStore& store,
                        QWidget* parent = nullptr);
    ~ModulesSettingsView() override;

    // Where the example package is looked up.
    QString resourceFolder;

    // The package under review; the review sheet is open while there is one.
    [[nodiscard]] const std::optional<zand::ModulePackage>& pending() const { return pending_; }
    // The module whose removal waits for confirmation.
    [[nodiscard]] const std::optional<std::string>& removing() const { return removing_; }

    // "Hello Zand" of the "Examples" menu.
    void reviewExample();
    // "Install Module…": the package file chooser.
    void choosePackage();
    // Opens the review of a package file, or puts its failure in the notice.
    void reviewPackageFile(const QString& path);
    // "Remove…" of a module.
    void askToRemove(const std::string& id);

    [[nodiscard]] QComboBox* sidePicker() const { return side_; }
    [[nodiscard]] QLabel* noticeLabel() const { return notice_; }
    [[nodiscard]] QWidget* emptySection() const { return empty_; }
    [[nodiscard]] QWidget* moduleSection(const std::string& id) const;
    [[nodiscard]] ModuleReviewSheet* reviewSheet() const { return sheet_; }
    [[nodiscard]] QMessageBox* removeAlert() const { return alert_; }
    [[nodiscard]] QFileDialog* packageChooser() const { return chooser_; }
    [[nodiscard]] QToolButton* examplesButton() const { return examples_; }

private:
    class ModuleSection;

    void scheduleRefresh();
    void refresh();
    void review(zand::ModulePackage package);

    ShelfController& controller_;
    SettingsStore& settings_;
    ModuleStore& store_;
    std::optional<zand::ModulePackage> pending_;
    std::optional<std::string> removing_;

    QComboBox* side_ = nullptr;
    QToolButton* examples_ = nullptr;
    QLabel* notice_ = nullptr;
    QWidget* empty_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::map<std::string, ModuleSection*> moduleSections_;
    QPointer<ModuleReviewSheet> sheet_;
    QPointer<QMessageBox> alert_;
    QPointer<QFileDialog> chooser_;
    bool refreshPending_ = false;
    bool revealNotice_ = false;
};

} // namespace kyrozand
