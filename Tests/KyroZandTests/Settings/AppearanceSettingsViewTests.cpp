/*
 * Drives the appearance settings pane through its own widgets, found by object name, and checks
 * both what reaches the stored settings and what the pane shows back. An edit goes from a widget
 * through the settings into the defaults, either to the shared keys or to the JSON of per-display
 * overrides, depending on the target chosen in the picker. Changes made directly on the settings
 * or the defaults travel the other way, so the tests call settle() before they read the widgets.
 * The last two tests need no pane: they grab the preview as an image and judge its pixels.
 */
#include "Settings/SettingsTestSupport.h"

#include "Settings/AppearancePreview.h"
#include "Settings/AppearanceSettingsView.h"
#include "Settings/ColorWell.h"
#include "Settings/DimensionValueField.h"
#include "Support/ColorText.h"
#include "Support/DisplayAppearance.h"

#include "Shell/ShellTestSupport.h"
#include <QColorDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

using namespace kyrozand;
using namespace kyrozand::settingstest;

namespace {

// Settings, defaults and controller come from the base fixture, so panes made one after another in
// a test work on the same stored state, as if the user had reopened the window.
class AppearancePaneTest : public SettingsFixture {
protected:
    // The pane gets a callback that reads the fixture's flag through this, so a pane must not
    // outlive the test that made it.
    std::unique_ptr<AppearanceSettingsView> makePane() {
        auto pane =
            std::make_unique<AppearanceSettingsView>(*controller, settings, [this] { return reduce; });
        pane->resize(460, 520);
        return pane;
    }
    // Keeps the picker's order, so a comparison with an expected list checks the sorting as well
    // as the names.
    static QStringList targets(const AppearanceSettingsView& pane) {
        auto* picker = pane.findChild<QComboBox*>(QStringLiteral("appearanceTarget"));
        QStringList texts;
        for (int i = 0; i < picker->count(); ++i)
            texts.append(picker->itemText(i));
        return texts;
    }
    // Selects by the item's data, the appearance ID, since the visible text may carry a suffix. A
    // failed ASSERT_GE leaves this helper but not the test that called it.
    static void choose(AppearanceSettingsView& pane, const QString& target) {
        auto* picker = pane.findChild<QComboBox*>(QStringLiteral("appearanceTarget"));
        const int index = picker->findData(target);
        ASSERT_GE(index, 0) << target.toStdString();
        picker->setCurrentIndex(index);
    }
    static QGroupBox* section(const AppearanceSettingsView& pane, const QString& title) {
        for (QGroupBox* box : pane.findChildren<QGroupBox*>())
            if (box->title() == title)
                return box;
        // ASSERT macros compile only in functions returning void, so a missing section is recorded
        // this way and null is returned.
        ADD_FAILURE() << title.toStdString();
        return nullptr;
    }
    // The wrapper's object name is the row title plus " field", for example "Width field"; the
    // tests type into the line edit inside it.
    static QLineEdit* sizeField(const AppearanceSettingsView& pane, const QString& title) {
        return pane.findChild<DimensionValueField*>(title + QStringLiteral(" field"))->lineEdit();
    }
    // setText alone leaves the text uncommitted; the Return key is what makes the field store it.
    // The focus test relies on this difference and calls setText without Return.
    static void type(QLineEdit* field, const QString& text) {
        field->setText(text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Parses the stored bytes themselves, an object keyed by appearance ID, so checks on it do not
    // depend on how the pane or the settings read them.
    zand::json::Value storedOverrides() const {
        return zand::json::parse(settings.displayAppearanceData().toStdString());
    }
    const DisplayChoice& firstDisplay() const { return controller->displays().front(); }

    // Stands in for the system's Reduce Transparency setting.
    bool reduce = false;
};

TEST_F(AppearancePaneTest, SharedEditsWriteTheSharedKeys) {
    auto pane = makePane();
    EXPECT_EQ(pane->target(), AppearanceSettingsView::shared);
    EXPECT_EQ(find<QLabel>(pane.get(), QStringLiteral("targetNote"))->text(),
              QStringLiteral("Applies to displays using shared appearance. Changes appear immediately."));
    EXPECT_TRUE(find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->isHidden());
    EXPECT_TRUE(section(*pane, QStringLiteral("Background"))->isEnabled());

    find<QCheckBox>(pane.get(), QStringLiteral("borderGlow"))->click();
    EXPECT_EQ(defaults.boolean(SettingsStore::kShowBorderGlow), true);
    // The whole appearance is written, each of the thirteen keys.
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 760);
    // The slider counts whole percent while the store holds a fraction, so 35 becomes 0.35.
    find<QSlider>(pane.get(), QStringLiteral("Background opacity"))->setValue(35);
    EXPECT_DOUBLE_EQ(*defaults.number(SettingsStore::kBackgroundOpacity), 0.35);
    settle();
    EXPECT_EQ(find<QLabel>(pane.get(), QStringLiteral("Background opacity value"))->text(),
              QStringLiteral("35%"));
    // 0.125 is exactly 12.5 percent, a tie, and the label must round it up to 13%. The stored
    // value keeps its precision.
    settings.setBackgroundOpacity(0.125);
    settle();
    EXPECT_EQ(find<QLabel>(pane.get(), QStringLiteral("Background opacity value"))->text(),
              QStringLiteral("13%"));

    // A colour chosen in the chooser is stored as #RRGGBB.
    auto* accent = find<ColorWell>(pane.get(), QStringLiteral("accentColor"));
    accent->click();
    // click() has returned with the dialog still open as a child of the pane, so the chooser must
    // not block in an exec() of its own; otherwise the test would hang here.
    auto* dialog = pane->findChild<QColorDialog*>(QStringLiteral("colorDialog"));
    ASSERT_NE(dialog, nullptr);
    // The stored form has six hex digits and no room for alpha; opacity has its own sliders.
    EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
    dialog->setCurrentColor(QColor(0x12, 0xAB, 0xEF));
    dialog->accept();
    EXPECT_EQ(defaults.text(SettingsStore::kAccentHex), QStringLiteral("#12ABEF"));
}

TEST_F(AppearancePaneTest, RowsFollowTheStyleAndTheFade) {
    auto pane = makePane();
    auto* style = find<QComboBox>(pane.get(), QStringLiteral("backgroundStyle"));
    auto* start = find<ColorWell>(pane.get(), QStringLiteral("startColor"));
    auto* end = find<ColorWell>(pane.get(), QStringLiteral("endColor"));
    auto* direction = find<QComboBox>(pane.get(), QStringLiteral("direction"));
    auto* startOpacity = find<QSlider>(pane.get(), QStringLiteral("Start opacity"));
    // One combination of style and fade with the rows it should show. startTitle stays empty where
    // the start colour is hidden, as it is not compared then.
    struct Case {
        const char* style;
        bool fades;
        bool startShown, endShown, directionShown;
        const char* startTitle;
    };
    // The start colour belongs to solid and gradient, the end colour to gradient alone. The
    // direction shows for a gradient or for any fade: solid with a fade has no second colour but
    // still needs to know which way it fades.
    const Case cases[] = {
        {"black", false, false, false, false, ""},
        {"artwork", false, false, false, false, ""},
        {"solid", false, true, false, false, "Background color"},
        {"gradient", false, true, true, true, "Start color"},
        {"black", true, false, false, true, ""},
        {"solid", true, true, false, true, "Background color"},
        {"artwork", true, false, false, true, ""},
    };
    for (const Case& c : cases) {
        // The style is changed through the widget and the fade through the settings, so the rows
        // must follow a change from either side.
        style->setCurrentIndex(style->findData(QString::fromUtf8(c.style)));
        settings.setBackgroundFades(c.fades);
        settle();
        EXPECT_EQ(settings.backgroundStyle(), QString::fromUtf8(c.style));
        // The pane is not shown in this test, so isVisible() would be false for every widget.
        // isVisibleTo() asks whether the widget would appear if the pane did.
        EXPECT_EQ(start->isVisibleTo(pane.get()), c.startShown) << c.style << c.fades;
        EXPECT_EQ(end->isVisibleTo(pane.get()), c.endShown) << c.style << c.fades;
        EXPECT_EQ(direction->isVisibleTo(pane.get()), c.directionShown) << c.style << c.fades;
        EXPECT_EQ(startOpacity->isVisibleTo(pane.get()), c.fades);
        if (c.startShown) {
            // The same colour well serves two styles, and its accessible name must change with its
            // role.
            EXPECT_EQ(start->accessibleName(), QString::fromUtf8(c.startTitle));
        }
    }
    EXPECT_FALSE(find<QLabel>(pane.get(), QStringLiteral("reduceTransparencyNote"))->isVisibleTo(pane.get()));
    reduce = true;
    // A second pane is built after the flag is set, so this checks the state a pane opens with,
    // not whether an open one follows the flag.
    auto reduced = makePane();
    const auto* note = find<QLabel>(reduced.get(), QStringLiteral("reduceTransparencyNote"));
    EXPECT_TRUE(note->isVisibleTo(reduced.get()));
    EXPECT_EQ(note->text(), QStringLiteral("Reduce Transparency is on, so Zand backgrounds stay opaque."));
}

TEST_F(AppearancePaneTest, SizeFieldsCommitWholeNumbersInRange) {
    auto pane = makePane();
    QLineEdit* width = sizeField(*pane, QStringLiteral("Width"));
    EXPECT_EQ(width->text(), QStringLiteral("760"));
    EXPECT_EQ(width->accessibleName(), QStringLiteral("Width in pixels"));
    EXPECT_EQ(width->placeholderText(), QStringLiteral("Width"));

    // Surrounding spaces are dropped and the half is rounded up, so 1000.5 is stored as 1001 and
    // the field shows the stored number.
    type(width, QStringLiteral("  1000.5  "));
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 1001);
    EXPECT_EQ(width->text(), QStringLiteral("1001"));
    // A number beyond the range is clamped to the maximum of 3840, not refused.
    type(width, QStringLiteral("5000"));
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 3840);
    EXPECT_EQ(width->text(), QStringLiteral("3840"));
    // These are refused outright: no number, nothing at all, a value that overflows to infinity,
    // not-a-number, and hexadecimal. The last good value stays stored and returns to the field.
    for (const char* refused : {"abc", "", "1e999", "nan", "0x10"}) {
        type(width, QString::fromUtf8(refused));
        EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 3840) << refused;
        EXPECT_EQ(width->text(), QStringLiteral("3840")) << refused;
    }

    // The height slider moves in steps of 20; the field takes any whole number.
    auto* heightSlider = find<QSlider>(pane.get(), QStringLiteral("Height"));
    // The slider's value counts steps, not pixels, so adding 1 moves the stored height by a whole
    // step, to 420.
    heightSlider->setValue(heightSlider->value() + 1);
    EXPECT_EQ(defaults.number(SettingsStore::kOpenHeight), 420);
    QLineEdit* height = sizeField(*pane, QStringLiteral("Height"));
    // 437 lies between two slider steps. If the slider wrote its own rounded position back while
    // following the field, 420 or 440 would be stored instead.
    type(height, QStringLiteral("437"));
    EXPECT_EQ(defaults.number(SettingsStore::kOpenHeight), 437);
    EXPECT_EQ(height->text(), QStringLiteral("437"));

    // The slider, moved while the field is not being typed in, shows in the field.
    find<QSlider>(pane.get(), QStringLiteral("Width"))->setValue(900 - 600);
    settle();
    // The width slider starts at 600, so its value of 300 means a width of 900.
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 900);
    EXPECT_EQ(width->text(), QStringLiteral("900"));

    // While the user types, changes from elsewhere leave the text alone; leaving the
    // field stores what was typed.
    pane->show();
    pane->activateWindow();
    // Keyboard focus needs an active window, which depends on the desktop session and not on the
    // pane, so its absence skips the rest instead of failing.
    if (!QTest::qWaitForWindowActive(pane.get()))
        GTEST_SKIP() << "the window manager gave the window no focus";
    width->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return width->hasFocus(); }, kyrozand::testing::entryMsLeft()));
    width->setText(QStringLiteral("1234"));
    // The outside change is stored as 1500 while the field still holds uncommitted text. Losing
    // the focus then commits 1234 over it, so the user's entry wins.
    settings.setOpenWidth(1500);
    settle();
    EXPECT_EQ(width->text(), QStringLiteral("1234"));
    width->clearFocus();
    EXPECT_EQ(defaults.number(SettingsStore::kOpenWidth), 1234);
    EXPECT_EQ(width->text(), QStringLiteral("1234"));
}

TEST_F(AppearancePaneTest, ADisplayGetsItsOwnAppearance) {
    // A shared value set by the test, so that the display's disabled field can be seen to show the
    // inherited 30.
    settings.setOpenCornerRadius(30);
    auto pane = makePane();
    // A copy, so the ID and name stay valid whatever happens to the controller's list.
    const DisplayChoice display = firstDisplay();
    choose(*pane, display.appearanceID);
    settle();
    auto* inherit = find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"));
    EXPECT_TRUE(inherit->isVisibleTo(pane.get()));
    EXPECT_TRUE(inherit->isChecked());
    EXPECT_TRUE(find<QPushButton>(pane.get(), QStringLiteral("showOnDisplay"))->isVisibleTo(pane.get()));
    EXPECT_EQ(find<QLabel>(pane.get(), QStringLiteral("targetNote"))->text(),
              QStringLiteral("Turn off Use shared appearance to customize this display."));
    for (const char* title : {"Background", "Accent", "Open Zand size"})
        EXPECT_FALSE(section(*pane, QString::fromUtf8(title))->isEnabled()) << title;
    EXPECT_EQ(sizeField(*pane, QStringLiteral("Corner radius"))->text(), QStringLiteral("30"));

    // Unchecking the box creates the override at once, before any edit: a full copy of the shared
    // appearance with all thirteen values, not a list of differences.
    inherit->click();
    settle();
    const zand::json::Value stored = storedOverrides();
    ASSERT_TRUE(stored.contains(display.appearanceID.toStdString()));
    const zand::json::Value& entry = stored[display.appearanceID.toStdString()];
    EXPECT_EQ(entry["name"], display.name.toStdString());
    EXPECT_EQ(entry["appearance"].size(), 13u);
    EXPECT_EQ(DisplayAppearance::fromJson(entry).appearance, settings.sharedAppearance());
    EXPECT_EQ(find<QLabel>(pane.get(), QStringLiteral("targetNote"))->text(),
              QStringLiteral("This display has its own saved appearance."));
    EXPECT_TRUE(section(*pane, QStringLiteral("Background"))->isEnabled());

    // Edits go to the override; the shared keys stay as they were.
    find<QCheckBox>(pane.get(), QStringLiteral("borderGlow"))->click();
    type(sizeField(*pane, QStringLiteral("Width")), QStringLiteral("1200"));
    // A shared edit writes all the shared keys, as the first test shows, so their absence proves
    // that neither edit went there.
    EXPECT_FALSE(defaults.contains(SettingsStore::kShowBorderGlow));
    EXPECT_FALSE(defaults.contains(SettingsStore::kOpenWidth));
    EXPECT_TRUE(settings.appearance(display.appearanceID).borderGlow);
    EXPECT_EQ(settings.appearance(display.appearanceID).width, 1200);

    // Back to shared: the override is gone; turning it off again starts from shared.
    inherit->click();
    settle();
    EXPECT_FALSE(storedOverrides().contains(display.appearanceID.toStdString()));
    EXPECT_FALSE(section(*pane, QStringLiteral("Accent"))->isEnabled());
    inherit->click();
    // The glow switched on earlier must not come back: the new override is a fresh copy of the
    // shared look, where it is off.
    EXPECT_FALSE(settings.appearance(display.appearanceID).borderGlow);

    // Reopening the pane starts at the shared appearance.
    auto reopened = makePane();
    EXPECT_EQ(reopened->target(), AppearanceSettingsView::shared);
}

TEST_F(AppearancePaneTest, UnpluggedOverridesAreListedAfterTheDisplays) {
    ZandAppearance glow;
    glow.borderGlow = true;
    // Stored in the reverse of the expected order, so a list in order of insertion would fail. The
    // markup in the name must appear as plain characters.
    settings.setAppearance(glow, QStringLiteral("ZZ-UNPLUGGED"), QStringLiteral("Studio <b>Display</b>"));
    settings.setAppearance(glow, QStringLiteral("AA-UNPLUGGED"), QStringLiteral("Projector"));
    auto pane = makePane();
    QStringList expected{QStringLiteral("Shared appearance")};
    for (const DisplayChoice& display : controller->displays())
        expected.append(display.name);
    expected.append(QStringLiteral("Projector (disconnected)"));
    expected.append(QStringLiteral("Studio <b>Display</b> (disconnected)"));
    EXPECT_EQ(targets(*pane), expected);

    choose(*pane, QStringLiteral("ZZ-UNPLUGGED"));
    settle();
    EXPECT_FALSE(find<QPushButton>(pane.get(), QStringLiteral("showOnDisplay"))->isVisibleTo(pane.get()));
    EXPECT_FALSE(find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->isChecked());
    // The glow is on in the override and off in the shared appearance, so a checked box shows that
    // the pane reads the override.
    EXPECT_TRUE(find<QCheckBox>(pane.get(), QStringLiteral("borderGlow"))->isChecked());
    // An edit keeps the stored name.
    find<QCheckBox>(pane.get(), QStringLiteral("fades"))->click();
    EXPECT_EQ(storedOverrides()["ZZ-UNPLUGGED"]["name"], "Studio <b>Display</b>");

    // Dropping the override of an unplugged display removes its entry and choice.
    find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->click();
    settle();
    EXPECT_FALSE(targets(*pane).contains(QStringLiteral("Studio <b>Display</b> (disconnected)")));
    auto* picker = find<QComboBox>(pane.get(), QStringLiteral("appearanceTarget"));
    // The picker has no entry left to select, but the pane keeps the dropped ID as its target,
    // which is why the next click writes to ZZ-UNPLUGGED again.
    EXPECT_EQ(picker->currentIndex(), -1);
    // Turning it off again stores an override named "Display".
    find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->click();
    // The stored name went with the dropped entry and no connected display can supply one, so the
    // fallback is used.
    EXPECT_EQ(storedOverrides()["ZZ-UNPLUGGED"]["name"], "Display");
}

TEST_F(AppearancePaneTest, BrokenOverrideDataReadsAsNone) {
    defaults.setBytes(SettingsStore::kDisplayAppearanceData, QByteArray("{not json"));
    auto pane = makePane();
    // The shared entry plus the connected displays: unreadable data adds no choices and does not
    // stop the pane from opening.
    EXPECT_EQ(targets(*pane).size(), 1 + controller->displays().size());
    choose(*pane, firstDisplay().appearanceID);
    settle();
    EXPECT_TRUE(find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->isChecked());
    find<QCheckBox>(pane.get(), QStringLiteral("useSharedAppearance"))->click();
    // Writing an override replaces what could not be read.
    EXPECT_EQ(storedOverrides().size(), 1u);

    // One unreadable entry affects only its own display and has no name.
    defaults.setBytes(SettingsStore::kDisplayAppearanceData, R"({"X-ID":[1]})");
    // The whole value is valid JSON but the entry is an array instead of an object. Its key still
    // gives an ID to list, while the name falls back to "Display".
    settle();
    EXPECT_TRUE(targets(*pane).contains(QStringLiteral("Display (disconnected)")));
}

// Takes widget coordinates as image pixels, which match at a device pixel ratio of 1.
QColor pixel(const QImage& image, QPointF at) {
    return image.pixelColor(at.toPoint());
}

TEST_F(AppearancePaneTest, PreviewDrawsTheFadeAndTheGlow) {
    AppearancePreview preview;
    preview.resize(400, AppearancePreview::previewHeight);
    ZandAppearance look;
    look.backgroundStyle = QStringLiteral("solid");
    look.startHex = QStringLiteral("#FFFFFF");
    look.fades = true;
    look.startOpacity = 1;
    look.endOpacity = 0;
    preview.setAppearance(look, false);
    QImage image = preview.grab().toImage();
    const QRectF panel = preview.panelRect();
    // The samples lie 150 pixels right of the centre, clear of the centred text, and 2 pixels
    // inside the panel, clear of its edge.
    const QPointF top(panel.center().x() + 150, panel.top() + 2);
    const QPointF bottom(panel.center().x() + 150, panel.bottom() - 2);
    EXPECT_GT(pixel(image, top).lightness(), 240);
    // Faded to clear at the bottom: the backdrop shows through.
    EXPECT_LT(pixel(image, bottom).lightness(), 200);

    // Reduce Transparency keeps it opaque.
    preview.setAppearance(look, true);
    image = preview.grab().toImage();
    EXPECT_GT(pixel(image, bottom).lightness(), 240);

    // The glow lines the sides in the accent colour.
    look = ZandAppearance{};
    look.accentHex = QStringLiteral("#FF0000");
    preview.setAppearance(look, false);
    // The reddest pixel of the panel's first columns, halfway down its left side.
    const auto edge = [&](const QImage& shot) {
        // Redness is measured as red minus green, so white and grey score 0 and pure red 255.
        // Starting from black means that a side with no reddish pixel yields a red of 0, which
        // passes the check without the glow.
        QColor reddest(Qt::black);
        for (int x = int(panel.left()); x < int(panel.left()) + 3; ++x) {
            const QColor c = pixel(shot, QPointF(x, panel.center().y()));
            if (c.red() - c.green() > reddest.red() - reddest.green())
                reddest = c;
        }
        return reddest;
    };
    const QColor plain = edge(preview.grab().toImage());
    EXPECT_LT(plain.red(), 30);
    look.borderGlow = true;
    preview.setAppearance(look, false);
    const QColor glowing = edge(preview.grab().toImage());
    // Both bounds are needed: white would also have a high red, but its green would be far above
    // 60.
    EXPECT_GT(glowing.red(), 150);
    EXPECT_LT(glowing.green(), 60);
}

// The preview's own words take the colour the panel's text takes on that background:
// dark on white, white on the default dark panel.
TEST_F(AppearancePaneTest, PreviewTextReadsOnAWhitePanel) {
    AppearancePreview preview;
    preview.resize(400, AppearancePreview::previewHeight);
    const auto darkestAndLightest = [&](const ZandAppearance& look) {
        preview.setAppearance(look, false);
        const QImage image = preview.grab().toImage();
        const QRectF panel = preview.panelRect();
        // The extremes start at the opposite ends of the range, so the first pixel replaces both.
        int darkest = 255;
        int lightest = 0;
        // The band of the two centred lines of text.
        for (int y = int(panel.center().y()) - 20; y < int(panel.center().y()) + 20; ++y)
            for (int x = int(panel.center().x()) - 80; x < int(panel.center().x()) + 80; ++x) {
                const int l = pixel(image, QPointF(x, y)).lightness();
                darkest = std::min(darkest, l);
                lightest = std::max(lightest, l);
            }
        return std::pair{darkest, lightest};
    };
    ZandAppearance white;
    white.backgroundStyle = QStringLiteral("solid");
    white.startHex = QStringLiteral("#FFFFFF");
    // On a white panel the lightest pixel says nothing about the text, so the darkest is checked;
    // on the dark default panel it is the other way round.
    EXPECT_LT(darkestAndLightest(white).first, 60) << "no dark text on the white panel";
    EXPECT_GT(darkestAndLightest(ZandAppearance{}).second, 200) << "no light text on the dark panel";
}

} // namespace
