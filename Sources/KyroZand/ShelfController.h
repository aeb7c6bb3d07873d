#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QScreen;
class QTimer;

namespace kyrozand {

class DisplayShelfController;
class GlobalHotKey;
class MainScheduler;
class TransientCaptionPresenter;

// One connected display as offered to views.
struct DisplayChoice {
    QString id;           // panel key
    QString name;         // the display's name
    QString appearanceID; // appearance key

    friend bool operator==(const DisplayChoice&, const DisplayChoice&) = default;
};

// The single owner of the notch panels. Decides on which displays a panel exists (all,
// or only the first, as the settings say; none while panels are switched off), keeps
// one DisplayShelfController per such display, lists the connected displays, and
// offers the operations that open and collapse panels, including the system-wide
// Ctrl+Alt+N.
//
// The panel set is rebuilt on every change of the screens, on wake, once after any
// change of the settings, and on every switching of `isEnabled`.
class ShelfController final : public QObject {
    Q_OBJECT
public:
    using PanelTable = std::vector<std::pair<QString, std::unique_ptr<DisplayShelfController>>>;

    explicit ShelfController(QObject* parent = nullptr);
    ShelfController(MainScheduler& scheduler, QObject* parent = nullptr);
    ~ShelfController() override;

    // The display identifiers by which the whole system keys per-display data.
    [[nodiscard]] static QString id(const QScreen* screen);
    [[nodiscard]] static QString appearanceID(const QScreen* screen);

    void start();
    void stop();
    void reconcile();

    // Switches panels on and opens the given display's panel with keyboard focus.
    void open(const QString& displayID);
    // Switches panels on and opens the panel of the display under the pointer (else any
    // one), on the given tab when one is given.
    void openAtPointer(const std::optional<QString>& tab, bool focus);
    void openAll();
    void collapse();
    void screenChanged();
    // Opens, with focus, a panel whose workspace shows the plugin's item, and selects it.
    void presentPlugin(const QString& id);

    [[nodiscard]] const QList<DisplayChoice>& displays() const { return displays_; }
    [[nodiscard]] const PanelTable& panels() const { return panels_; }
    [[nodiscard]] DisplayShelfController* panel(const QString& displayID) const;
    [[nodiscard]] bool shortcutAvailable() const { return shortcutAvailable_; }
    // Plugins' floating captions; shown while the controller runs.
    [[nodiscard]] TransientCaptionPresenter& transientCaption() const { return *transientCaption_; }
    [[nodiscard]] bool isEnabled() const { return enabled_; }
    // How long every panel stays collapsed before the open panel's memory is released.
    static constexpr std::chrono::seconds releaseDelay{30};
    // Whether that release is waiting for its time.
    [[nodiscard]] bool releasePending() const;
    // Every assignment, also of the same value, rebuilds the panel set.
    void setEnabled(bool enabled);

Q_SIGNALS:
    void displaysChanged();
    void panelsChanged();
    void shortcutAvailableChanged(bool available);
    void enabledChanged(bool enabled);

private:
    void hotKeyPressed();
    void scheduleReconcile();
    // Once every panel has stayed collapsed for `releaseDelay`, what only an open panel
    // needed goes back to the system.
    void panelExpandedChanged();
    void releaseOpenPanelMemory();
    void watchScreen(QScreen* screen);
    [[nodiscard]] DisplayShelfController* panelUnderPointer() const;

    MainScheduler& scheduler_;
    QList<DisplayChoice> displays_;
    PanelTable panels_;
    bool shortcutAvailable_ = false;
    std::unique_ptr<GlobalHotKey> hotKey_;
    std::unique_ptr<TransientCaptionPresenter> transientCaption_;
    bool enabled_ = true;
    bool running_ = false;
    bool reconcilePending_ = false;
    QList<QMetaObject::Connection> observers_;
    QTimer* releaseTimer_ = nullptr;
};

} // namespace kyrozand
