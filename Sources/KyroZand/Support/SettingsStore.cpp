/*
 * Gives typed access to the program's settings, which live in UserDefaults and not in this object.
 * Construction first pulls stored numbers back into their ranges; after that a getter reads its
 * key with a fallback, and a setter announces the change and then writes. Appearance is built on
 * top of this: a shared one spread over single keys, and a JSON table of overrides by display ID
 * that takes precedence over it. Launch at login is the exception, as its state is held by
 * LoginItem.
 */
#include "Support/SettingsStore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtDebug>

#include <algorithm>
#include <cmath>

#include "Support/DisplayAppearance.h"
#include "Support/LoginItem.h"
#include "Support/UserDefaults.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

// The appearance getters take their fallbacks from here, so unset keys and a default-constructed
// ZandAppearance describe the same look.
const ZandAppearance kDefaultAppearance{};

// 23:59:59, the longest countdown the editor sets, and 90 minutes, the longest focus
// the Timers pane offers, in seconds.
constexpr double kLongestCountdown = 86399;
constexpr double kLongestPhase = 90 * 60;

} // namespace

SettingsStore& SettingsStore::shared() {
    // Built at the first call, which therefore also runs the range check; later calls return the
    // same object.
    static SettingsStore* instance =
        new SettingsStore(UserDefaults::shared(), LoginItem::shared(), QCoreApplication::instance());
    return *instance;
}

// Supplies the real clock as seconds since the epoch with a fraction, 1500 ms being 1.5, the scale
// on which the restart instants are checked.
SettingsStore::SettingsStore(UserDefaults& defaults, LoginItem& loginItem, QObject* parent)
    : SettingsStore(
          defaults, loginItem, [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }, parent) {}

SettingsStore::SettingsStore(UserDefaults& defaults, LoginItem& loginItem, WallClock wall, QObject* parent)
    : QObject(parent), defaults_(defaults), loginItem_(loginItem), wall_(std::move(wall)) {
    // Done before the object can be used, so its getters start from numbers that were held against
    // the table.
    bringNumbersIntoRange();
}

// A row holds the key, the lowest and highest value, whether it is stored as a whole number, and
// the name used in the message to the user. In the two rows that end in true, the highest value
// counts from the present moment instead of from zero. Rows may share a name when they are parts
// of one thing the user knows.
const QList<SettingsStore::NumericRange>& SettingsStore::numericRanges() {
    // The keys of other features' settings are written out here, as their stores read
    // them; the ranges of settings are those of their panes.
    static const QList<NumericRange> ranges{
        {kHoverDelay, 0, 1, false, QStringLiteral("Hover delay")},
        {kOpenWidth, 600, 3840, false, QStringLiteral("Width")},
        {kOpenHeight, 300, 560, false, QStringLiteral("Height")},
        {kOpenCornerRadius, 10, 40, false, QStringLiteral("Corner radius")},
        {kBackgroundOpacity, 0, 1, false, QStringLiteral("Background opacity")},
        {kStartOpacity, 0, 1, false, QStringLiteral("Start opacity")},
        {kEndOpacity, 0, 1, false, QStringLiteral("End opacity")},
        {QStringLiteral("notes.fontSize"), 11, 18, false, QStringLiteral("Notes font size")},
        {QStringLiteral("todos.autoArchiveHours"), 0, 168, false, QStringLiteral("Auto-archive completed")},
        {QStringLiteral("timers.pomodoroFocusMinutes"), 5, 90, true, QStringLiteral("Focus")},
        {QStringLiteral("timers.pomodoroShortBreakMinutes"), 1, 30, true, QStringLiteral("Short break")},
        {QStringLiteral("timers.pomodoroLongBreakMinutes"), 5, 60, true, QStringLiteral("Long break")},
        {QStringLiteral("timers.pomodoroSessionsPerCycle"), 2, 8, true,
         QStringLiteral("Sessions before long break")},
        // The countdown editor sets whole seconds up to 23:59:59; a stored fraction is
        // still a length it shows.
        {QStringLiteral("timers.configuredDuration"), 0, kLongestCountdown, false,
         QStringLiteral("Timer duration")},
        // The restart state of a countdown and of a pomodoro phase: no countdown is longer
        // than the editor allows and no phase longer than the longest focus, so neither
        // ends further ahead; 0 stands for none. The count of focus sessions never
        // passes the largest cycle.
        {QStringLiteral("timers.endDateEpoch"), 0, kLongestCountdown, false,
         QStringLiteral("Timer in progress"), true},
        {QStringLiteral("timers.runningTotal"), 0, kLongestCountdown, false,
         QStringLiteral("Timer in progress")},
        {QStringLiteral("timers.pausedRemaining"), 0, kLongestCountdown, false,
         QStringLiteral("Timer in progress")},
        {QStringLiteral("timers.pomodoroEndEpoch"), 0, kLongestPhase, false,
         QStringLiteral("Pomodoro in progress"), true},
        {QStringLiteral("timers.pomodoroTotal"), 0, kLongestPhase, false,
         QStringLiteral("Pomodoro in progress")},
        {QStringLiteral("timers.pomodoroPausedRemaining"), 0, kLongestPhase, false,
         QStringLiteral("Pomodoro in progress")},
        {QStringLiteral("timers.pomodoroCompletedFocus"), 0, 8, true, QStringLiteral("Pomodoro in progress")},
    };
    return ranges;
}

// Sets stored numbers outside their range to the nearer limit and returns the names of the
// settings changed, or an empty list when nothing was. The corrections go straight to defaults_,
// without objectWillChange.
QStringList SettingsStore::bringNumbersIntoRange() {
    QStringList mended;
    // Read once, so that both restart instants are held against the same moment.
    const double now = wall_();
    for (const NumericRange& range : numericRanges()) {
        const std::optional<double> stored = defaults_.number(range.key);
        // With a clock at 1000000 a countdown may end at 1086399 at the latest. The lowest value
        // stays 0 either way, so an end already in the past is within range and is kept.
        const double highest = range.afterNow ? now + range.highest : range.highest;
        if (!stored || (*stored >= range.lowest && *stored <= highest))
            continue;
        // A stored hover delay of 5 becomes 1, and 2 focus minutes become 5. Unset keys were
        // skipped above, so the check writes no key that was not there.
        const double inRange = std::clamp(*stored, range.lowest, highest);
        if (range.whole)
            defaults_.setInteger(range.key, static_cast<qint64>(std::llround(inRange)));
        else
            defaults_.setNumber(range.key, inRange);
        // Instants are written out whole, not in powers of ten.
        const char format = range.afterNow ? 'f' : 'g';
        const int precision = range.afterNow ? 0 : -1;
        qWarning().noquote() << QStringLiteral(
                                    "KyroZand: the setting %1 held %2, outside %3…%4; it now holds %5.")
                                    .arg(range.key)
                                    .arg(*stored)
                                    .arg(range.lowest)
                                    .arg(highest, 0, format, precision)
                                    .arg(inRange, 0, format, precision);
        // Three keys carry the name "Timer in progress"; if all of them are mended, the log has
        // three lines but the user reads the name once.
        if (!mended.contains(range.name))
            mended.append(range.name);
    }
    // One report covers the whole pass. Both texts are filled in by a single arg call, so a "%2"
    // inside the file path is not mistaken for the place of the names.
    if (!mended.isEmpty())
        defaults_.reportMended(
            QStringLiteral(
                "Some settings in %1 were out of range and were set to the nearest allowed value: %2.")
                .arg(defaults_.filePath(), mended.join(QStringLiteral(", "))));
    return mended;
}

// --- reading and writing one key -------------------------------------------------

bool SettingsStore::readBoolean(const QString& key, bool fallback) const {
    // The fallback is only returned, not stored, so a key that was never written follows the
    // default if that changes in a later build. The number and text readers work the same way.
    return defaults_.boolean(key).value_or(fallback);
}

double SettingsStore::readNumber(const QString& key, double fallback) const {
    return defaults_.number(key).value_or(fallback);
}

QString SettingsStore::readText(const QString& key, const QString& fallback) const {
    return defaults_.text(key).value_or(fallback);
}

void SettingsStore::writeBoolean(const QString& key, bool value) {
    // Sent before the value is stored, as the name says: a directly connected slot that reads the
    // setting still gets the old value. It is also sent when the new value equals the old one.
    Q_EMIT objectWillChange();
    defaults_.setBoolean(key, value);
}

// Stores the value as given. The ranges are applied by bringNumbersIntoRange and not on each
// write, so callers pass a number that is within them.
void SettingsStore::writeNumber(const QString& key, double value) {
    Q_EMIT objectWillChange();
    defaults_.setNumber(key, value);
}

void SettingsStore::writeText(const QString& key, const QString& value) {
    Q_EMIT objectWillChange();
    defaults_.setText(key, value);
}

// --- the settings -------------------------------------------------------------------

QString SettingsStore::modulePickerSide() const {
    return readText(kModulePickerSide, QStringLiteral("left"));
}
void SettingsStore::setModulePickerSide(const QString& value) {
    writeText(kModulePickerSide, value);
}
bool SettingsStore::openOnHover() const {
    return readBoolean(kOpenOnHover, true);
}
void SettingsStore::setOpenOnHover(bool value) {
    writeBoolean(kOpenOnHover, value);
}
double SettingsStore::hoverDelay() const {
    // This fallback has to stay inside the 0 to 1 of the hover delay's row in numericRanges, which
    // looks at stored values only and would not correct it.
    return readNumber(kHoverDelay, 0.1);
}
void SettingsStore::setHoverDelay(double value) {
    writeNumber(kHoverDelay, value);
}
bool SettingsStore::showOnAllDisplays() const {
    return readBoolean(kShowOnAllDisplays, true);
}
void SettingsStore::setShowOnAllDisplays(bool value) {
    writeBoolean(kShowOnAllDisplays, value);
}
bool SettingsStore::hapticFeedback() const {
    return readBoolean(kHapticFeedback, true);
}
void SettingsStore::setHapticFeedback(bool value) {
    writeBoolean(kHapticFeedback, value);
}

double SettingsStore::openCornerRadius() const {
    return readNumber(kOpenCornerRadius, kDefaultAppearance.cornerRadius);
}
void SettingsStore::setOpenCornerRadius(double value) {
    writeNumber(kOpenCornerRadius, value);
}
bool SettingsStore::showBorderGlow() const {
    return readBoolean(kShowBorderGlow, kDefaultAppearance.borderGlow);
}
void SettingsStore::setShowBorderGlow(bool value) {
    writeBoolean(kShowBorderGlow, value);
}
// Returns the text as it is stored. Normalizing happens in sharedAppearance, so code that needs a
// normalized look should ask there instead of combining the single getters.
QString SettingsStore::backgroundStyle() const {
    return readText(kBackgroundStyle, kDefaultAppearance.backgroundStyle);
}
void SettingsStore::setBackgroundStyle(const QString& value) {
    writeText(kBackgroundStyle, value);
}
QString SettingsStore::gradientStartHex() const {
    return readText(kGradientStartHex, kDefaultAppearance.startHex);
}
void SettingsStore::setGradientStartHex(const QString& value) {
    writeText(kGradientStartHex, value);
}
QString SettingsStore::gradientEndHex() const {
    return readText(kGradientEndHex, kDefaultAppearance.endHex);
}
void SettingsStore::setGradientEndHex(const QString& value) {
    writeText(kGradientEndHex, value);
}
QString SettingsStore::accentHex() const {
    return readText(kAccentHex, kDefaultAppearance.accentHex);
}
void SettingsStore::setAccentHex(const QString& value) {
    writeText(kAccentHex, value);
}
double SettingsStore::openWidth() const {
    return readNumber(kOpenWidth, kDefaultAppearance.width);
}
void SettingsStore::setOpenWidth(double value) {
    writeNumber(kOpenWidth, value);
}
double SettingsStore::openHeight() const {
    return readNumber(kOpenHeight, kDefaultAppearance.height);
}
void SettingsStore::setOpenHeight(double value) {
    writeNumber(kOpenHeight, value);
}
double SettingsStore::backgroundOpacity() const {
    return readNumber(kBackgroundOpacity, kDefaultAppearance.opacity);
}
void SettingsStore::setBackgroundOpacity(double value) {
    writeNumber(kBackgroundOpacity, value);
}
bool SettingsStore::backgroundFades() const {
    return readBoolean(kBackgroundFades, kDefaultAppearance.fades);
}
void SettingsStore::setBackgroundFades(bool value) {
    writeBoolean(kBackgroundFades, value);
}
double SettingsStore::startOpacity() const {
    return readNumber(kStartOpacity, kDefaultAppearance.startOpacity);
}
void SettingsStore::setStartOpacity(double value) {
    writeNumber(kStartOpacity, value);
}
double SettingsStore::endOpacity() const {
    return readNumber(kEndOpacity, kDefaultAppearance.endOpacity);
}
void SettingsStore::setEndOpacity(double value) {
    writeNumber(kEndOpacity, value);
}
QString SettingsStore::gradientDirection() const {
    return readText(kGradientDirection, kDefaultAppearance.direction);
}
void SettingsStore::setGradientDirection(const QString& value) {
    writeText(kGradientDirection, value);
}

QByteArray SettingsStore::displayAppearanceData() const {
    // An unset key reads as no bytes, which readOverrideTable turns into an empty table: no
    // display has an override then.
    return defaults_.bytes(kDisplayAppearanceData).value_or(QByteArray());
}
// Replaces the table of all displays at once and stores the bytes unparsed. To change a single
// display, use setAppearance or useSharedAppearance, which keep the other entries.
void SettingsStore::setDisplayAppearanceData(const QByteArray& value) {
    Q_EMIT objectWillChange();
    defaults_.setBytes(kDisplayAppearanceData, value);
}

QString SettingsStore::visibleTabsCSV() const {
    return readText(kVisibleTabsCSV, QStringLiteral("Zand,Tray,Automations,Modules"));
}
void SettingsStore::setVisibleTabsCSV(const QString& value) {
    writeText(kVisibleTabsCSV, value);
}
QString SettingsStore::defaultTabRaw() const {
    // The fallback is the first name in the fallback of visibleTabsCSV, so renaming that tab means
    // changing both.
    return readText(kDefaultTabRaw, QStringLiteral("Zand"));
}
void SettingsStore::setDefaultTabRaw(const QString& value) {
    writeText(kDefaultTabRaw, value);
}
QString SettingsStore::homeLayout() const {
    return readText(kHomeLayout, QStringLiteral("mediaCalendar"));
}
void SettingsStore::setHomeLayout(const QString& value) {
    writeText(kHomeLayout, value);
}
bool SettingsStore::mediaLiveActivity() const {
    return readBoolean(kMediaLiveActivity, true);
}
void SettingsStore::setMediaLiveActivity(bool value) {
    writeBoolean(kMediaLiveActivity, value);
}
bool SettingsStore::timerLiveActivity() const {
    return readBoolean(kTimerLiveActivity, true);
}
void SettingsStore::setTimerLiveActivity(bool value) {
    writeBoolean(kTimerLiveActivity, value);
}
bool SettingsStore::batteryLiveActivity() const {
    return readBoolean(kBatteryLiveActivity, true);
}
void SettingsStore::setBatteryLiveActivity(bool value) {
    writeBoolean(kBatteryLiveActivity, value);
}
bool SettingsStore::calendarLiveActivity() const {
    return readBoolean(kCalendarLiveActivity, true);
}
void SettingsStore::setCalendarLiveActivity(bool value) {
    writeBoolean(kCalendarLiveActivity, value);
}
bool SettingsStore::todosLiveActivity() const {
    return readBoolean(kTodosLiveActivity, true);
}
void SettingsStore::setTodosLiveActivity(bool value) {
    writeBoolean(kTodosLiveActivity, value);
}
bool SettingsStore::replaceSystemHUD() const {
    // Off until chosen, unlike the live activities above, which fall back to true.
    return readBoolean(kReplaceSystemHUD, false);
}
void SettingsStore::setReplaceSystemHUD(bool value) {
    writeBoolean(kReplaceSystemHUD, value);
}

// --- appearance ---------------------------------------------------------------------

ZandAppearance SettingsStore::sharedAppearance() const {
    // The fields here and in setSharedAppearance mirror each other. A new field has to be added to
    // both: left out here, it would keep its default whatever is stored; left out there, a change
    // to it would be lost.
    ZandAppearance a;
    a.backgroundStyle = backgroundStyle();
    a.startHex = gradientStartHex();
    a.endHex = gradientEndHex();
    a.accentHex = accentHex();
    a.opacity = backgroundOpacity();
    a.fades = backgroundFades();
    a.startOpacity = startOpacity();
    a.endOpacity = endOpacity();
    a.direction = gradientDirection();
    a.borderGlow = showBorderGlow();
    a.width = openWidth();
    a.height = openHeight();
    a.cornerRadius = openCornerRadius();
    return a.normalized();
}

void SettingsStore::setSharedAppearance(const ZandAppearance& appearance) {
    // Normalized before writing, so that the single getters, which do not normalize, also return
    // adjusted values afterwards.
    const ZandAppearance a = appearance.normalized();
    // These are thirteen separate writes, each with its own objectWillChange. A slot that reads
    // the appearance in between gets a mix of new and old fields, so listeners should read once
    // the whole call is over.
    setBackgroundStyle(a.backgroundStyle);
    setGradientStartHex(a.startHex);
    setGradientEndHex(a.endHex);
    setAccentHex(a.accentHex);
    setBackgroundOpacity(a.opacity);
    setBackgroundFades(a.fades);
    setStartOpacity(a.startOpacity);
    setEndOpacity(a.endOpacity);
    setGradientDirection(a.direction);
    setShowBorderGlow(a.borderGlow);
    setOpenWidth(a.width);
    setOpenHeight(a.height);
    setOpenCornerRadius(a.cornerRadius);
}

namespace {

// The stored override table as a JSON object whose entries are read one by one later.
// Bytes that are not a JSON object at all read as an empty table.
json::Value readOverrideTable(const QByteArray& bytes) {
    try {
        json::Value table = json::parse(std::string_view(bytes.constData(), bytes.size()));
        // Valid JSON of another kind, such as an array or a number, falls through to the empty
        // table as well.
        if (table.is_object())
            return table;
    } catch (const json::DecodeError&) {
    }
    // An empty object and not a null value, so callers can look up, add and erase keys without
    // checking first.
    return json::object();
}

// Gives no value both for a display without an entry and for an entry that cannot be decoded;
// appearance answers both with the shared look.
std::optional<DisplayAppearance> overrideEntry(const json::Value& table, const QString& displayID) {
    const auto it = table.find(displayID.toStdString());
    if (it == table.end())
        return std::nullopt;
    try {
        return DisplayAppearance::fromJson(*it);
    } catch (const json::DecodeError&) {
        return std::nullopt;
    }
}

} // namespace

ZandAppearance SettingsStore::appearance(const QString& displayID) const {
    // Entries are read one at a time, so one that cannot be read affects only its own display.
    const json::Value table = readOverrideTable(displayAppearanceData());
    // An override replaces the shared appearance as a whole, not field by field. It is normalized
    // again although setAppearance stores it that way, because setDisplayAppearanceData can put in
    // bytes that went through no such step.
    if (const auto entry = overrideEntry(table, displayID))
        return entry->appearance.normalized();
    return sharedAppearance();
}

void SettingsStore::setAppearance(const ZandAppearance& appearance, const QString& displayID,
                                  const QString& name) {
    // Entries of other displays are kept as they are stored, also those that cannot be read.
    json::Value table = readOverrideTable(displayAppearanceData());
    // Adds the entry or overwrites the one this display has. The name is stored beside the
    // appearance, so the display can still be listed by name when only the table is at hand.
    table[displayID.toStdString()] = DisplayAppearance{name, appearance.normalized()}.toJson();
    writeOverrides(table);
}

void SettingsStore::useSharedAppearance(const QString& displayID) {
    json::Value table = readOverrideTable(displayAppearanceData());
    // Without an entry, appearance falls back to the shared look, including later changes to it.
    // An ID that is not in the table erases nothing, but the table is still written and the change
    // announced.
    table.erase(displayID.toStdString());
    writeOverrides(table);
}

// Lists the entries without decoding their appearance, so one that appearance has to pass over
// still shows up here and can be removed by its identifier with useSharedAppearance.
std::vector<DisplayOverride> SettingsStore::displayOverrides() const {
    const json::Value table = readOverrideTable(displayAppearanceData());
    std::vector<DisplayOverride> result;
    for (auto it = table.begin(); it != table.end(); ++it) {
        DisplayOverride entry{QString::fromStdString(it.key()), std::nullopt};
        const json::Value& value = it.value();
        if (value.is_object()) {
            const auto name = value.find("name");
            // The type is checked before the text is taken: an entry whose name is missing or is,
            // say, a number stays in the list without a name.
            if (name != value.end() && name->is_string())
                entry.name = QString::fromStdString(name->get<std::string>());
        }
        result.push_back(std::move(entry));
    }
    // Compared as text, so the order does not depend on the table's own and "10" comes before "2".
    std::sort(result.begin(), result.end(),
              [](const DisplayOverride& a, const DisplayOverride& b) { return a.identifier < b.identifier; });
    return result;
}

void SettingsStore::writeOverrides(const json::Value& table) {
    std::string bytes;
    try {
        // Encoded before anything is announced: if it fails, the stored table stays as it was and
        // no listener hears of a change.
        bytes = json::write(table);
    } catch (const json::EncodeError&) {
        return;
    }
    Q_EMIT objectWillChange();
    defaults_.setBytes(kDisplayAppearanceData, QByteArray::fromStdString(bytes));
}

// --- launch at login -------------------------------------------------------------------

bool SettingsStore::launchAtLogin() const {
    // Asked of LoginItem on each call and not kept under a key here, so there is no second copy
    // that could disagree with it.
    return loginItem_.isEnabled();
}

LoginItem::Entry SettingsStore::launchAtLoginEntry() const {
    return loginItem_.entry();
}

std::optional<QString> SettingsStore::setLaunchAtLogin(bool enabled,
                                                       const std::optional<LoginItem::Entry>& replacing) {
    // Sent before the attempt, so listeners are also told when it then fails; launchAtLogin gives
    // the state that really resulted.
    Q_EMIT objectWillChange();
    auto error = loginItem_.setEnabled(enabled, replacing);
    // The text is logged and also returned for the caller to show; no value means success.
    if (error)
        qWarning().noquote() << QStringLiteral("KyroZand: launch-at-login toggle failed: ") + *error;
    return error;
}

} // namespace kyrozand
