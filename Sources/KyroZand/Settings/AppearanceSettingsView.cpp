/*
 * Edits one appearance at a time, the shared one or a display's own, with the settings store as
 * the only place its values live. A control's signal goes to write, which loads the target's
 * appearance, changes one field and stores the result. The store's change signal then queues a
 * refresh, which copies the stored values back into the controls and the preview. Controls are set
 * with their signals blocked on that way back, or showing a value would count as an edit. target_
 * decides which appearance both directions use.
 */
#include "Settings/AppearanceSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "Settings/AppearancePreview.h"
#include "Settings/ColorWell.h"
#include "Settings/DimensionValueField.h"
#include "Settings/SettingsText.h"
#include "ShelfController.h"
#include "Support/ColorText.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace {

// The title is what the user reads; the value is the item data that is stored in the appearance
// and looked up again by showChoice, so the two can be changed independently.
struct Choice {
    const char* title;
    const char* value;
};
constexpr Choice styles[] = {
    {"Pure black", "black"},
    {"Solid color", "solid"},
    {"Color gradient", "gradient"},
    {"Tinted by artwork", "artwork"},
};
constexpr Choice directions[] = {
    {"Top to bottom", "vertical"},
    {"Left to right", "horizontal"},
    {"Diagonal", "diagonal"},
};

// The first item added to an empty combo box becomes current and emits currentIndexChanged. The
// callers connect after this returns, so filling the box writes nothing to the store.
QComboBox* choiceBox(const Choice* begin, const Choice* end, QWidget* parent) {
    auto* box = new QComboBox(parent);
    for (const Choice* c = begin; c != end; ++c)
        box->addItem(QString::fromUtf8(c->title), QString::fromUtf8(c->value));
    return box;
}

// A stored value that is not among the choices gives index -1, which leaves the box without a
// selection; the blocked signal keeps the stored value as it is.
void showChoice(QComboBox* box, const QString& value) {
    const QSignalBlocker block(box);
    box->setCurrentIndex(box->findData(value));
}

// Without the blocker, showing a stored state would emit toggled and be written back as if the
// user had clicked.
void showChecked(QCheckBox* box, bool on) {
    const QSignalBlocker block(box);
    box->setChecked(on);
}

// A slider being dragged keeps the position under the pointer.
void showSlider(QSlider* slider, int value) {
    if (slider->isSliderDown())
        return;
    // The slider holds a rounded position, so an unblocked setValue could change the stored value:
    // 0.333 is shown as 33 and would come back as 0.33.
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

// Tells which store keys can change what this pane shows. A key missing here would leave the
// controls on the old value after a change, since write does not refresh them itself.
bool isAppearanceKey(const QString& key) {
    static const QString keys[] = {
        SettingsStore::kBackgroundStyle,   SettingsStore::kGradientStartHex,
        SettingsStore::kGradientEndHex,    SettingsStore::kAccentHex,
        SettingsStore::kBackgroundOpacity, SettingsStore::kBackgroundFades,
        SettingsStore::kStartOpacity,      SettingsStore::kEndOpacity,
        SettingsStore::kGradientDirection, SettingsStore::kShowBorderGlow,
        SettingsStore::kOpenWidth,         SettingsStore::kOpenHeight,
        SettingsStore::kOpenCornerRadius,  SettingsStore::kDisplayAppearanceData,
    };
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(ShelfController& controller, SettingsStore& settings,
                                               std::function<bool()> reduceTransparency, QWidget* parent)
    : SettingsForm(parent), controller_(controller), settings_(settings),
      reduceTransparency_(std::move(reduceTransparency)) {
    setObjectName(QStringLiteral("appearancePane"));
    // The four build steps create the widgets that rebuildTargets and refresh use without null
    // checks, so they must come first.
    buildDisplaySection();
    buildBackgroundSection();
    buildAccentSection();
    buildSizeSection();
    rebuildTargets();
    refresh();

    // Hears edits made elsewhere as well as the pane's own, so both take the same path into the
    // controls.
    connect(&settings_.defaults(), &UserDefaults::changed, this, [this](const QString& key) {
        // An override that is added, removed or renamed can change the list of targets, so the
        // picker is rebuilt before the queued refresh runs.
        if (key == SettingsStore::kDisplayAppearanceData)
            rebuildTargets();
        if (isAppearanceKey(key))
            scheduleRefresh();
    });
    // A display coming or going changes the picker, and also whether the button that opens the
    // panel on the target is shown.
    connect(&controller_, &ShelfController::displaysChanged, this, [this] {
        rebuildTargets();
        scheduleRefresh();
    });
}

// --- building -------------------------------------------------------------------------

void AppearanceSettingsView::buildDisplaySection() {
    display_ = addSection(QStringLiteral("Display"));
    targetPicker_ = new QComboBox(display_.box);
    targetPicker_->setObjectName(QStringLiteral("appearanceTarget"));
    // The box is sized for 12 characters instead of its longest entry, so a long display name does
    // not widen the pane.
    targetPicker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    targetPicker_->setMinimumContentsLength(12);
    connect(targetPicker_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is chosen, and the current target stays.
        if (index >= 0)
            setTarget(targetPicker_->itemData(index).toString());
    });
    display_.form->addRow(plainLabel(QStringLiteral("Appearance for"), display_.box), targetPicker_);

    inheritance_ = new QCheckBox(QStringLiteral("Use shared appearance"), display_.box);
    inheritance_->setObjectName(QStringLiteral("useSharedAppearance"));
    connect(inheritance_, &QCheckBox::toggled, this, &AppearanceSettingsView::setInheritance);
    display_.form->addRow(inheritance_);

    showOnDisplay_ = new QPushButton(QStringLiteral("Show the Zand on This Display"), display_.box);
    showOnDisplay_->setObjectName(QStringLiteral("showOnDisplay"));
    connect(showOnDisplay_, &QPushButton::clicked, this, [this] {
        // The display is looked up at the click, not when the button is shown, because it may have
        // been unplugged in between.
        if (const DisplayChoice* display = connectedTarget())
            controller_.open(display->id);
    });
    display_.form->addRow(showOnDisplay_);

    targetNote_ = note(QString(), display_.box);
    targetNote_->setObjectName(QStringLiteral("targetNote"));
    display_.form->addRow(targetNote_);

    const Section previewSection = addSection(QStringLiteral("Preview"));
    preview_ = new AppearancePreview(previewSection.box);
    previewSection.form->addRow(preview_);
}

void AppearanceSettingsView::buildBackgroundSection() {
    background_ = addSection(QStringLiteral("Background"));
    QWidget* box = background_.box;
    QFormLayout* form = background_.form;

    style_ = choiceBox(std::begin(styles), std::end(styles), box);
    style_->setObjectName(QStringLiteral("backgroundStyle"));
    connect(style_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const QString value = style_->itemData(index).toString();
        write([&](ZandAppearance& a) { a.backgroundStyle = value; });
    });
    form->addRow(plainLabel(QStringLiteral("Style"), box), style_);

    startColorLabel_ = plainLabel(QStringLiteral("Background color"), box);
    startColor_ = new ColorWell(QStringLiteral("Background color"), box);
    startColor_->setObjectName(QStringLiteral("startColor"));
    connect(startColor_, &ColorWell::colorChosen, this,
            [this](const QColor& c) { write([&](ZandAppearance& a) { a.startHex = hexString(c); }); });
    form->addRow(startColorLabel_, startColor_);

    endColor_ = new ColorWell(QStringLiteral("End color"), box);
    endColor_->setObjectName(QStringLiteral("endColor"));
    connect(endColor_, &ColorWell::colorChosen, this,
            [this](const QColor& c) { write([&](ZandAppearance& a) { a.endHex = hexString(c); }); });
    form->addRow(plainLabel(QStringLiteral("End color"), box), endColor_);

    form->addRow(percentRow(QStringLiteral("Background opacity"), &ZandAppearance::opacity, box));

    fades_ = new QCheckBox(QStringLiteral("Transparency gradient"), box);
    fades_->setObjectName(QStringLiteral("fades"));
    connect(fades_, &QCheckBox::toggled, this,
            [this](bool on) { write([&](ZandAppearance& a) { a.fades = on; }); });
    form->addRow(fades_);

    // The row widget is kept, not just its slider, because refresh hides label, slider and number
    // together when the fade is off.
    startOpacityRow_ = percentRow(QStringLiteral("Start opacity"), &ZandAppearance::startOpacity, box);
    form->addRow(startOpacityRow_);
    endOpacityRow_ = percentRow(QStringLiteral("End opacity"), &ZandAppearance::endOpacity, box);
    form->addRow(endOpacityRow_);
    fadeNote_ = note(
        QStringLiteral("End opacities multiply the background opacity. 0% is clear; 100% is opaque."), box);
    form->addRow(fadeNote_);

    direction_ = choiceBox(std::begin(directions), std::end(directions), box);
    direction_->setObjectName(QStringLiteral("direction"));
    connect(direction_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        const QString value = direction_->itemData(index).toString();
        write([&](ZandAppearance& a) { a.direction = value; });
    });
    form->addRow(plainLabel(QStringLiteral("Direction"), box), direction_);

    reduceNote_ = note(QStringLiteral("Reduce Transparency is on, so Zand backgrounds stay opaque."), box);
    reduceNote_->setObjectName(QStringLiteral("reduceTransparencyNote"));
    form->addRow(reduceNote_);
    form->addRow(note(
        QStringLiteral("Transparency affects the background."), box));
}

void AppearanceSettingsView::buildAccentSection() {
    accent_ = addSection(QStringLiteral("Accent"));
    accentColor_ = new ColorWell(QStringLiteral("Accent color"), accent_.box);
    accentColor_->setObjectName(QStringLiteral("accentColor"));
    connect(accentColor_, &ColorWell::colorChosen, this,
            [this](const QColor& c) { write([&](ZandAppearance& a) { a.accentHex = hexString(c); }); });
    accent_.form->addRow(plainLabel(QStringLiteral("Accent color"), accent_.box), accentColor_);
    glow_ = new QCheckBox(QStringLiteral("Border glow"), accent_.box);
    glow_->setObjectName(QStringLiteral("borderGlow"));
    connect(glow_, &QCheckBox::toggled, this,
            [this](bool on) { write([&](ZandAppearance& a) { a.borderGlow = on; }); });
    accent_.form->addRow(glow_);
}

void AppearanceSettingsView::buildSizeSection() {
    size_ = addSection(QStringLiteral("Open Zand size"));
    size_.form->addRow(
        dimensionRow(QStringLiteral("Width"), &ZandAppearance::width, 600, 3840, 1, size_.box));
    size_.form->addRow(
        note(QStringLiteral("The Tray and Automations tabs open at this width and height. The Zand tab "
                            "takes this width too, at least 900 px, and the height of its 16:9 "
                            "workspace. Enter a width in pixels and press Return. Each Zand fits within "
                            "its screen; the saved width is kept."),
             size_.box));
    // A step of 20 gives the slider (560 - 300) / 20 = 13 steps, so it has 14 positions; width and
    // corner radius move by 1.
    size_.form->addRow(
        dimensionRow(QStringLiteral("Height"), &ZandAppearance::height, 300, 560, 20, size_.box));
    size_.form->addRow(
        dimensionRow(QStringLiteral("Corner radius"), &ZandAppearance::cornerRadius, 10, 40, 1, size_.box));
}

// Makes a slider from 0 to 100 for a field that holds a fraction. The pointer to member lets one
// function serve all three opacities: the slider writes through it, and refresh reads through it
// from percents_.
QWidget* AppearanceSettingsView::percentRow(const QString& title, double ZandAppearance::*field,
                                            QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = plainLabel(title, row);
    label->setFixedWidth(135);
    layout->addWidget(label);
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(title);
    slider->setRange(0, 100);
    slider->setAccessibleName(title);
    connect(slider, &QSlider::valueChanged, this,
            [this, field](int value) { write([&](ZandAppearance& a) { a.*field = value / 100.0; }); });
    layout->addWidget(slider, 1);
    auto* text = plainLabel(QString(), row);
    text->setObjectName(title + QStringLiteral(" value"));
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    text->setFixedWidth(40);
    text->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(text);
    percents_.append({slider, text, field});
    return row;
}

// Pairs a slider with a number field for the same member. Both write through write, and the entry
// in dimensions_ lets refresh bring them back in line with the store.
QWidget* AppearanceSettingsView::dimensionRow(const QString& title, double ZandAppearance::*member,
                                              double lowest, double highest, double step, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(plainLabel(title, row));
    // The slider counts steps from the lowest value.
    auto* slider = new QSlider(Qt::Horizontal, row);
    slider->setObjectName(title);
    slider->setRange(0, static_cast<int>(std::lround((highest - lowest) / step)));
    slider->setAccessibleName(title);
    connect(slider, &QSlider::valueChanged, this, [this, member, lowest, step](int steps) {
        // For the height, position 7 gives 300 + 7 * 20 = 440.
        write([&](ZandAppearance& a) { a.*member = lowest + steps * step; });
    });
    layout->addWidget(slider, 1);
    // The field gets functions instead of a value: the getter calls appearance() each time, so it
    // follows a change of target without being made again.
    auto* field = new DimensionValueField(
        title, lowest, highest, [this, member] { return appearance().*member; },
        [this, member](double value) { write([&](ZandAppearance& a) { a.*member = value; }); }, row);
    field->setObjectName(title + QStringLiteral(" field"));
    layout->addWidget(field);
    dimensions_.append({slider, field, member, lowest, step});
    return row;
}

// --- the target and its appearance ----------------------------------------------------

void AppearanceSettingsView::setTarget(const QString& target) {
    if (target == target_)
        return;
    // Set before the picker and the refresh, since both read target_ to find what to show.
    target_ = target;
    {
        const QSignalBlocker block(targetPicker_);
        targetPicker_->setCurrentIndex(targetPicker_->findData(target_));
    }
    // Runs at once instead of through scheduleRefresh, so the controls already show the new target
    // when setTarget returns.
    refresh();
    // Each field shows the new target's value, also one being typed in.
    for (const DimensionRow& row : std::as_const(dimensions_))
        row.field->refresh();
}

// Null when no display in the controller's list has the target's identifier, as for an unplugged
// one. The callers use the pointer at once and do not store it, as the list can change.
const DisplayChoice* AppearanceSettingsView::connectedTarget() const {
    for (const DisplayChoice& display : controller_.displays())
        if (display.appearanceID == target_)
            return &display;
    return nullptr;
}

// Read from the store on each call; the pane keeps no copy that could fall behind.
ZandAppearance AppearanceSettingsView::appearance() const {
    return target_ == shared ? settings_.sharedAppearance() : settings_.appearance(target_);
}

// False for the shared appearance too, although that can be edited, so refresh tests for both
// cases before it enables the sections.
bool AppearanceSettingsView::isCustom() const {
    if (target_ == shared)
        return false;
    for (const DisplayOverride& entry : settings_.displayOverrides())
        if (entry.identifier == target_)
            return true;
    return false;
}

// Prefers the name the connected display has now, then the one saved with its override, then a
// plain word. An override saved without a name falls through to that last case.
QString AppearanceSettingsView::targetName() const {
    if (const DisplayChoice* display = connectedTarget())
        return display->name;
    for (const DisplayOverride& entry : settings_.displayOverrides())
        if (entry.identifier == target_ && entry.name)
            return *entry.name;
    return QStringLiteral("Display");
}

// The whole appearance is stored each time, so it is read first to keep the fields the edit leaves
// alone. The change runs before this returns, which is why the callers' lambdas may capture local
// values by reference. For a display, storing makes or updates an override; refresh disables the
// sections of a display that follows the shared appearance, so its controls do not create one by
// accident.
void AppearanceSettingsView::write(const std::function<void(ZandAppearance&)>& change) {
    ZandAppearance edited = appearance();
    change(edited);
    if (target_ == shared)
        settings_.setSharedAppearance(edited);
    else
        // Each edit also brings the stored name up to date.
        settings_.setAppearance(edited, target_, targetName());
}

void AppearanceSettingsView::setInheritance(bool inherit) {
    // The shared appearance has nothing to inherit from, and an override must not be stored under
    // its name.
    if (target_ == shared)
        return;
    if (inherit)
        settings_.useSharedAppearance(target_);
    else
        // The override starts as a copy of the shared appearance as it is now.
        settings_.setAppearance(settings_.sharedAppearance(), target_, targetName());
}

void AppearanceSettingsView::rebuildTargets() {
    // Clearing the box and adding the first item both move the current index. Unblocked, that
    // first item would call setTarget with the shared appearance and lose the target being edited.
    const QSignalBlocker block(targetPicker_);
    targetPicker_->clear();
    targetPicker_->addItem(QStringLiteral("Shared appearance"), shared);
    QStringList connected;
    for (const DisplayChoice& display : controller_.displays()) {
        targetPicker_->addItem(display.name, display.appearanceID);
        connected.append(display.appearanceID);
    }
    // Overrides of displays not plugged in stay editable, after the connected ones.
    for (const DisplayOverride& entry : settings_.displayOverrides()) {
        // A connected display with an override is already in the list; adding it again would show
        // it twice, once wrongly marked as disconnected.
        if (connected.contains(entry.identifier))
            continue;
        targetPicker_->addItem(entry.name.value_or(QStringLiteral("Display")) +
                                   QStringLiteral(" (disconnected)"),
                               entry.identifier);
    }
    // A target no longer offered (a display unplugged without an override) shows no choice.
    targetPicker_->setCurrentIndex(targetPicker_->findData(target_));
}

void AppearanceSettingsView::scheduleRefresh() {
    // The store writes an appearance key by key; one refresh after the last shows it whole.
    if (refreshPending_)
        return;
    // Further calls return early until the queued one runs, so five changed keys in a row lead to
    // one refresh.
    refreshPending_ = true;
    // Passing this as the context drops the queued call if the pane is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the refresh, so that a change reported while it runs can queue
            // another one.
            refreshPending_ = false;
            refresh();
        },
        Qt::QueuedConnection);
}

// Copies the stored state into the controls, and decides which rows are shown and which sections
// can be used. It reads the appearance once, so all the controls show the same state.
void AppearanceSettingsView::refresh() {
    const ZandAppearance a = appearance();
    const bool custom = isCustom();
    const bool isShared = target_ == shared;
    // An empty function counts as no request for opaque backgrounds.
    const bool reduce = reduceTransparency_ && reduceTransparency_();

    // The shared appearance cannot inherit, so the checkbox is shown just for displays; it is
    // ticked when the display has no override.
    display_.form->setRowVisible(inheritance_, !isShared);
    showChecked(inheritance_, !custom);
    display_.form->setRowVisible(showOnDisplay_, !isShared && connectedTarget() != nullptr);
    targetNote_->setText(
        isShared ? QStringLiteral("Applies to displays using shared appearance. Changes appear "
                                  "immediately.")
        : custom ? QStringLiteral("This display has its own saved appearance.")
                 : QStringLiteral("Turn off Use shared appearance to customize this display."));
    preview_->setAppearance(a, reduce);

    // A display that follows the shared appearance is shown, not edited.
    const bool editable = isShared || custom;
    // The display section is left out, because its checkbox is the way to give a display its own
    // appearance and so enable the others.
    for (const Section& section : {background_, accent_, size_})
        section.box->setEnabled(editable);

    showChoice(style_, a.backgroundStyle);
    const bool solid = a.backgroundStyle == QLatin1String("solid");
    const bool gradient = a.backgroundStyle == QLatin1String("gradient");
    // Solid and gradient both use startHex, so one colour well serves both styles and only its
    // title changes. The label, the well's title and its accessible name are set together to stay
    // alike.
    const QString startTitle = gradient ? QStringLiteral("Start color") : QStringLiteral("Background color");
    startColorLabel_->setText(startTitle);
    startColor_->setTitle(startTitle);
    startColor_->setAccessibleName(startTitle);
    // Hiding the row hides its label too. Black and artwork show neither colour well.
    background_.form->setRowVisible(startColor_, solid || gradient);
    startColor_->setColor(colorFromHex(a.startHex));
    background_.form->setRowVisible(endColor_, gradient);
    endColor_->setColor(colorFromHex(a.endHex));
    showChecked(fades_, a.fades);
    background_.form->setRowVisible(startOpacityRow_, a.fades);
    background_.form->setRowVisible(endOpacityRow_, a.fades);
    background_.form->setRowVisible(fadeNote_, a.fades);
    showChoice(direction_, a.direction);
    // The direction applies to the colour gradient and to the fade, so a solid colour with the
    // fade on shows it as well.
    background_.form->setRowVisible(direction_, a.fades || gradient);
    background_.form->setRowVisible(reduceNote_, reduce);
    for (const PercentRow& row : std::as_const(percents_)) {
        const double value = a.*row.field;
        // Rounded, not cut off: 0.29 * 100 comes out just under 29 in floating point and would
        // otherwise show as 28.
        showSlider(row.slider, static_cast<int>(std::lround(value * 100)));
        // Taken from the stored value, so the number stays right even while showSlider leaves a
        // dragged slider alone.
        row.text->setText(SettingsText::percent(value));
    }

    accentColor_->setColor(colorFromHex(a.accentHex));
    showChecked(glow_, a.borderGlow);

    for (const DimensionRow& row : std::as_const(dimensions_)) {
        // Turns the value back into the nearest step. A height of 430 gives 6.5 and so position 7,
        // which stands for 440; the stored 430 stays, because showSlider blocks the signal.
        showSlider(row.slider, static_cast<int>(std::lround((a.*row.member - row.lowest) / row.step)));
        // No value is passed, as the field has its own getter from dimensionRow.
        row.field->valueChanged();
    }
}

} // namespace kyrozand
