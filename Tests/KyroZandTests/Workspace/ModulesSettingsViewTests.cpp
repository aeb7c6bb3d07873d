/*
 * Drives the module settings pane through clicks, keys and file choices, then checks both its
 * widgets and the module store behind it. The base fixture shows one pane over one store, so a
 * change made through either side can be read from the other. Widgets follow the store with a
 * delay: tests call settle() to run queued events, and poll a condition where a module run or a
 * file read has to end first. Tests that move the keyboard between fields use a derived fixture
 * that needs an X session of its own. The last test builds its own stores and views, because it is
 * about what happens while a store loads.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include "ShelfController.h"
#include "Workspace/AlertWidth.h"
#include "Workspace/ModuleReviewSheet.h"
#include "Workspace/ModuleSettingField.h"
#include "Workspace/ModulesSettingsView.h"
#include "WorkspaceViewSupport.h"

#include "Shell/ShellTestSupport.h"
using namespace kyrozand;
using namespace kyrozand::test;

namespace {

const std::string kHello = "com.kyrozand.hellozand";
const std::string kCardID = "zq.kyro.card";

class ModulesSettingsTest : public ::testing::Test {
protected:
    // The ASSERTs here are fatal: if no display is listed or the window never appears, the test
    // body is not run, so bodies can use the pane and the first display without checking them.
    void SetUp() override {
        // The panel controller reads the shared settings: keep them off the user's.
        static QTemporaryDir home;
        // Both variables are set before the controller is constructed, or it could read its
        // settings from the user's folders. The directory is static, so the tests of one process
        // share it, and it is removed when the process ends.
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        controller = std::make_unique<ShelfController>();
        controller->setEnabled(false); // lists the displays, makes no panels
        ASSERT_FALSE(controller->displays().isEmpty());
        pane = std::make_unique<ModulesSettingsView>(*controller, fixture.settings, fixture.modules);
        // reviewExample() takes its package from this folder; a later test points it at a folder
        // without one to get the "missing" sentence.
        pane->resourceFolder = QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand");
        pane->resize(640, 800);
        pane->show();
        // show() only asks for a window. Waiting until it is exposed means later clicks and focus
        // changes act on one that is on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get(), kyrozand::testing::entryMsLeft()));
    }

    // Runs what is already queued, with further passes for work that the first events queue in
    // turn. It does not wait for time to pass, so the end of a module run or a background read
    // needs qWaitFor() instead.
    void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // Returns an empty string when the label is hidden, so comparing with QString() means "no
    // notice". isVisibleTo() asks about the label relative to the pane, so a label scrolled out of
    // sight still counts as shown.
    QString notice() const {
        return pane->noticeLabel()->isVisibleTo(pane.get()) ? pane->noticeLabel()->text() : QString();
    }

    // Null means either that the module has no section or that its section holds no T with this
    // object name. The widget belongs to the pane, so the pointer is good only while that section
    // keeps it.
    template <class T> T* inSection(const std::string& id, const QString& name) const {
        QWidget* section = pane->moduleSection(id);
        return section ? section->findChild<T*>(name) : nullptr;
    }

    // Installs through the review sheet, as the user does.
    void installReviewed() {
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_NE(pane->reviewSheet(), nullptr);
        click(pane->reviewSheet()->installButton());
        settle();
    }

    // The file is named after the package id, so two packages with the same id use the same path
    // within one test.
    QString writePackage(const zand::ModulePackage& package) {
        const QString path = fixture.dir.path() + QStringLiteral("/") + QString::fromStdString(package.id) +
                             QStringLiteral(".kyrozandmodule");
        writeAll(path, QByteArray::fromStdString(zand::json::write(package.toJson())));
        return path;
    }

    // Members are destroyed from the last to the first: the pane goes before the controller, the
    // settings and the module store it was built with. Keep this order when adding members.
    ViewFixture fixture;
    std::unique_ptr<ShelfController> controller;
    std::unique_ptr<ModulesSettingsView> pane;
};

} // namespace

TEST_F(ModulesSettingsTest, TheExampleIsInstalledAfterItsReview) {
    EXPECT_TRUE(pane->emptySection()->isVisible());
    // Opening the review installs nothing: the package is only pending until the sheet's install
    // button is clicked.
    pane->reviewExample();
    ASSERT_TRUE(pane->pending());
    auto* sheet = pane->reviewSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->width(), 420);
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("access"))->text(),
              QStringLiteral(
                  "Access: its own local state and settings only. No network, printer, files, accounts or "
                  "system commands."));
    installReviewed();
    EXPECT_FALSE(pane->pending());
    ASSERT_NE(fixture.modules.module(kHello), nullptr);
    // Lets any run begun by the install finish, so that its changes do not arrive in the middle of
    // the checks below.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return fixture.modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    settle();
    EXPECT_FALSE(pane->emptySection()->isVisible());
    ASSERT_NE(pane->moduleSection(kHello), nullptr);
    EXPECT_EQ(notice(), QString());

    // A second install of the same package closes the sheet and says why.
    pane->reviewExample();
    // The sheet opens for an installed package too; the refusal comes only from the install step,
    // after which the package is no longer pending.
    installReviewed();
    EXPECT_FALSE(pane->pending());
    EXPECT_EQ(notice(),
              QStringLiteral("This module is already installed. Remove it before installing a different "
                             "version; updates arrive in the creator beta."));
    EXPECT_EQ(fixture.modules.modules().size(), 1u);
}

TEST_F(ModulesSettingsTest, EscapeCancelsTheReviewAndReturnInstalls) {
    pane->reviewExample();
    // The key is delivered straight to the sheet, so this works without the window holding the
    // keyboard focus.
    QTest::keyClick(pane->reviewSheet(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(pane->pending());
    EXPECT_TRUE(fixture.modules.modules().empty());

    // Opening the same package again also shows that the cancelled review left nothing behind that
    // blocks a new one.
    pane->reviewExample();
    QTest::keyClick(pane->reviewSheet(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(pane->pending());
    EXPECT_NE(fixture.modules.module(kHello), nullptr);
}

TEST_F(ModulesSettingsTest, PackageFilesAreChosenAndReviewedOrRefusedInTheNotice) {
    pane->choosePackage();
    QFileDialog* chooser = pane->packageChooser();
    ASSERT_NE(chooser, nullptr);
    // Qt's own dialog is required here: selectFile() and accept() below could not drive a platform
    // dialog in the same way.
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(chooser->labelText(QFileDialog::Accept), QStringLiteral("Review Module"));
    // Its own window: the settings window stays usable while it is open.
    EXPECT_EQ(chooser->windowModality(), Qt::NonModal);
    const QString path = writePackage(cardPackage("zq.kyro.feed", true));
    chooser->selectFile(path);
    // QFileDialog::accept() is protected, but it is a slot, so the meta-object can call it by
    // name.
    QMetaObject::invokeMethod(chooser, "accept");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return pane->reviewSheet() != nullptr; }, kyrozand::testing::entryMsLeft()));
    EXPECT_EQ(pane->pending()->id, "zq.kyro.feed");
    // The access sentence depends on the package: this one mentions a device feed, while the
    // example's sentence rules out network, printer and files.
    EXPECT_EQ(pane->reviewSheet()->findChild<QLabel*>(QStringLiteral("access"))->text(),
              QStringLiteral(
                  "Access: local state and an optional read-only device feed. You choose and connect the "
                  "device separately. No printer commands, files, or accounts."));
    installReviewed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->moduleSection("zq.kyro.feed") != nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_NE(inSection<QLabel>("zq.kyro.feed", QStringLiteral("legacy")), nullptr);

    const QString notJson = fixture.dir.path() + QStringLiteral("/notes.txt");
    writeAll(notJson, "just some words");
    // Skips the chooser and hands over the path directly. Only the start of the notice is
    // compared, as the reason after the colon is not fixed by this test.
    pane->reviewPackageFile(notJson);
    settle();
    EXPECT_TRUE(notice().startsWith(QStringLiteral("This is not a valid KyroZand module package: ")))
        << notice().toStdString();
    EXPECT_FALSE(pane->pending());

    // The fixture's folder holds no example package. The new sentence must also replace the
    // refusal still shown from the step before.
    pane->resourceFolder = fixture.dir.path();
    pane->reviewExample();
    settle();
    EXPECT_EQ(notice(), QStringLiteral("Example package is missing. Install the packaged KyroZand app."));
    EXPECT_FALSE(pane->pending());
}

TEST_F(ModulesSettingsTest, ASectionsSwitchesChangeTheModule) {
    fixture.install(cardPackage());
    auto plain = cardPackage("zq.kyro.plain");
    // A package without an activity has nothing to show compactly, so its section must leave out
    // that checkbox.
    plain.activity.reset();
    fixture.install(plain);
    settle();
    ASSERT_NE(pane->moduleSection(kCardID), nullptr);
    EXPECT_NE(inSection<QCheckBox>(kCardID, QStringLiteral("compactActivity")), nullptr);
    EXPECT_EQ(inSection<QCheckBox>("zq.kyro.plain", QStringLiteral("compactActivity")), nullptr);
    EXPECT_EQ(inSection<QLabel>(kCardID, QStringLiteral("legacy")), nullptr);

    const DisplayChoice display = controller->displays().first();
    auto* showOn = inSection<QCheckBox>(kCardID, QStringLiteral("showOn:") + display.appearanceID);
    ASSERT_NE(showOn, nullptr);
    EXPECT_EQ(showOn->text(), QStringLiteral("Show on ") + display.name);
    EXPECT_TRUE(showOn->isChecked());
    // The click reaches the store before it returns, so the store is read without settle().
    showOn->click();
    EXPECT_TRUE(
        fixture.modules.module(kCardID)->hiddenDisplayIDs.contains(display.appearanceID.toStdString()));
    // Two modules are installed and one was just hidden on this display, which leaves 2 - 1 = 1
    // visible.
    EXPECT_TRUE(fixture.modules.visible(display.appearanceID.toStdString()).size() == 1);

    inSection<QCheckBox>(kCardID, QStringLiteral("compactActivity"))->click();
    EXPECT_TRUE(fixture.modules.module(kCardID)->compactActivity);

    // Both pointers are used across the toggles below, so the section has to update these widgets
    // in place; rebuilding them would leave the pointers dangling.
    auto* enabled = inSection<QCheckBox>(kCardID, QStringLiteral("enabled"));
    auto* reload = inSection<QPushButton>(kCardID, QStringLiteral("reload"));
    enabled->click();
    EXPECT_FALSE(fixture.modules.module(kCardID)->enabled);
    settle();
    EXPECT_FALSE(reload->isEnabled());
    // Turned on again, the module runs once, and "Reload" waits for the run to end.
    enabled->click();
    // Checked before any events are processed, because the run could otherwise have ended by the
    // time it is looked for.
    EXPECT_TRUE(fixture.modules.running().contains(kCardID));
    settle();
    EXPECT_FALSE(reload->isEnabled());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fixture.modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    settle();
    EXPECT_TRUE(reload->isEnabled());
    click(reload);
    EXPECT_TRUE(fixture.modules.running().contains(kCardID));
}

// Moving the keyboard between fields needs the pane's window to keep the X server's
// focus: in the session the other suites share, a neighbour's new window takes it at any
// moment, and then a field given the focus never gets it and is never left. So these run
// in an X session of their own (elsewhere they skip themselves).
class ModulesSettingsFocusTest : public ModulesSettingsTest {
protected:
    // GTEST_SKIP() returns at once, so the base SetUp() does not run and no pane is made; the test
    // body is skipped as well.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("KYROZAND_WORKSPACE_POINTER_SESSION"))
            GTEST_SKIP() << "needs an X session of its own";
        ModulesSettingsTest::SetUp();
    }

    // Gives `widget` the keyboard, the window's activation first.
    static bool focus(QWidget* widget) {
        // Both requests are repeated on each poll, since activation is granted by the window
        // manager and may come late. In an inactive window setFocus() only marks the widget, and
        // hasFocus() stays false until the window is active.
        return QTest::qWaitFor(
            [&] {
                widget->window()->activateWindow();
                widget->setFocus();
                return widget->hasFocus();
            },
            kyrozand::testing::entryMsLeft());
    }
};

TEST_F(ModulesSettingsFocusTest, ASettingIsStoredWhenItChangesAndTheFieldIsLeft) {
    fixture.install(cardPackage());
    settle();
    auto* field = inSection<QLineEdit>(kCardID, QStringLiteral("setting:label"));
    auto* other = inSection<QCheckBox>(kCardID, QStringLiteral("enabled"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("plain"));
    // Reads the module's own run counter afresh on each call and returns a copy, so a saved value
    // does not move with later runs.
    const auto runs = [&] { return fixture.modules.module(kCardID)->state.at("runs"); };
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return fixture.modules.running().empty(); }, kyrozand::testing::entryMsLeft()));
    const std::string before = runs();

    // Unchanged: no store call, no run.
    ASSERT_TRUE(focus(field));
    // Return and loss of focus both finish an edit in a line edit; neither may store an unchanged
    // value.
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(focus(other));
    settle();
    EXPECT_TRUE(fixture.modules.running().empty());
    EXPECT_EQ(runs(), before);

    // 250 characters typed: the first 200 are stored once the field is left, and shown.
    ASSERT_TRUE(focus(field));
    // With everything selected, the first typed letter replaces "plain" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QString(250, QLatin1Char('x')));
    EXPECT_EQ(fixture.modules.module(kCardID)->configuration.at("label"), "plain"); // still typing
    ASSERT_TRUE(focus(other));
    // Read without settle(): leaving the field must store the text by itself. Of the 250 letters,
    // the last 50 are dropped.
    EXPECT_EQ(fixture.modules.module(kCardID)->configuration.at("label"), std::string(200, 'x'));
    // Both halves are needed: running() can be empty before the new run has begun, and the counter
    // alone does not show that the run is over.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() != before && fixture.modules.running().empty(); },
                                kyrozand::testing::entryMsLeft()))
        << "the module did not run again";
    settle();
    // Exactly one more run, for example from "1" to "2": leaving the field must not store the
    // value twice.
    EXPECT_EQ(runs(), std::to_string(std::stoi(before) + 1));
    EXPECT_EQ(field->text(), QString(200, QLatin1Char('x')));

    // While the field has focus a published value does not replace the typed text.
    ASSERT_TRUE(focus(field));
    QTest::keyClicks(field, QStringLiteral("yz"));
    // Changing another property publishes the module again while its stored label is still the 200
    // letters, so a field refreshed from the store would lose "yz".
    fixture.modules.setCompact(kCardID, true);
    settle();
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("yz")));
}

TEST_F(ModulesSettingsTest, RemovalAsksFirst) {
    fixture.install(cardPackage());
    settle();
    auto* remove = inSection<QPushButton>(kCardID, QStringLiteral("remove"));
    click(remove);
    ASSERT_NE(pane->removeAlert(), nullptr);
    EXPECT_EQ(pane->removing(), kCardID);
    EXPECT_EQ(pane->removeAlert()->text(), QStringLiteral("Remove module and its saved data?"));
    // Wide enough for the window manager to show the whole title beside its buttons.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->removeAlert(), kyrozand::testing::entryMsLeft()));
    EXPECT_GE(pane->removeAlert()->width(), titleBarWidth(pane->removeAlert()->windowTitle()));
    // Optional picture for a person to look at. Window id 0 grabs the whole screen, so the title
    // bar drawn by the window manager is included.
    if (const QByteArray shots = qgetenv("KYROZAND_SCREENSHOT_DIR"); !shots.isEmpty())
        pane->removeAlert()->screen()->grabWindow(0).save(QString::fromLocal8Bit(shots) +
                                                          QStringLiteral("/remove-module-alert.png"));
    pane->removeAlert()->button(QMessageBox::Cancel)->click();
    settle();
    EXPECT_FALSE(pane->removing());
    EXPECT_NE(fixture.modules.module(kCardID), nullptr);

    // The button is looked up again, so the test does not rely on the section's widgets outliving
    // the cancelled removal.
    click(inSection<QPushButton>(kCardID, QStringLiteral("remove")));
    click(pane->removeAlert()->findChild<QPushButton*>(QStringLiteral("confirmRemove")));
    settle();
    EXPECT_FALSE(pane->removing());
    EXPECT_EQ(fixture.modules.module(kCardID), nullptr);
    // The store forgets the module at once, but its section may leave the pane later, hence the
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->moduleSection(kCardID) == nullptr; },
                                kyrozand::testing::entryMsLeft()));
    EXPECT_TRUE(pane->emptySection()->isVisible());
}

TEST_F(ModulesSettingsTest, TheListPositionIsASetting) {
    auto* side = pane->sidePicker();
    EXPECT_EQ(side->currentText(), QStringLiteral("Left"));
    side->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so the test emits it.
    Q_EMIT side->activated(1);
    EXPECT_EQ(fixture.settings.modulePickerSide(), QStringLiteral("right"));
    // The choice must also reach the stored defaults, not just the settings object in memory.
    EXPECT_EQ(fixture.defaults.text(QStringLiteral("modules.pickerSide")), QStringLiteral("right"));
}

// A refused package's sentence appears under the install button, below the visible part
// of a short pane: the pane scrolls it into view, as the plugin pane does its own.
TEST_F(ModulesSettingsTest, ARefusalScrollsIntoView) {
    pane->resize(640, 260);
    auto* scroll = pane->findChild<QScrollArea*>();
    ASSERT_NE(scroll, nullptr);
    settle();
    // Starts from the top, so that the notice can come into view only by scrolling.
    scroll->verticalScrollBar()->setValue(0);
    const QString notJson = fixture.dir.path() + QStringLiteral("/notes.txt");
    writeAll(notJson, "just some words");
    pane->reviewPackageFile(notJson);
    const auto inView = [&] {
        QLabel* label = pane->noticeLabel();
        if (!label->isVisibleTo(pane.get()))
            return false;
        // Mapping to the viewport takes the scroll offset into account, and contains() asks for
        // the whole label, not just its first line.
        const QRect shown(label->mapTo(scroll->viewport(), QPoint(0, 0)), label->size());
        return scroll->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(QTest::qWaitFor(inView, kyrozand::testing::entryMsLeft()))
        << "the sentence stayed out of view";
    // Rules out a pass in which the label simply fitted without any scrolling.
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0);
}

// Before the modules file is read the pane claims nothing about it; a file that cannot be
// read is told by its notice alone, never as "No modules installed" beside it (the
// modules it holds are kept, not gone).
TEST_F(ModulesSettingsTest, ADamagedFileIsToldWithoutNoModulesInstalled) {
    // Each case expects exactly one of the two widgets: the notice for a damaged file, the empty
    // section for a missing one.
    struct Case {
        const char* name;
        QByteArray bytes; // empty: no file
        bool emptyShown;
    };
    // "[]x" is a complete JSON array followed by a stray letter, so it does not parse. Each case
    // has its own folder, so no file is left over from the other.
    const Case cases[] = {
        {"damaged", QByteArray("[]x"), false},
        {"missing", QByteArray(), true},
    };
    for (const Case& c : cases) {
        const QString folder = fixture.dir.path() + QStringLiteral("/") + QLatin1String(c.name);
        const QString file = folder + QStringLiteral("/modules-v1.json");
        if (!c.bytes.isEmpty()) {
            QDir().mkpath(folder);
            writeAll(file, c.bytes);
        }
        // The file is read in the background, so the view can be built before the result is known.
        // The store is declared before the view and therefore outlives it.
        ModuleStore store(file, runnerPath(), nullptr, ModuleStore::Threading::background);
        QSignalSpy loaded(&store, &ModuleStore::loaded);
        ModulesSettingsView view(*controller, fixture.settings, store);
        view.resize(640, 800);
        view.show();
        // Passes either way if the load has already ended; while it is still going on, the empty
        // section must stay hidden.
        EXPECT_TRUE(!store.loading() || !view.emptySection()->isVisibleTo(&view)) << c.name;
        // Waits only if the load is still going on, because wait() needs a new signal and would
        // time out on one already sent.
        ASSERT_TRUE(!store.loading() || loaded.wait(kyrozand::testing::entryMsLeft())) << c.name;
        const auto settled = [&] {
            return view.emptySection()->isVisibleTo(&view) == c.emptyShown &&
                   view.noticeLabel()->isVisibleTo(&view) == !c.emptyShown;
        };
        EXPECT_TRUE(QTest::qWaitFor(settled, kyrozand::testing::entryMsLeft()))
            << c.name << ": \"No modules installed\" shown " << view.emptySection()->isVisibleTo(&view)
            << ", notice shown " << view.noticeLabel()->isVisibleTo(&view) << ": "
            << view.noticeLabel()->text().toStdString();
        if (!c.emptyShown) {
            EXPECT_TRUE(
                view.noticeLabel()->text().startsWith(QStringLiteral("Could not read saved modules.")));
        }
    }
}
