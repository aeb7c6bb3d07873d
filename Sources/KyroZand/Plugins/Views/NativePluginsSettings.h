#pragma once

// The settings for independent plugins: install or update a plugin after reviewing
// it, and for each installed one its status, switches, settings, restart, removal
// and the restore of a previous version after a second review. Everything lasting is
// done by the plugin store; the pane keeps only what is under review.

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Plugins/Views/PluginBundleChooser.h"
#include "Plugins/Views/PluginReviewSheet.h"
#include "ShelfController.h"
#include "Support/LocaleDates.h"
#include "zand/PluginManifest.h"

class QLabel;
class QVBoxLayout;

namespace kyrozand {

class NativePluginStore;

// When a saved copy was replaced, under its version: "Replaced on Dec 15, 2026, 3:57 PM"
// where dates are English, the date and time alone in another locale ("15. Dez. 2026,
// 15:57"), so no English word stands before them.
[[nodiscard]] QString replacedText(const zand::Date& date, const QString& locale = LocaleDates::current());

class NativePluginsSettings final : public QWidget {
    Q_OBJECT
public:
    struct RestoreContext {
        std::string id;
        std::string folder;
        std::string current; // the installed copy's fingerprint when the review began
    };

    NativePluginsSettings(QList<DisplayChoice> displays, NativePluginStore& store, QWidget* parent = nullptr);
    ~NativePluginsSettings() override;

    void setDisplays(QList<DisplayChoice> displays);

    // "Install or Update Plugin…": the bundle chooser.
    void choose();
    // Reviews the bundle at `path`, or puts the inspection's sentence in the notice.
    void reviewBundle(const QString& path);
    // "Restore <version>…" of a saved version.
    void reviewRestore(const std::string& id, const std::string& folder);
    // "Remove…" of a plugin.
    void askToRemove(const std::string& id);

    [[nodiscard]] const std::optional<zand::PluginManifest>& pending() const { return pending_; }
    [[nodiscard]] const std::optional<RestoreContext>& restoreContext() const { return restoreContext_; }
    [[nodiscard]] const std::optional<std::string>& removing() const { return removing_; }
    [[nodiscard]] const std::string& fingerprint() const { return fingerprint_; }

    [[nodiscard]] QLabel* noticeLabel() const { return notice_; }
    [[nodiscard]] QWidget* pluginSection(const std::string& id) const;
    [[nodiscard]] PluginBundleChooser* chooser() const { return chooser_; }
    [[nodiscard]] PluginReviewSheet* reviewSheet() const { return sheet_; }
    [[nodiscard]] QMessageBox* removeAlert() const { return alert_; }
    // Where the action access settings are placed, between the install section and
    // the plugins.
    [[nodiscard]] QVBoxLayout* accessPlace() const { return access_; }

Q_SIGNALS:
    // A review sheet opened (tests and the settings window wait for it).
    void reviewOpened();

private:
    void scheduleRefresh();
    void refresh();
    void review(const zand::PluginManifest& manifest, const std::filesystem::path& source,
                const std::string& fingerprint);
    [[nodiscard]] QWidget* makeSection(const struct NativePluginRecord& record);
    void updateSection(QWidget* section, const struct NativePluginRecord& record);
    [[nodiscard]] QString sectionShape(const struct NativePluginRecord& record) const;
    // A refusal goes to the store's notice at the top of the pane; the pane scrolls to
    // it, wherever the button that was pressed stands.
    void showRefusal(const QString& sentence);

    QList<DisplayChoice> displays_;
    NativePluginStore& store_;
    std::optional<std::filesystem::path> source_;
    std::optional<zand::PluginManifest> pending_;
    std::string fingerprint_;
    std::optional<std::string> removing_;
    std::optional<RestoreContext> restoreContext_;
    // Which plugins show their previous versions, kept across redraws.
    std::set<std::string> expanded_;

    QLabel* notice_ = nullptr;
    QVBoxLayout* access_ = nullptr;
    QVBoxLayout* sections_ = nullptr;
    std::map<std::string, QWidget*> pluginSections_;
    QPointer<PluginBundleChooser> chooser_;
    QPointer<PluginReviewSheet> sheet_;
    QPointer<QMessageBox> alert_;
    bool refreshPending_ = false;
    // The plugin just installed or restored, to be scrolled into view once it is listed.
    std::optional<std::string> revealing_;
    bool revealNotice_ = false;
    // The refusal this pane last put into the store's notice: the next review clears it
    // when the notice still says it, and leaves any other (the store's own) standing.
    std::optional<QString> refusal_;
};

} // namespace kyrozand
