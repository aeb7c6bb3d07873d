/*
 * Drives the plugin settings pane the way a user would and checks what it shows against the store
 * behind it. The usual path is a choice in the bundle chooser, an inspection that ends in either a
 * review sheet or a notice, a confirming click, and then a section for the plugin once the store
 * has it. Inspection and redraws finish on later turns of the event loop, so the tests poll with
 * waitFor before they read a widget. The fixture shares one store, one window and one pane per
 * test; cases that need damaged files or a clean slate build their own.
 */
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

#include <gtest/gtest.h>

#include "Plugins/NativePluginBundle.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Plugins/Views/NativePluginsSettings.h"
#include "Plugins/Views/PluginBundleChooser.h"
#include "Plugins/Views/PluginReviewSheet.h"
#include "Support/ElidedLabel.h"
#include "Support/FileNotice.h"

#include "Shell/ShellTestSupport.h"
namespace kyrozand {
namespace {

namespace fs = std::filesystem;
using test::BundleLayout;
using test::makeBundle;
using test::waitFor;

// Gives each test a fresh temporary folder with a store in it and a visible window holding a pane.
// The pane works on the store by reference, so the store has to outlive it. Members are destroyed
// in reverse order of declaration, which makes folder_, declared first, the last to go, after the
// store and the window that work with it.
class NativePluginsSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The store gets a subfolder of its own, so that bundles the tests build beside it, such
        // as dir() / "v1", never mix with what is installed.
        store_ = std::make_unique<NativePluginStore>(dir() / "Plugins");
        window_.resize(640, 800);
        // The window is the pane's Qt parent and would delete it by itself, but only when the
        // fixture is destroyed, which is after TearDown has dropped the store.
        pane_ = new NativePluginsSettings(displays_, *store_, &window_);
        window_.show();
    }
    // The pane goes before the store it refers to. Deleting a child widget also takes it off its
    // parent, so window_ does not delete it a second time. A test that has already deleted the
    // pane must leave pane_ null, which makes the delete here do nothing.
    void TearDown() override {
        delete pane_;
        store_.reset();
    }

    // Settings → Modules as the window shows it: the pane in a scrolling page, shown at
    // `size`.
    NativePluginsSettings* inScrollingPage(QScrollArea& page, QSize size) {
        // Without this the scroll area would leave the body at its own size instead of fitting it
        // to the width of the page.
        page.setWidgetResizable(true);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        // This is a second pane on the same store, next to the fixture's pane_, which stays idle
        // in the tests that use this one. The page owns the body and the body owns the pane, so a
        // page declared in the test body takes both away before TearDown resets the store.
        auto* pane = new NativePluginsSettings(displays_, *store_, body);
        column->addWidget(pane);
        page.setWidget(body);
        page.resize(size);
        page.show();
        return pane;
    }
    fs::path dir() const { return fs::path(folder_.path().toStdString()); }
    // Passes a null parent through as null, so a lookup such as child<QLabel>(section(), ...)
    // gives null rather than crashing while the section does not exist yet. That lets it stand
    // inside a waitFor condition.
    template <class T> T* child(QWidget* in, const QString& name) const {
        return in == nullptr ? nullptr : in->findChild<T*>(name);
    }
    // Looks the block up anew on each call and gives null while the pane has none for this id. The
    // id is the one the tests expect from a BundleLayout whose id they leave alone; bundles with
    // other ids need pluginSection directly.
    QWidget* section() const { return pane_->pluginSection("com.example.sample"); }
    // Chooses the bundle and confirms its review sheet.
    void installThroughThePane(const fs::path& bundle) {
        // An ASSERT in this helper returns from the helper only, so the calling test goes on with
        // its next line after a failure here.
        pane_->choose();
        ASSERT_TRUE(pane_->chooser());
        pane_->chooser()->choose(QString::fromStdString(bundle.string()));
        ASSERT_TRUE(waitFor([&] { return pane_->reviewSheet() != nullptr && pane_->pending(); }));
        // Taken after the review is up and just before the click, because the end of the install
        // is recognised by a change of this text. An update needs that: the section from the first
        // install is there already, so waiting for the section alone would return before the
        // second install was done. The helper therefore suits only installs whose closing notice
        // differs from the one standing before.
        const QString notice = store_->notice().value_or(QString());
        pane_->reviewSheet()->confirmButton()->click();
        // Read with no wait in between: the click itself has to clear the pending review, whereas
        // the store's work may go on after it.
        EXPECT_FALSE(pane_->pending());
        ASSERT_TRUE(
            waitFor([&] { return store_->notice().value_or(QString()) != notice && !store_->busy(); }));
        ASSERT_TRUE(waitFor([&] { return section() != nullptr; }));
    }

    QTemporaryDir folder_;
    // The switches for showing a plugin on a display are found by the third string and labelled
    // with the second: "showOn:UUID-RIGHT" reads "Show on Right".
    QList<DisplayChoice> displays_{
        {QStringLiteral("0"), QStringLiteral("Left"), QStringLiteral("UUID-LEFT")},
        {QStringLiteral("1"), QStringLiteral("Right"), QStringLiteral("UUID-RIGHT")}};
    std::unique_ptr<NativePluginStore> store_;
    QWidget window_;
    NativePluginsSettings* pane_ = nullptr;
};

// A plugin index or an action grants file that cannot be read: the plugins' part of the
// settings says so, the grants file by its name (the words of its desktop notification).
TEST(NativePluginsSettingsRecovery, TheSettingsShowTheRecoveryNotice) {
    // No fixture here, because the damaged files must be on disk before the store is constructed,
    // and the fixture's SetUp makes its store first. The two flags say which file is damaged in
    // each case, and the expected text is put together from the same flags.
    const struct {
        const char* name;
        bool index;
        bool grants;
    } cases[] = {{"the index", true, false}, {"the grants file", false, true}, {"both", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const fs::path plugins = fs::path(folder.path().toStdString()) / "Plugins";
        // Nothing has made this folder yet, and QFile does not create missing parent folders when
        // it opens a file for writing.
        fs::create_directories(plugins);
        for (const auto& [damaged, file] : {std::pair{c.index, "installed-v1.json"},
                                            std::pair{c.grants, zand::ActionRouter::grantsFileName}}) {
            if (!damaged)
                continue;
            // The QFile goes out of scope at the end of each round, which closes it and writes its
            // bytes out before the store below is constructed.
            QFile damage(QString::fromStdString((plugins / file).string()));
            ASSERT_TRUE(damage.open(QIODevice::WriteOnly));
            damage.write("{not json");
        }
        NativePluginStore store(plugins);
        // Declared after the store and so destroyed before it, along with the pane it owns. The
        // pane never outlives the store it refers to.
        QWidget window;
        window.resize(640, 800);
        auto* pane = new NativePluginsSettings({}, store, &window);
        window.show();
        // Passing both strings to one arg() call fills %1 and %2 in a single pass, so a percent
        // sign and digit in the folder's path would not be replaced in turn.
        const QString grants =
            QStringLiteral("KyroZand could not read %1. %2")
                .arg(QString::fromStdString((plugins / zand::ActionRouter::grantsFileName).string()),
                     QString::fromUtf8(NativePluginStore::grantsRecoveryNotice));
        // The order matters: the index's sentence comes first and the grants file's second, one to
        // a line. With both files damaged the label holds two lines, and with one damaged it holds
        // that sentence with no stray line break.
        QStringList expected;
        if (c.index)
            expected << QString::fromUtf8(NativePluginStore::recoveryNotice);
        if (c.grants)
            expected << grants;
        // There is no wait before this check, so the notice has to be in place as soon as the pane
        // is built and shown.
        EXPECT_TRUE(pane->noticeLabel()->isVisible());
        EXPECT_EQ(pane->noticeLabel()->text(), expected.join(QLatin1Char('\n')));
        // The store keeps the grants sentence apart from the index's. With only the index damaged
        // this text is empty although the label above is showing something.
        EXPECT_EQ(store.grantsNotice().text(), c.grants ? grants : QString());
    }
}

// Follows one install from choice to section without the helper, so that the sheet can be examined
// between the two. The name carries markup on purpose, and both the sheet and the section must
// show it letter for letter.
TEST_F(NativePluginsSettingsTest, InstallsAReviewedBundleAndShowsItsSection) {
    EXPECT_EQ(section(), nullptr);
    EXPECT_FALSE(pane_->noticeLabel()->isVisible());
    BundleLayout layout;
    layout.name = "<b>x</b>";
    layout.icon = R"({"symbol":"calendar","color":"33AA55"})";
    layout.capabilities = {"Reads the calendar", "Posts captions"};
    const fs::path bundle = makeBundle(dir() / "chosen", layout);

    pane_->choose();
    pane_->chooser()->choose(QString::fromStdString(bundle.string()));
    ASSERT_TRUE(waitFor([&] { return pane_->reviewSheet() != nullptr; }));
    PluginReviewSheet* sheet = pane_->reviewSheet();
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("Install Plugin"));
    EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("name"))->fullText(), QStringLiteral("<b>x</b>"));
    // With Qt's default AutoText a label would take `<b>x</b>` for rich text and show a bold x.
    // PlainText keeps a name from a plugin's manifest from styling the sheet that asks the user to
    // confirm it.
    EXPECT_EQ(sheet->findChild<ElidedLabel*>(QStringLiteral("name"))->textFormat(), Qt::PlainText);
    EXPECT_NE(sheet->findChild<QWidget*>(QStringLiteral("icon")), nullptr);
    // One label for each entry of layout.capabilities, which has two.
    EXPECT_EQ(sheet->findChildren<QLabel*>(QStringLiteral("capability")).size(), 2);
    // The warning belongs to restoring a saved version; RestoresASavedVersionAfterItsOwnReview
    // checks that it is there in that case.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("restoreWarning")), nullptr);
    // With nothing installed under this id the sheet names a single version. Over an installed
    // plugin it names both, old and new, as the restore test shows.
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("version"))->text(),
              QStringLiteral("Native plugin · 1.0.0"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    sheet->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return section() != nullptr; }));
    // The store's notice is read at once, but the label in the next line is waited for, since the
    // pane takes the text over in a redraw of its own.
    EXPECT_EQ(store_->notice(), QStringLiteral("Plugin installed."));
    ASSERT_TRUE(waitFor([&] { return pane_->noticeLabel()->text() == QStringLiteral("Plugin installed."); }));
    EXPECT_EQ(child<ElidedLabel>(section(), QStringLiteral("heading"))->fullText(),
              QStringLiteral("<b>x</b>"));
    // A plugin that was just installed and has no process running reads "Stopped", and its
    // settings button is disabled in that state.
    EXPECT_EQ(child<QLabel>(section(), QStringLiteral("status"))->text(), QStringLiteral("Stopped"));
    EXPECT_FALSE(child<QPushButton>(section(), QStringLiteral("pluginSettings"))->isEnabled());
}

// Covers both how a refusal appears and how long it lasts. The pane has to tell its own refusal,
// which goes with the next choice, from a notice the store was given by something else, which must
// stay.
TEST_F(NativePluginsSettingsTest, APlainFileShowsTheInspectionSentenceAndNoSheet) {
    test::writeFile(dir() / "notes.txt", "hello");
    pane_->choose();
    pane_->chooser()->choose(QString::fromStdString((dir() / "notes.txt").string()));
    ASSERT_TRUE(waitFor([&] { return pane_->noticeLabel()->isVisible(); }));
    EXPECT_EQ(pane_->noticeLabel()->text(), QStringLiteral("Choose a plugin app bundle, not a symlink."));
    EXPECT_EQ(pane_->reviewSheet(), nullptr);

    // The next bundle, a good one: the refusal was about the file before it, and goes
    // while this one is reviewed and after its review is cancelled.
    const fs::path bundle = makeBundle(dir() / "chosen", BundleLayout{});
    // The first round starts from the refusal left by notes.txt above. The second brings that
    // refusal about again and then replaces it with another notice before the good bundle is
    // chosen, so the flag is also the expected visibility in the checks below.
    for (const bool otherNotice : {false, true}) {
        SCOPED_TRACE(otherNotice ? "a notice of the store's own" : "the refusal");
        if (otherNotice) {
            pane_->choose();
            pane_->chooser()->choose(QString::fromStdString((dir() / "notes.txt").string()));
            ASSERT_TRUE(waitFor([&] { return pane_->noticeLabel()->isVisible(); }));
            // Something else has the store say its own word since: that one stays.
            store_->setNotice(QStringLiteral("Plugin storage needs recovery."));
        }
        pane_->choose();
        pane_->chooser()->choose(QString::fromStdString(bundle.string()));
        ASSERT_TRUE(waitFor([&] { return pane_->reviewSheet() != nullptr && pane_->pending(); }));
        // Runs the redraws that are still queued. Without it the label could be read before a late
        // redraw had changed it.
        QCoreApplication::processEvents();
        EXPECT_EQ(pane_->noticeLabel()->isVisible(), otherNotice);
        // The store is checked as well as the label: in the first round the refusal must be gone
        // from the store, not merely hidden by the pane.
        EXPECT_EQ(store_->notice().has_value(), otherNotice);
        pane_->reviewSheet()->cancelButton()->click();
        ASSERT_TRUE(waitFor([&] { return !pane_->pending(); }));
        QCoreApplication::processEvents();
        // Cancelling the review must not bring the old refusal back, nor take away the other
        // notice.
        EXPECT_EQ(pane_->noticeLabel()->isVisible(), otherNotice);
    }
}

// What install would refuse by the bundle alone is refused before any review shows: a
// reserved id, and a link to a bundle, which the chooser passes on as the link.
TEST_F(NativePluginsSettingsTest, ReservedIdsAndLinksAreRefusedBeforeTheReview) {
    BundleLayout reserved;
    reserved.id = "local.kyrozand.sample";
    const fs::path builtIn = makeBundle(dir() / "reserved", reserved);
    const fs::path real = makeBundle(dir() / "real");
    fs::create_directories(dir() / "links");
    // The link bears a name of its own, Linked.app, so the path the chooser reports shows whether
    // it passed on the link or the bundle it points to.
    fs::create_directory_symlink(real, dir() / "links" / "Linked.app");

    // Double-clicked in the chooser's view, the link is passed on as itself.
    PluginBundleChooser chooser;
    QString chosenLink;
    QObject::connect(&chooser, &PluginBundleChooser::bundleChosen,
                     [&](const QString& path) { chosenLink = path; });
    chooser.setDirectory(QString::fromStdString((dir() / "links").string()));
    chooser.show();
    // Qt's own file dialog holds both a list view and a tree view and shows one of them at a time.
    // The visible one is picked, because a click sent to the hidden one would test nothing a user
    // can do.
    QAbstractItemView* list = nullptr;
    for (auto* view : chooser.findChildren<QAbstractItemView*>())
        if ((view->objectName() == QLatin1String("listView") ||
             view->objectName() == QLatin1String("treeView")) &&
            view->isVisible())
            list = view;
    ASSERT_NE(list, nullptr);
    QModelIndex linked;
    // The dialog's file model reads folders in the background, so the row may be missing at first.
    // The rows are searched again on each poll until the link turns up.
    ASSERT_TRUE(waitFor([&] {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            if (const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
                index.data().toString() == QLatin1String("Linked.app"))
                linked = index;
        return linked.isValid();
    }));
    // visualRect() is in the viewport's coordinates, so the click goes to the viewport and not to
    // the view around it.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualRect(linked).center());
    ASSERT_TRUE(waitFor([&] { return !chosenLink.isEmpty(); }));
    EXPECT_EQ(chosenLink, QString::fromStdString((dir() / "links" / "Linked.app").string()));

    const struct {
        QString path;
        QString sentence;
    } cases[] = {
        {QString::fromStdString(builtIn.string()),
         QStringLiteral("This namespace is reserved for built-in services.")},
        {chosenLink, QStringLiteral("Choose a plugin app bundle, not a symlink.")},
    };
    for (const auto& c : cases) {
        // Each case begins with no notice, so a sentence seen below cannot be one left over from
        // the case before.
        store_->setNotice(std::nullopt);
        pane_->choose();
        ASSERT_TRUE(pane_->chooser());
        pane_->chooser()->choose(c.path);
        // Visibility and text are tested in the same poll, since the label may show up or change
        // on separate turns. The message after the assertion gives the text that was there
        // instead.
        ASSERT_TRUE(waitFor([&] {
            return pane_->noticeLabel()->isVisible() && pane_->noticeLabel()->text() == c.sentence;
        })) << c.path.toStdString()
            << ": " << pane_->noticeLabel()->text().toStdString();
        EXPECT_EQ(pane_->reviewSheet(), nullptr);
    }
    EXPECT_EQ(store_->plugin("local.kyrozand.sample"), nullptr);
}

// Calls accept() on a dialog that was never shown, to test the choice apart from clicks. A file
// dialog normally answers a selected folder by going into it; here the bundle's path has to come
// out through bundleChosen before accept() returns.
TEST_F(NativePluginsSettingsTest, TheChooserTakesAnAppFolderWhole) {
    const fs::path bundle = makeBundle(dir() / "chosen");
    PluginBundleChooser chooser;
    QString chosen;
    QObject::connect(&chooser, &PluginBundleChooser::bundleChosen,
                     [&](const QString& path) { chosen = path; });
    chooser.setDirectory(QString::fromStdString((dir() / "chosen").string()));
    chooser.selectFile(QString::fromStdString(bundle.string()));
    chooser.accept();
    EXPECT_EQ(chosen, QString::fromStdString(bundle.string()));
    EXPECT_TRUE(PluginBundleChooser::isBundle(chosen));
    // The folder that merely contains a bundle is not one itself.
    EXPECT_FALSE(PluginBundleChooser::isBundle(QString::fromStdString((dir() / "chosen").string())));
}

TEST_F(NativePluginsSettingsTest, ADoubleClickTakesAnAppFolderWholeButNoOtherFolder) {
    const fs::path bundle = makeBundle(dir() / "chosen");
    fs::create_directories(dir() / "chosen" / "Other");
    PluginBundleChooser chooser;
    QString chosen;
    QObject::connect(&chooser, &PluginBundleChooser::bundleChosen,
                     [&](const QString& path) { chosen = path; });
    chooser.setDirectory(QString::fromStdString((dir() / "chosen").string()));
    chooser.show();
    // The view the dialog shows, list or details.
    QAbstractItemView* list = nullptr;
    for (auto* view : chooser.findChildren<QAbstractItemView*>())
        if ((view->objectName() == QLatin1String("listView") ||
             view->objectName() == QLatin1String("treeView")) &&
            view->isVisible())
            list = view;
    ASSERT_NE(list, nullptr);
    // Gives an invalid index when no row has the name, which is what the wait below tests for. It
    // searches again on each call instead of keeping an index, because a QModelIndex is not meant
    // to be held while the model may still change.
    const auto find = [&](const QString& name) {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    };
    ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("Sample.app")).isValid(); }));
    const auto doubleClick = [&](const QModelIndex& index) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                           list->visualRect(index).center());
    };
    // The plain folder goes first because `chosen` is never cleared: the check that it is empty
    // only means something before the bundle has been taken.
    doubleClick(find(QStringLiteral("Other")));
    EXPECT_TRUE(chosen.isEmpty());
    doubleClick(find(QStringLiteral("Sample.app")));
    ASSERT_TRUE(waitFor([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QString::fromStdString(bundle.string()));
}

// As the reference tells authors: select the bundle and press "Review Plugin", or press
// Return on it. A bundle named in capitals is taken whole too, and refused with its own
// sentence; any other folder still opens.
TEST_F(NativePluginsSettingsTest, SelectingABundleAndPressingTheButtonReviewsIt) {
    const fs::path bundle = makeBundle(dir() / "chosen");
    // A second bundle in the same folder, alike but for the letters of its ending. The chooser
    // accepts it as a bundle, and the refusal is left to the inspection at the end of the test.
    BundleLayout capitals;
    capitals.folderName = "Hello.APP";
    makeBundle(dir() / "chosen", capitals);
    fs::create_directories(dir() / "chosen" / "Other");
    // These helpers take the chooser or the view as an argument, since the test goes through
    // several choosers and each has its own views.
    const auto shown = [](PluginBundleChooser& chooser) {
        QAbstractItemView* list = nullptr;
        for (auto* view : chooser.findChildren<QAbstractItemView*>())
            if ((view->objectName() == QLatin1String("listView") ||
                 view->objectName() == QLatin1String("treeView")) &&
                view->isVisible())
                list = view;
        return list;
    };
    const auto find = [](QAbstractItemView* list, const QString& name) {
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
            const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
            if (index.data().toString() == name)
                return index;
        }
        return QModelIndex();
    };
    // Found by its standard role and not by its text, because the text changes with the selection
    // and is itself what the test waits for.
    const auto button = [](PluginBundleChooser& chooser) {
        return chooser.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
            ->button(QDialogButtonBox::Open);
    };
    struct Way {
        const char* what;
        QString name;
        bool byKey;
    };
    for (const Way& way : {Way{"a click, then the button", QStringLiteral("Sample.app"), false},
                           Way{"a click, then Return", QStringLiteral("Sample.app"), true},
                           Way{"a bundle named in capitals", QStringLiteral("Hello.APP"), false}}) {
        SCOPED_TRACE(way.what);
        // Each way needs a new chooser, as a successful choice closes the one it was made in.
        PluginBundleChooser chooser;
        QString chosen;
        QObject::connect(&chooser, &PluginBundleChooser::bundleChosen,
                         [&](const QString& path) { chosen = path; });
        chooser.setDirectory(QString::fromStdString((dir() / "chosen").string()));
        chooser.show();
        QAbstractItemView* list = shown(chooser);
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(waitFor([&] { return find(list, way.name).isValid(); }));
        // A single click only selects. Nothing is chosen until the button or the key follows.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualRect(find(list, way.name)).center());
        // The new label shows that the chooser has recognised the selection as a bundle. Pressing
        // before that could act on the state from before the click.
        ASSERT_TRUE(waitFor([&] { return button(chooser)->text() == QStringLiteral("Review Plugin"); }))
            << button(chooser)->text().toStdString();
        EXPECT_TRUE(button(chooser)->isEnabled());
        if (way.byKey)
            QTest::keyClick(list, Qt::Key_Return);
        else
            QTest::mouseClick(button(chooser), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !chosen.isEmpty(); }));
        EXPECT_EQ(chosen, QString::fromStdString((dir() / "chosen" / way.name.toStdString()).string()));
        EXPECT_FALSE(chooser.isVisible());
    }
    // Another folder opens.
    PluginBundleChooser chooser;
    QString chosen;
    QObject::connect(&chooser, &PluginBundleChooser::bundleChosen,
                     [&](const QString& path) { chosen = path; });
    chooser.setDirectory(QString::fromStdString((dir() / "chosen").string()));
    chooser.show();
    QAbstractItemView* list = shown(chooser);
    ASSERT_TRUE(waitFor([&] { return find(list, QStringLiteral("Other")).isValid(); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                      list->visualRect(find(list, QStringLiteral("Other"))).center());
    QTest::mouseClick(button(chooser), Qt::LeftButton);
    // The same button, with a plain folder selected, goes into the folder: the chooser's directory
    // becomes Other, nothing is reported as chosen and the dialog stays open.
    ASSERT_TRUE(waitFor([&] { return chooser.directory().dirName() == QLatin1String("Other"); }));
    EXPECT_TRUE(chosen.isEmpty());
    EXPECT_TRUE(chooser.isVisible());

    // The pane shows what the inspection says of the bundle named in capitals.
    pane_->choose();
    ASSERT_TRUE(pane_->chooser());
    pane_->chooser()->choose(QString::fromStdString((dir() / "chosen" / "Hello.APP").string()));
    ASSERT_TRUE(waitFor([&] {
        return pane_->noticeLabel()->isVisible() &&
               pane_->noticeLabel()->text() == QStringLiteral("Choose a plugin app bundle, not a symlink.");
    })) << pane_->noticeLabel()->text().toStdString();
}

// A name that names nothing is told in a box of the chooser's own, with no event loop of
// its own under it; a screen reader that presses the chooser's Cancel while it shows
// closes the chooser, which goes with its box, and the next press opens a new one.
TEST_F(NativePluginsSettingsTest, TheChoosersCancelWhileItsFileNotFoundBoxShows) {
    pane_->choose();
    // The chooser and its box are destroyed while the test still refers to them. A QPointer turns
    // null when its object goes, which is what the wait near the end relies on; a plain pointer
    // would be left dangling.
    const QPointer<PluginBundleChooser> chooser = pane_->chooser();
    ASSERT_TRUE(chooser);
    ASSERT_TRUE(waitFor([&] { return chooser->isVisible(); })) << "the chooser never showed";
    auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // Typed at once (a completer offering names as it types would take the Return).
    name->setText(QString::fromStdString((dir() / "nowhere" / "Nothing.app").string()));
    QTest::keyClick(name, Qt::Key_Return);
    // Back here at once: the box waits for its answer without a loop of its own.
    QPointer<QMessageBox> box;
    ASSERT_TRUE(waitFor([&] {
        box = chooser->findChild<QMessageBox*>(QStringLiteral("fileNotFound"));
        return box && box->isVisible();
    })) << "no box said that the name names nothing; chosen: "
        << chooser->selectedFiles().join(QLatin1Char('|')).toStdString()
        << ", a pop-up: " << (QApplication::activePopupWidget() != nullptr)
        << ", boxes: " << chooser->findChildren<QMessageBox*>().size();
    EXPECT_EQ(box->text(),
              QStringLiteral("Nothing.app\nFile not found.\nPlease verify the correct file name was given."));
    // Window-modal, so the box holds up the chooser alone and not the other windows of the
    // application.
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);

    auto* buttons = chooser->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    // The box keeps mouse and key input from the chooser under it, so an ordinary click on Cancel
    // would not arrive. An accessibility action is no input event and reaches the button all the
    // same, as a screen reader's press does.
    QAccessibleInterface* cancel =
        QAccessible::queryAccessibleInterface(buttons->button(QDialogButtonBox::Cancel));
    ASSERT_TRUE(cancel != nullptr && cancel->actionInterface() != nullptr);
    cancel->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Both pointers have to become null, so this waits for destruction and not just for the
    // windows to hide. The box must not outlive the chooser it belongs to.
    ASSERT_TRUE(waitFor([&] { return !chooser && !box; })) << "the chooser or its box stayed";
    EXPECT_FALSE(pane_->noticeLabel()->isVisible());
    EXPECT_EQ(pane_->reviewSheet(), nullptr);

    // The pane must have let go of the destroyed chooser, or this call would bring back nothing
    // usable.
    pane_->choose();
    ASSERT_TRUE(pane_->chooser());
}

// Each refusal says its own cause in the words of the plugin reference: a name in other
// letters is refused as the reference lists it, before any review; a bundle changed in
// any way between its review and "Install Plugin" is refused as changed after review;
// one gone is told as a reading failure; storage that needs recovery is said before the
// review, as the install's first check.
TEST_F(NativePluginsSettingsTest, EachRefusalNamesItsOwnCause) {
    // A case builds its bundle with `make` in the folder it is given. When `afterReview` is set,
    // it alters that bundle while the sheet is open; an empty function means the refusal must come
    // without a sheet. `recovery` damages the index before the case's store is built.
    const struct Case {
        const char* cause;
        std::function<fs::path(const fs::path&)> make;
        std::function<void(const fs::path&)> afterReview; // none: refused before the review
        QString sentence;
        bool recovery = false;
    } cases[] = {
        {"the name's letter case",
         [](const fs::path& d) {
             BundleLayout layout;
             layout.folderName = "Hello.APP";
             return makeBundle(d, layout);
         },
         nullptr, QStringLiteral("Choose a plugin app bundle, not a symlink.")},
        {"a file changed, not sealed again", [](const fs::path& d) { return makeBundle(d); },
         [](const fs::path& b) { test::writeFile(b / "Contents/MacOS/sample", "#!/bin/sh\nexit 1\n"); },
         QStringLiteral("The plugin changed after review. Review the new package.")},
        {"a link put into it", [](const fs::path& d) { return makeBundle(d); },
         [](const fs::path& b) { fs::create_symlink("sample", b / "Contents/MacOS/other"); },
         QStringLiteral("The plugin changed after review. Review the new package.")},
        {"the bundle swapped for a link to another", [](const fs::path& d) { return makeBundle(d); },
         [](const fs::path& b) {
             // The bundle's contents are only moved, not altered, and the old path now leads to
             // them through a link. The refusal still has to be the one for a change after review,
             // not the sentence a link gets when it is chosen at the start.
             fs::rename(b, b.parent_path() / "Moved.app");
             fs::create_directory_symlink(b.parent_path() / "Moved.app", b);
         },
         QStringLiteral("The plugin changed after review. Review the new package.")},
        {"a file added and sealed again", [](const fs::path& d) { return makeBundle(d); },
         [](const fs::path& b) {
             // Sealing again brings the seal into line with the added file, so the refusal has to
             // come from a comparison with what was reviewed and not from a seal that no longer
             // fits.
             test::writeFile(b / "Contents/Resources/extra", "x");
             test::seal(b);
         },
         QStringLiteral("The plugin changed after review. Review the new package.")},
        {"the bundle gone", [](const fs::path& d) { return makeBundle(d); },
         [](const fs::path& b) { fs::remove_all(b); }, QStringLiteral("Could not read ")},
        {"plugin storage that needs recovery", [](const fs::path& d) { return makeBundle(d); }, nullptr,
         QStringLiteral("Recover plugin storage before installing."), true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        // The cases get folders case0, case1 and so on, each with a store, window and pane of its
        // own, so no notice or changed bundle carries over. The fixture's store and pane take no
        // part.
        const fs::path place = dir() / ("case" + std::to_string(n++));
        // Must come before the store is constructed. The text is JSON broken off after its first
        // two characters, so it cannot be parsed.
        if (c.recovery)
            test::writeFile(place / "Plugins/installed-v1.json", "[{");
        NativePluginStore store(place / "Plugins");
        QWidget window;
        auto* pane = new NativePluginsSettings({}, store, &window);
        window.show();
        const fs::path bundle = c.make(place / "chosen");
        // Gives the text only once it is a refusal. A store that needs recovery shows its recovery
        // notice from the start, and without this exception the wait below would end on that
        // notice before the bundle had been looked at.
        const auto refusal = [&] {
            const QString notice = pane->noticeLabel()->text();
            return pane->noticeLabel()->isVisible() &&
                           notice != QString::fromUtf8(NativePluginStore::recoveryNotice)
                       ? notice
                       : QString();
        };
        pane->choose();
        ASSERT_TRUE(pane->chooser());
        pane->chooser()->choose(QString::fromStdString(bundle.string()));
        if (c.afterReview) {
            ASSERT_TRUE(waitFor([&] { return pane->reviewSheet() != nullptr; })) << "no review";
            // The change falls between the inspection that opened the sheet and the click that
            // confirms it, which is the gap these cases are about.
            c.afterReview(bundle);
            pane->reviewSheet()->confirmButton()->click();
        }
        ASSERT_TRUE(waitFor([&] { return !refusal().isEmpty(); })) << "no refusal shown";
        EXPECT_TRUE(refusal().startsWith(c.sentence)) << refusal().toStdString();
        if (!c.afterReview) {
            EXPECT_EQ(pane->reviewSheet(), nullptr) << "refused only after a review";
        }
        // Holds for each case: a refused bundle leaves no record in the store, however far it got.
        EXPECT_TRUE(store.plugins().empty());
    }
}

// In the scrolling page of Settings → Modules: an installed plugin is scrolled into
// view, and switching or restarting one far down the list keeps the page where it is
// and the keyboard focus on the control that was used.
TEST_F(NativePluginsSettingsTest, TheListKeepsItsPlaceAndFocusAndShowsANewPlugin) {
    QScrollArea page;
    auto* pane = inScrollingPage(page, QSize(640, 360));
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page, kyrozand::testing::entryMsLeft()));
    QScrollBar* bar = page.verticalScrollBar();
    // Looks at the top edge alone, so a block taller than the page still counts as in view. In a
    // viewport 360 high a top of 0 or 359 passes, while -1 and 360 do not.
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(page.viewport(), QPoint(0, 0)), widget->size());
        return shown.top() >= 0 && shown.top() < page.viewport()->height();
    };
    // The fixture's helper cannot be used here: it works on pane_ and waits for the one fixed id,
    // while these three plugins have ids of their own and go in through the pane on the page.
    for (const std::string name : {"first", "second", "third"}) {
        BundleLayout layout;
        layout.folderName = name + ".app";
        layout.id = "com.example." + name;
        layout.name = name;
        pane->choose();
        ASSERT_TRUE(pane->chooser());
        pane->chooser()->choose(QString::fromStdString(makeBundle(dir() / name, layout).string()));
        ASSERT_TRUE(waitFor([&] { return pane->reviewSheet() != nullptr && pane->pending(); }));
        pane->reviewSheet()->confirmButton()->click();
        ASSERT_TRUE(waitFor([&] { return pane->pluginSection(layout.id) != nullptr; }));
        EXPECT_TRUE(waitFor([&] { return inView(pane->pluginSection(layout.id)); })) << name;
    }
    // With the bar at 0 the later comparisons of its position would pass even if the page jumped
    // back to the top.
    ASSERT_GT(bar->value(), 0) << "the page is long enough to scroll";

    // Held as a plain pointer through the whole loop on purpose: the check inside compares it with
    // the pane's current block to show that redraws update the block in place.
    QWidget* last = pane->pluginSection("com.example.third");
    // The first round switches the plugin off and the second on again, which the third needs,
    // because the restart button is disabled while the plugin is.
    for (const QString& control :
         {QStringLiteral("enabled"), QStringLiteral("enabled"), QStringLiteral("restart")}) {
        SCOPED_TRACE(control.toStdString());
        // QAbstractButton is the common base of the check box and the push button, so one lookup
        // serves both kinds of control.
        auto* used = child<QAbstractButton>(last, control);
        ASSERT_NE(used, nullptr);
        // Windows of other suites share the display and may have taken the activation.
        page.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&page, kyrozand::testing::entryMsLeft()));
        // click() does not move the focus as a real mouse click can, so it is set beforehand. The
        // bar is read after this, so scrolling caused by the focus itself is not counted against
        // the click.
        used->setFocus(Qt::TabFocusReason);
        const int where = bar->value();
        used->click();
        // The pane redraws at the end of the turn, with the status the store has now.
        QTest::qWait(150);
        // The store may have no status for the plugin, and the pane then shows "Stopped".
        EXPECT_EQ(child<QLabel>(last, QStringLiteral("status"))->text(),
                  store_->status("com.example.third").value_or(QStringLiteral("Stopped")));
        EXPECT_EQ(pane->pluginSection("com.example.third"), last) << "the block is the same, not rebuilt";
        EXPECT_EQ(bar->value(), where);
        // The window's own focus child: another suite's window may take the activation
        // meanwhile, which leaves the application without a focus widget at all.
        EXPECT_EQ(page.focusWidget(), used);
    }
}

// Tests both directions. The first change is made in the store and has to reach the check box; the
// later ones are clicks whose effect is read from the store.
TEST_F(NativePluginsSettingsTest, SwitchesGoToTheStore) {
    installThroughThePane(makeBundle(dir() / "v1"));
    store_->setVisible("com.example.sample", "UUID-RIGHT", false);
    ASSERT_TRUE(waitFor([&] {
        auto* right = child<QCheckBox>(section(), QStringLiteral("showOn:UUID-RIGHT"));
        return right != nullptr && !right->isChecked();
    }));
    EXPECT_TRUE(child<QCheckBox>(section(), QStringLiteral("showOn:UUID-LEFT"))->isChecked());
    EXPECT_EQ(child<QCheckBox>(section(), QStringLiteral("showOn:UUID-RIGHT"))->text(),
              QStringLiteral("Show on Right"));

    child<QCheckBox>(section(), QStringLiteral("showOn:UUID-RIGHT"))->click();
    // The store lists the displays a plugin is hidden on, not those it is shown on, so an empty
    // list means shown on both. It is read straight after the click: the switch writes to the
    // store at once.
    EXPECT_TRUE(store_->plugin("com.example.sample")->hiddenDisplayIDs.empty());
    // Lets the pane catch up with the store before the next control is used. The assertions for
    // this step are the ones on the store.
    waitFor([&] { return child<QCheckBox>(section(), QStringLiteral("showOn:UUID-RIGHT"))->isChecked(); });
    child<QCheckBox>(section(), QStringLiteral("compactActivity"))->click();
    EXPECT_TRUE(store_->plugin("com.example.sample")->compactActivity);
    waitFor([&] { return child<QCheckBox>(section(), QStringLiteral("compactActivity"))->isChecked(); });
    // An installed plugin starts enabled, so one click switches it off.
    child<QCheckBox>(section(), QStringLiteral("enabled"))->click();
    EXPECT_FALSE(store_->plugin("com.example.sample")->enabled);
    ASSERT_TRUE(
        waitFor([&] { return child<QLabel>(section(), QStringLiteral("status"))->text() == "Disabled"; }));
    EXPECT_FALSE(child<QPushButton>(section(), QStringLiteral("restart"))->isEnabled());
}

// The index keeps a saved copy's date as stored; one a hand-edited file put far off is
// shown at the nearer end of the calendar's years, not as an overflowed date.
TEST_F(NativePluginsSettingsTest, AReplacedDateFarOffShowsTheNearerEnd) {
    installThroughThePane(makeBundle(dir() / "v1"));
    BundleLayout two;
    two.version = "2.0.0";
    installThroughThePane(makeBundle(dir() / "v2", two));
    // The store is closed before its file is changed, so the new one below has to read the edited
    // date from disk. The pane goes first, in the order TearDown uses, and pane_ is set to null so
    // that TearDown does nothing wrong if an assertion ends the test before a new pane is made.
    delete pane_;
    pane_ = nullptr;
    store_.reset();

    QFile index(QString::fromStdString((dir() / "Plugins" / "installed-v1.json").string()));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    zand::json::Value records = zand::json::parse(index.readAll().toStdString());
    index.close();
    // The largest double is about 1.8e308, so this is still a finite number that JSON can carry,
    // yet far outside any date. The first record is the only plugin, and its first previous
    // version is the copy of 1.0.0.
    records[0]["previousVersions"][0]["savedAt"] = 1e308;
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    index.write(QByteArray::fromStdString(zand::json::write(records)));
    index.close();

    store_ = std::make_unique<NativePluginStore>(dir() / "Plugins");
    // By default Qt keeps a child hidden when it is added to a window that is already showing. The
    // checks below therefore read the labels' texts and do not ask whether they are visible.
    pane_ = new NativePluginsSettings(displays_, *store_, &window_);
    ASSERT_TRUE(waitFor([&] { return child<QToolButton>(section(), QStringLiteral("previousVersions")); }));
    child<QToolButton>(section(), QStringLiteral("previousVersions"))->click();
    QStringList lines;
    for (const QLabel* label : child<QWidget>(section(), QStringLiteral("versions"))->findChildren<QLabel*>())
        lines << label->text();
    const QStringList replaced = lines.filter(QRegularExpression(QStringLiteral("^Replaced on ")));
    ASSERT_EQ(replaced.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
    // The last second of the year 9999 in UTC, which is 10000 east of it.
    EXPECT_TRUE(replaced.front().contains(QStringLiteral("9999")) ||
                replaced.front().contains(QStringLiteral("10000")))
        << replaced.front().toStdString();
}

// Goes through the whole life of a saved version: the hint when there is none, the copy an update
// leaves behind, the restore with its own review, and a normal install review after that.
TEST_F(NativePluginsSettingsTest, RestoresASavedVersionAfterItsOwnReview) {
    installThroughThePane(makeBundle(dir() / "v1"));
    auto* toggle = child<QToolButton>(section(), QStringLiteral("previousVersions"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(child<QWidget>(section(), QStringLiteral("versions"))->isVisible());
    toggle->click();
    // After a single install nothing has been replaced yet, so the group holds one label, the
    // hint.
    QList<QLabel*> hints = child<QWidget>(section(), QStringLiteral("versions"))->findChildren<QLabel*>();
    ASSERT_EQ(hints.size(), 1);
    EXPECT_EQ(hints.front()->text(),
              QStringLiteral("Previous versions will appear here after your next plugin update."));

    BundleLayout two;
    two.version = "2.0.0";
    installThroughThePane(makeBundle(dir() / "v2", two));
    EXPECT_EQ(store_->notice(),
              QStringLiteral("Plugin updated. Its settings and display placement were kept."));
    // A copy by value, because the restore further down changes the list it comes from. The front
    // entry is the 1.0.0 that the update to 2.0.0 has just replaced, and its folder names the
    // button that restores it.
    const NativePluginVersion saved = store_->plugin("com.example.sample")->versions().front();
    ASSERT_TRUE(waitFor([&] {
        return child<QPushButton>(section(),
                                  QStringLiteral("restore:") + QString::fromStdString(saved.folder));
    }));
    // The group stays open across redraws (a redrawn group is shown on the next turn).
    EXPECT_TRUE(waitFor([&] { return child<QWidget>(section(), QStringLiteral("versions"))->isVisible(); }));
    QPushButton* restore =
        child<QPushButton>(section(), QStringLiteral("restore:") + QString::fromStdString(saved.folder));
    EXPECT_EQ(restore->text(), QStringLiteral("Restore 1.0.0…"));
    // The saved copy is labelled by when it was replaced, not by "Saved".
    QStringList lines;
    for (const QLabel* label : child<QWidget>(section(), QStringLiteral("versions"))->findChildren<QLabel*>())
        lines << label->text();
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Replaced on \\S"))).size(), 1)
        << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("Saved")).isEmpty());
    restore->click();
    // A restore goes through the same sheet as an install; restoreContext() is what tells the two
    // apart.
    ASSERT_TRUE(waitFor([&] { return pane_->reviewSheet() != nullptr && pane_->restoreContext(); }));
    EXPECT_EQ(pane_->reviewSheet()->confirmButton()->text(), QStringLiteral("Restore Version"));
    EXPECT_NE(pane_->reviewSheet()->findChild<QLabel*>(QStringLiteral("restoreWarning")), nullptr);
    pane_->reviewSheet()->confirmButton()->click();
    ASSERT_TRUE(waitFor([&] { return store_->plugin("com.example.sample")->manifest.version == "1.0.0"; }));
    EXPECT_EQ(store_->notice(),
              QStringLiteral("Restored Sample 1.0.0. Current settings and display placement were kept."));

    // A later install review shows no restore warning, and names the version it
    // replaces.
    pane_->choose();
    // Version 1.0.0 is installed again by now, so choosing the 2.0.0 bundle once more is an
    // update, and the sheet names both versions. Waiting for restoreContext() to be empty keeps
    // the restore's sheet from being taken for this one.
    pane_->chooser()->choose(QString::fromStdString((dir() / "v2/Sample.app").string()));
    ASSERT_TRUE(waitFor([&] { return pane_->reviewSheet() != nullptr && !pane_->restoreContext(); }));
    EXPECT_EQ(pane_->reviewSheet()->confirmButton()->text(), QStringLiteral("Install Plugin"));
    EXPECT_EQ(pane_->reviewSheet()->findChild<QLabel*>(QStringLiteral("version"))->text(),
              QStringLiteral("Native plugin · 1.0.0 \u2192 2.0.0"));
    pane_->reviewSheet()->cancelButton()->click();
    EXPECT_FALSE(pane_->pending());
}

// A refused restore is told where the user looks: the page scrolls from the button far
// down to the sentence at the top, also when the same sentence is there already.
TEST_F(NativePluginsSettingsTest, ARefusedRestoreScrollsItsSentenceIntoView) {
    QScrollArea page;
    auto* pane = inScrollingPage(page, QSize(640, 300));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page, kyrozand::testing::entryMsLeft()));
    // Stricter than the test of the same name for the list: the whole widget must lie within the
    // viewport and be visible. In a viewport 300 high, a label 20 high with its top at 290 ends at
    // 309 and does not count.
    const auto inView = [&](QWidget* widget) {
        const QRect shown(widget->mapTo(page.viewport(), QPoint(0, 0)), widget->size());
        return widget->isVisible() && shown.top() >= 0 && shown.bottom() <= page.viewport()->height();
    };
    // The second round replaces 1.0.0 and so leaves it behind as the saved copy used below.
    for (const char* version : {"1.0.0", "2.0.0"}) {
        BundleLayout layout;
        layout.version = version;
        pane->choose();
        pane->chooser()->choose(QString::fromStdString(makeBundle(dir() / version, layout).string()));
        ASSERT_TRUE(waitFor([&] { return pane->reviewSheet() != nullptr && pane->pending(); }));
        pane->reviewSheet()->confirmButton()->click();
        // The version is compared as well, because in the second round the plugin is already there
        // from the first and its mere presence would end the wait too soon.
        ASSERT_TRUE(waitFor([&] {
            return !store_->busy() && store_->plugin("com.example.sample") != nullptr &&
                   store_->plugin("com.example.sample")->manifest.version == version;
        }));
    }
    const NativePluginVersion saved = store_->plugin("com.example.sample")->versions().front();
    // The saved copy changed on disk after it was kept.
    test::writeFile(store_->directory() / saved.folder / "Plugin.app/Contents/MacOS/sample", "#!/bin/sh\n");
    const QString name = QStringLiteral("restore:") + QString::fromStdString(saved.folder);
    QWidget* section = nullptr;
    ASSERT_TRUE(waitFor([&] {
        section = pane->pluginSection("com.example.sample");
        return section != nullptr && child<QPushButton>(section, name) != nullptr;
    }));
    child<QToolButton>(section, QStringLiteral("previousVersions"))->click();
    auto* notice = child<QLabel>(pane, QStringLiteral("pluginNotice"));
    // In the second round the sentence is already in the label, so a comparison of texts would
    // pass at once. What shows that the refusal was told again is the page moving back up to the
    // notice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Looked up afresh in each round, since the refused restore may have redrawn the group
        // that holds the button.
        QPushButton* restore = child<QPushButton>(pane->pluginSection("com.example.sample"), name);
        ASSERT_TRUE(waitFor([&] { return restore->isVisible(); }));
        page.ensureWidgetVisible(restore);
        // Both halves are needed: if the notice were in view already, the check after the click
        // would prove nothing about scrolling.
        ASSERT_TRUE(waitFor([&] { return inView(restore) && !inView(notice); }))
            << "the button is far enough down to hide the notice";
        restore->click();
        EXPECT_TRUE(waitFor([&] {
            return notice->text() == QString::fromLatin1(NativePluginBundle::signatureInvalid) &&
                   inView(notice);
        })) << notice->text().toStdString();
    }
}

TEST_F(NativePluginsSettingsTest, RemovalAsksFirst) {
    installThroughThePane(makeBundle(dir() / "v1"));
    child<QPushButton>(section(), QStringLiteral("remove"))->click();
    ASSERT_NE(pane_->removeAlert(), nullptr);
    EXPECT_EQ(pane_->removeAlert()->text(), QStringLiteral("Remove this plugin?"));
    // Named in its title, as a screen reader reads it.
    EXPECT_EQ(pane_->removeAlert()->windowTitle(), QStringLiteral("Sample"));
    // Cancel is the default button, so pressing Return in the alert keeps the plugin.
    EXPECT_EQ(pane_->removeAlert()->defaultButton(), pane_->removeAlert()->button(QMessageBox::Cancel));
    pane_->removeAlert()->button(QMessageBox::Cancel)->click();
    EXPECT_FALSE(pane_->removing());
    EXPECT_NE(store_->plugin("com.example.sample"), nullptr);

    // Opens the alert by a direct call, as the first half has already shown that the section's
    // button leads there.
    pane_->askToRemove("com.example.sample");
    pane_->removeAlert()->findChild<QPushButton*>(QStringLiteral("confirmRemove"))->click();
    // The record is gone from the store as soon as the click returns, while the section goes with
    // a later redraw and has to be waited for.
    EXPECT_EQ(store_->plugin("com.example.sample"), nullptr);
    ASSERT_TRUE(waitFor([&] { return section() == nullptr; }));
}

} // namespace
} // namespace kyrozand
