#pragma once

// The single object through which views and controllers read and change the user's
// settings. Each setting is one user-defaults key with a fixed default that is never
// written for it; a key holding a value of another type reads as the default. Every
// write through the store announces itself (`objectWillChange`) before it stores.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

#include "Support/LoginItem.h"
#include "Support/ZandAppearance.h"

namespace kyrozand {

class UserDefaults;

// One entry of the stored per-display overrides, as far as it can be read: its display
// appearance identifier, and the display's name when the entry holds one.
struct DisplayOverride {
    QString identifier;
    std::optional<QString> name;

    friend bool operator==(const DisplayOverride&, const DisplayOverride&) = default;
};

class SettingsStore final : public QObject {
    Q_OBJECT
public:
    // User-defaults keys.
    static inline const QString kModulePickerSide = QStringLiteral("modules.pickerSide");
    static inline const QString kOpenOnHover = QStringLiteral("openOnHover");
    static inline const QString kHoverDelay = QStringLiteral("hoverDelay");
    static inline const QString kShowOnAllDisplays = QStringLiteral("showOnAllDisplays");
    static inline const QString kHapticFeedback = QStringLiteral("hapticFeedback");
    static inline const QString kOpenCornerRadius = QStringLiteral("openCornerRadius");
    static inline const QString kShowBorderGlow = QStringLiteral("showBorderGlow");
    static inline const QString kBackgroundStyle = QStringLiteral("appearance.backgroundStyle");
    static inline const QString kGradientStartHex = QStringLiteral("appearance.gradientStartHex");
    static inline const QString kGradientEndHex = QStringLiteral("appearance.gradientEndHex");
    static inline const QString kAccentHex = QStringLiteral("appearance.accentHex");
    static inline const QString kOpenWidth = QStringLiteral("appearance.openWidth");
    static inline const QString kOpenHeight = QStringLiteral("appearance.openHeight");
    static inline const QString kBackgroundOpacity = QStringLiteral("appearance.opacity");
    static inline const QString kBackgroundFades = QStringLiteral("appearance.fades");
    static inline const QString kStartOpacity = QStringLiteral("appearance.startOpacity");
    static inline const QString kEndOpacity = QStringLiteral("appearance.endOpacity");
    static inline const QString kGradientDirection = QStringLiteral("appearance.direction");
    static inline const QString kDisplayAppearanceData = QStringLiteral("appearance.displays.v1");
    static inline const QString kVisibleTabsCSV = QStringLiteral("layout.visibleTabs");
    static inline const QString kDefaultTabRaw = QStringLiteral("layout.defaultTab");
    static inline const QString kHomeLayout = QStringLiteral("layout.homeLayout");
    static inline const QString kMediaLiveActivity = QStringLiteral("mediaLiveActivity");
    static inline const QString kTimerLiveActivity = QStringLiteral("timerLiveActivity");
    static inline const QString kBatteryLiveActivity = QStringLiteral("batteryLiveActivity");
    static inline const QString kCalendarLiveActivity = QStringLiteral("calendarLiveActivity");
    static inline const QString kTodosLiveActivity = QStringLiteral("todosLiveActivity");
    static inline const QString kReplaceSystemHUD = QStringLiteral("replaceSystemHUD");

    // The one store of the running application, over the shared defaults and login item.
    [[nodiscard]] static SettingsStore& shared();

    // Seconds since 1970 on the wall clock.
    using WallClock = std::function<double()>;

    // Brings every stored number of the settings file into its range (see
    // `numericRanges`) before anything reads it; instants are bounded from `wall`'s now.
    SettingsStore(UserDefaults& defaults, LoginItem& loginItem, QObject* parent = nullptr);
    SettingsStore(UserDefaults& defaults, LoginItem& loginItem, WallClock wall, QObject* parent = nullptr);

    // A number of the settings file and its range, with the name the user knows it by.
    struct NumericRange {
        QString key;
        double lowest;
        double highest;
        bool whole; // stored as a whole number
        QString name;
        // An instant in seconds since 1970, 0 for none: `highest` counts from now.
        bool afterNow = false;
    };
    // Every number kept in the settings file, whoever reads it: what the panes edit
    // (with the range the pane offers) and the timers' restart state (with the range a
    // countdown or a pomodoro phase can have).
    [[nodiscard]] static const QList<NumericRange>& numericRanges();
    // Moves each stored number outside its range to the nearer end, stores it, and
    // tells the settings notice which settings were changed. Returns their names, each
    // once.
    QStringList bringNumbersIntoRange();

    [[nodiscard]] QString modulePickerSide() const;
    void setModulePickerSide(const QString& value);
    [[nodiscard]] bool openOnHover() const;
    void setOpenOnHover(bool value);
    [[nodiscard]] double hoverDelay() const; // seconds
    void setHoverDelay(double value);
    [[nodiscard]] bool showOnAllDisplays() const;
    void setShowOnAllDisplays(bool value);
    [[nodiscard]] bool hapticFeedback() const;
    void setHapticFeedback(bool value);

    // The thirteen keys of the shared appearance, one by one (stored as given).
    [[nodiscard]] double openCornerRadius() const;
    void setOpenCornerRadius(double value);
    [[nodiscard]] bool showBorderGlow() const;
    void setShowBorderGlow(bool value);
    [[nodiscard]] QString backgroundStyle() const;
    void setBackgroundStyle(const QString& value);
    [[nodiscard]] QString gradientStartHex() const;
    void setGradientStartHex(const QString& value);
    [[nodiscard]] QString gradientEndHex() const;
    void setGradientEndHex(const QString& value);
    [[nodiscard]] QString accentHex() const;
    void setAccentHex(const QString& value);
    [[nodiscard]] double openWidth() const;
    void setOpenWidth(double value);
    [[nodiscard]] double openHeight() const;
    void setOpenHeight(double value);
    [[nodiscard]] double backgroundOpacity() const;
    void setBackgroundOpacity(double value);
    [[nodiscard]] bool backgroundFades() const;
    void setBackgroundFades(bool value);
    [[nodiscard]] double startOpacity() const;
    void setStartOpacity(double value);
    [[nodiscard]] double endOpacity() const;
    void setEndOpacity(double value);
    [[nodiscard]] QString gradientDirection() const;
    void setGradientDirection(const QString& value);

    // The per-display overrides as stored: a JSON object of DisplayAppearance records
    // keyed by display appearance identifier. Empty by default.
    [[nodiscard]] QByteArray displayAppearanceData() const;
    void setDisplayAppearanceData(const QByteArray& value);

    [[nodiscard]] QString visibleTabsCSV() const;
    void setVisibleTabsCSV(const QString& value);
    [[nodiscard]] QString defaultTabRaw() const;
    void setDefaultTabRaw(const QString& value);
    [[nodiscard]] QString homeLayout() const;
    void setHomeLayout(const QString& value);
    [[nodiscard]] bool mediaLiveActivity() const;
    void setMediaLiveActivity(bool value);
    [[nodiscard]] bool timerLiveActivity() const;
    void setTimerLiveActivity(bool value);
    [[nodiscard]] bool batteryLiveActivity() const;
    void setBatteryLiveActivity(bool value);
    [[nodiscard]] bool calendarLiveActivity() const;
    void setCalendarLiveActivity(bool value);
    [[nodiscard]] bool todosLiveActivity() const;
    void setTodosLiveActivity(bool value);
    [[nodiscard]] bool replaceSystemHUD() const;
    void setReplaceSystemHUD(bool value);

    // The shared appearance, assembled from its thirteen keys and normalized. Writing
    // normalizes first, then writes the keys one by one, each announced.
    [[nodiscard]] ZandAppearance sharedAppearance() const;
    void setSharedAppearance(const ZandAppearance& appearance);

    // What the display's panel shows: its override, else the shared appearance; normalized.
    [[nodiscard]] ZandAppearance appearance(const QString& displayID) const;
    // Stores the normalized appearance as the display's override, with its name.
    void setAppearance(const ZandAppearance& appearance, const QString& displayID, const QString& name);
    // Drops the display's override so it follows the shared appearance again.
    void useSharedAppearance(const QString& displayID);
    // The stored overrides in ascending order of their identifiers, read entry by entry:
    // an entry that is no appearance record is still listed, without a name unless it
    // holds a text "name". Data that is no JSON object lists nothing.
    [[nodiscard]] std::vector<DisplayOverride> displayOverrides() const;

    // Whether the application starts at login; a failed change is logged, and the next
    // read tells the actual state. An autostart entry that starts another program is
    // replaced only when `replacing` is that entry as the user was shown it.
    [[nodiscard]] bool launchAtLogin() const;
    [[nodiscard]] LoginItem::Entry launchAtLoginEntry() const;
    // What failed or was refused, as LoginItem::setEnabled tells it (and logged), or
    // nothing when the entry is as asked.
    std::optional<QString> setLaunchAtLogin(bool enabled,
                                            const std::optional<LoginItem::Entry>& replacing = std::nullopt);

    [[nodiscard]] UserDefaults& defaults() const { return defaults_; }

Q_SIGNALS:
    // Sent before every write through the store.
    void objectWillChange();

private:
    [[nodiscard]] bool readBoolean(const QString& key, bool fallback) const;
    [[nodiscard]] double readNumber(const QString& key, double fallback) const;
    [[nodiscard]] QString readText(const QString& key, const QString& fallback) const;
    void writeBoolean(const QString& key, bool value);
    void writeNumber(const QString& key, double value);
    void writeText(const QString& key, const QString& value);
    void writeOverrides(const zand::json::Value& table);

    UserDefaults& defaults_;
    LoginItem& loginItem_;
    WallClock wall_;
};

} // namespace kyrozand
