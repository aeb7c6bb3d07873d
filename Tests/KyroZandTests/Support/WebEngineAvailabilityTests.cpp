// Whether the web engine can start, from what its sandbox needs: a table of systems,
// and the editor window that says why in place of a page that would have ended the
// program.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <unistd.h>

#include "Automations/AutomationTestSupport.h"
#include "Features/Automations/AutomationWebView.h"
#include "Plugins/NativePluginStore.h"
#include "Plugins/Views/PluginCustomViewHost.h"
#include "Support/WebEngineAvailability.h"

namespace kyrozand::testing {
namespace {

// Checks whether the web engine's sandbox is judged able to work: first from made-up facts, then
// from the facts of the running process, and last through two widgets that show the reason where a
// page would be. Facts go through `refusal`, which gives nothing when the engine can start, and on
// to `sentence`, which words the reason for the user. The widget tests replace the system's facts
// through `setFactsForTesting`; that replacement outlasts the call, so it has to be cleared with
// nullopt before another test runs.
struct SandboxCase {
    const char* name;
    WebEngineFacts facts;
    // Empty: the engine can start; else words the refusal must hold.
    std::vector<QString> says;
};

// The optional values keep "not known" apart from a known no or zero: nullopt for `namespaces` is
// a probe that was not made, false is one that was refused. The trailing defaults describe a
// system with no sysctl readings and no helper, so a row names just what bears on its verdict.
WebEngineFacts facts(bool root, bool off, std::optional<bool> namespaces,
                     std::optional<long> clone = std::nullopt, std::optional<long> maximum = std::nullopt,
                     QString helper = {}, bool helperUsable = false) {
    WebEngineFacts f;
    f.root = root;
    f.sandboxOff = off;
    f.namespaces = namespaces;
    f.unprivilegedClone = clone;
    f.maxNamespaces = maximum;
    f.helper = std::move(helper);
    f.helperUsable = helperUsable;
    return f;
}

TEST(WebEngineAvailability, DecidesFromWhatTheSandboxNeeds) {
    const QString variable = QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1");
    // Several rows pin down which fact wins. The sandbox being off lets even root start, and a
    // usable helper makes up for missing namespaces, while root is refused although its probe
    // succeeded. Without a probe the sysctls decide: a clone value of 1 with a maximum of 15000
    // passes, a clone value of 0 is refused.
    const SandboxCase cases[] = {
        {"a user with namespaces", facts(false, false, true, 1, 15000), {}},
        {"a user where the probe was not made, sysctls allow",
         facts(false, false, std::nullopt, 1, 15000),
         {}},
        {"root with the sandbox off", facts(true, true, std::nullopt), {}},
        {"a user with the sandbox off and no namespaces", facts(false, true, false, 0, 0), {}},
        {"a user without namespaces but a usable helper",
         facts(false, false, false, 0, 15000, QStringLiteral("/opt/kz/chrome-sandbox"), true),
         {}},
        {"root",
         facts(true, false, true, 1, 15000),
         {QStringLiteral("root user"), QStringLiteral("your own user"), variable}},
        {"clone switched off",
         facts(false, false, false, 0, 15000),
         {QStringLiteral("kernel.unprivileged_userns_clone is 0"),
          QStringLiteral("sysctl kernel.unprivileged_userns_clone=1"), variable}},
        {"no namespaces allowed",
         facts(false, false, false, std::nullopt, 0),
         {QStringLiteral("user.max_user_namespaces is 0"), QStringLiteral("sysctl user.max_user_namespaces="),
          variable}},
        {"sysctls say no and nothing was probed",
         facts(false, false, std::nullopt, 0, 15000),
         {QStringLiteral("kernel.unprivileged_userns_clone is 0")}},
        {"namespaces refused elsewhere (a container)",
         facts(false, false, false, std::nullopt, 15000),
         {QStringLiteral("not available here"), variable}},
        {"a helper that is not setuid root",
         facts(false, false, false, std::nullopt, 15000, QStringLiteral("/opt/kz/chrome-sandbox"), false),
         {QStringLiteral("/opt/kz/chrome-sandbox to root with mode 4755"), variable}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = WebEngineAvailability::refusal(c.facts);
        // An empty `says` expects no refusal, so the two sides must differ in sense. A mismatch
        // ends the whole test and the later rows are not run.
        ASSERT_EQ(refusal.has_value(), !c.says.empty());
        if (!refusal)
            continue;
        const QString sentence =
            WebEngineAvailability::sentence(QStringLiteral("The workflow editor"), *refusal);
        // The name passed in becomes the subject of the sentence, so the same refusal can serve
        // different windows; the words after it are fixed.
        EXPECT_TRUE(
            sentence.startsWith(QStringLiteral("The workflow editor cannot open: the web engine's sandbox ")))
            << sentence.toStdString();
        EXPECT_TRUE(sentence.endsWith(QLatin1Char('.'))) << sentence.toStdString();
        for (const QString& words : c.says)
            EXPECT_TRUE(sentence.contains(words)) << sentence.toStdString();
    }
}

// This process: the variable the test session sets for the engine turns the sandbox
// off, and the facts are read without failing.
TEST(WebEngineAvailability, GathersThisSystemsFacts) {
    const WebEngineFacts here = WebEngineAvailability::gather();
    // The expectation is worked out from the same environment, so it holds on whatever machine
    // runs the test. The variable counts by being set, whatever its value; the flags count by
    // their content.
    EXPECT_EQ(
        here.sandboxOff,
        qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") ||
            qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QStringLiteral("--no-sandbox")));
    EXPECT_EQ(here.root, ::geteuid() == 0);
    // A missing sysctl file must give nullopt rather than 0, because 0 means that no namespaces
    // are allowed and leads to a refusal.
    EXPECT_EQ(here.maxNamespaces.has_value(),
              QFile::exists(QStringLiteral("/proc/sys/user/max_user_namespaces")));
}

// Clears the replaced facts in `TearDown`, which also runs when an ASSERT has ended the test
// early, so they cannot reach later tests.
class EditorWithoutEngineTest : public AutomationFixture {
protected:
    void TearDown() override {
        WebEngineAvailability::setFactsForTesting(std::nullopt);
        AutomationFixture::TearDown();
    }
};

// As root without the engine's opt-out, the editor never loads the engine (which would
// end the program): it says why and how to fix it, and the program goes on.
TEST_F(EditorWithoutEngineTest, EditorSaysWhyItCannotOpen) {
    // Set before the view exists, so the decision sees these facts whether it falls in the
    // constructor or on show. Namespaces and sysctls are all in order here, which leaves being
    // root as the one reason to refuse.
    WebEngineAvailability::setFactsForTesting(facts(true, false, true, 1, 15000));
    AutomationWebView view(*store, QStringLiteral(KYROZAND_BUILD_DIR "/share/kyrozand/WorkflowEditor"),
                           QStringLiteral("/nonexistent/libkyrozand_automation_web.so"));
    view.resize(1000, 640);
    view.show();
    EXPECT_EQ(view.surface(), nullptr);
    auto* reason = view.findChild<QLabel*>(QStringLiteral("editorUnavailable"));
    ASSERT_NE(reason, nullptr);
    // A child widget is visible only while its ancestors are shown, so this relies on the `show`
    // above.
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("The workflow editor cannot open: ")));
    EXPECT_TRUE(reason->text().contains(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX=1")));
}

// A plugin's own page in its stage: the same, in the panel's place for the page.
TEST(PluginViewWithoutEngine, PlaceSaysWhyItCannotOpen) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    NativePluginStore store(std::filesystem::path(folder.path().toStdString()) / "Plugins");
    WebEngineAvailability::setFactsForTesting(facts(false, false, false, 0, 15000));
    // Declared after the store, so the stage and its child widgets are destroyed while the store
    // still exists.
    QWidget stage;
    stage.resize(480, 320);
    stage.show();
    zand::PluginPanel panel("main", "Page");
    panel.customView = zand::PluginCustomView("index.html", "r1", {}, {}, std::nullopt, std::nullopt);
    auto* place = PluginCustomViewHost::place(store, "com.example.page",
                                              std::filesystem::path(folder.path().toStdString()), panel,
                                              nullptr, &stage);
    place->resize(480, 320);
    place->show();
    // No fixture clears the facts here, so it happens by hand before the first ASSERT that could
    // leave the test early. The checks below still find the refusal, which shows that it was
    // settled while the place was made and shown.
    WebEngineAvailability::setFactsForTesting(std::nullopt);
    EXPECT_EQ(place->surface(), nullptr);
    auto* reason = place->findChild<QLabel*>(QStringLiteral("pluginViewUnavailable"));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisible());
    EXPECT_TRUE(reason->text().startsWith(QStringLiteral("This plugin view cannot open: ")))
        << reason->text().toStdString();
    // The clone value of 0 selects this advice, as in the table's row for clone switched off.
    EXPECT_TRUE(reason->text().contains(QStringLiteral("sysctl kernel.unprivileged_userns_clone=1")));
}

} // namespace
} // namespace kyrozand::testing
