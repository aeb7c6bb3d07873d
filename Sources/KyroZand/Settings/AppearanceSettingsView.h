#pragma once

// The Appearance pane: the look of the open panel, for the shared appearance or for one
// display that has its own, with a live preview. Every change is stored at once through
// the settings store; the panels follow the store.

#include <QList>

#include <functional>

#include "Settings/SettingsForm.h"
#include "Support/ZandAppearance.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace kyrozand {

class AppearancePreview;
class ColorWell;
class DimensionValueField;
class SettingsStore;
class ShelfController;
struct DisplayChoice;

class AppearanceSettingsView final : public SettingsForm {
    Q_OBJECT
public:
    static inline const QString shared = QStringLiteral("shared");

    // `reduceTransparency` tells whether the desktop asks for opaque backgrounds.
    AppearanceSettingsView(ShelfController& controller, SettingsStore& settings,
                           std::function<bool()> reduceTransparency, QWidget* parent = nullptr);

    // What is being edited: "shared" or a display's appearance identifier.
    [[nodiscard]] const QString& target() const { return target_; }
    void setTarget(const QString& target);

    // The appearance being edited, and whether the target display has its own.
    [[nodiscard]] ZandAppearance appearance() const;
    [[nodiscard]] bool isCustom() const;
    // The name the target display's override is stored under.
    [[nodiscard]] QString targetName() const;

private:
    struct PercentRow {
        QSlider* slider;
        QLabel* text;
        double ZandAppearance::*field;
    };
    struct DimensionRow {
        QSlider* slider;
        DimensionValueField* field;
        double ZandAppearance::*member;
        double lowest;
        double step;
    };

    void buildDisplaySection();
    void buildBackgroundSection();
    void buildAccentSection();
    void buildSizeSection();
    QWidget* percentRow(const QString& title, double ZandAppearance::*field, QWidget* parent);
    QWidget* dimensionRow(const QString& title, double ZandAppearance::*member, double lowest, double highest,
                          double step, QWidget* parent);
    void write(const std::function<void(ZandAppearance&)>& change);
    void setInheritance(bool inherit);
    void rebuildTargets();
    void scheduleRefresh();
    void refresh();
    [[nodiscard]] const DisplayChoice* connectedTarget() const;

    ShelfController& controller_;
    SettingsStore& settings_;
    std::function<bool()> reduceTransparency_;
    QString target_ = shared;
    bool refreshPending_ = false;

    Section display_;
    QComboBox* targetPicker_ = nullptr;
    QCheckBox* inheritance_ = nullptr;
    QPushButton* showOnDisplay_ = nullptr;
    QLabel* targetNote_ = nullptr;
    AppearancePreview* preview_ = nullptr;

    Section background_;
    Section accent_;
    Section size_;
    QComboBox* style_ = nullptr;
    QLabel* startColorLabel_ = nullptr;
    ColorWell* startColor_ = nullptr;
    ColorWell* endColor_ = nullptr;
    QCheckBox* fades_ = nullptr;
    QWidget* startOpacityRow_ = nullptr;
    QWidget* endOpacityRow_ = nullptr;
    QLabel* fadeNote_ = nullptr;
    QComboBox* direction_ = nullptr;
    QLabel* reduceNote_ = nullptr;
    ColorWell* accentColor_ = nullptr;
    QCheckBox* glow_ = nullptr;
    QList<PercentRow> percents_;
    QList<DimensionRow> dimensions_;
};

} // namespace kyrozand
