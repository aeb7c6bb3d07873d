// The editor page's messages handled against a real store and router, with the
// payloads the page would receive collected in place of a browser.

#include "Automations/AutomationTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include "Features/Automations/EditorBridge.h"
#include "Shell/ShellTestSupport.h"
#include "zand/Json.h"

namespace kyrozand::testing {
namespace {

namespace json = zand::json;

// Feeds JSON messages to EditorBridge::receive as the page would, then checks the store's
// documents and message, the payloads handed to push and, for exports, the script handed to
// exportScript. Nothing is pushed until the page has reported "ready", so many tests call ready()
// first, which also throws away the payloads that report causes; what is counted afterwards comes
// from the test's own messages. The bridge works on the fixture's store by reference, so it is
// built after the store and dropped before it.
class EditorBridgeTest : public AutomationFixture {
protected:
    std::unique_ptr<EditorBridge> bridge;
    // Payloads in the order they were pushed, already parsed; tests clear it before the step whose
    // output they count.
    std::vector<json::Value> pushed;
    QUrl page;

    void SetUp() override {
        AutomationFixture::SetUp();
        QDir(dir.path()).mkpath(QStringLiteral("WorkflowEditor"));
        // Two empty files are enough, since only their addresses matter here: one is the editor
        // page, the other a neighbour in the same folder that must be refused.
        for (const char* name : {"index.html", "other.html"}) {
            QFile file(dir.path() + QStringLiteral("/WorkflowEditor/") + QString::fromLatin1(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        bridge = std::make_unique<EditorBridge>(*store);
        bridge->setRoot(dir.path() + QStringLiteral("/WorkflowEditor/"));
        bridge->push = [this](const std::string& payload) { pushed.push_back(json::parse(payload)); };
        // Asked for only after setRoot, because a bridge whose folder was not found has an empty
        // page address.
        page = bridge->pageUrl();
    }
    void TearDown() override {
        bridge.reset();
        AutomationFixture::TearDown();
    }

    void post(const json::Value& message) { bridge->receive(json::write(message), page, true); }
    // Takes the body as it stands, for messages that are not valid JSON or whose exact bytes
    // matter. The true in both overloads marks the message as coming from the main frame.
    void post(std::string body) { bridge->receive(body, page, true); }
    void ready() {
        post(json::Value{{"operation", "ready"}});
        pushed.clear();
    }
};

TEST_F(EditorBridgeTest, OperationsFailWithTheirSentencesAndPushThePlainPayload) {
    const auto saved = chain({}, "Saved");
    store->save(saved);
    const std::string unknownID = zand::Uuid::random().text();
    const json::Value document = saved.toJson();
    // A sentence of "*" means that some new message must appear, whatever its wording; these are
    // the cases where the text comes from reading or checking the document.
    struct Case {
        std::string body;
        std::string sentence; // empty: nothing handled, nothing pushed
    };
    // The cases with an empty sentence show that operation names are matched exactly ("Save" and "
    // save" are unknown) and that a body which is no object with a text operation is dropped
    // without a word. A missing or null document gets its fixed sentence, while one of the wrong
    // shape fails on being read.
    const std::vector<Case> cases{
        {R"({"operation":"load"})", EditorBridge::notFound},
        {R"({"operation":"load","id":5})", EditorBridge::notFound},
        {R"({"operation":"load","id":"not-a-uuid"})", EditorBridge::notFound},
        {R"({"operation":"arm","id":")" + unknownID + R"(","enabled":true})", EditorBridge::notFound},
        {R"({"operation":"save"})", EditorBridge::noDocument},
        {R"({"operation":"run"})", EditorBridge::noDocument},
        {R"({"operation":"simulate","document":null})", EditorBridge::noDocument},
        {R"({"operation":"export"})", EditorBridge::noDocument},
        {R"({"operation":"save","document":"text"})", "*"},
        {R"({"operation":"save","document":{"id":"x"}})", "*"},
        {R"({"operation":"simulate","document":)" + json::write(document) + R"(,"event":"x"})", "*"},
        {R"({"operation":"simulate","document":)" + json::write(document) + R"(,"fixtures":[]})", "*"},
        {R"({"operation":"simulate","document":)" + json::write(document) + R"(,"fixtures":{"a":1}})", "*"},
        {R"({"operation":"export","document":)" + json::write(chain({reviewNode("r", "R")}).toJson()) + "}",
         "*"},
        {R"({"operation":"Save"})", ""},
        {R"({"operation":" save"})", ""},
        {R"({"operation":7})", ""},
        {R"(["save"])", ""},
        {R"("save")", ""},
        {R"(not json)", ""},
    };
    ready();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // The marker message is published and its payload cleared before the case is posted.
        // Otherwise the marker itself would still be waiting to go out and would be counted as the
        // answer.
        store->setMessage(QStringLiteral("Before"));
        bridge->publish();
        pushed.clear();
        post(c.body);
        if (c.sentence.empty()) {
            EXPECT_EQ(store->message(), QStringLiteral("Before"));
            EXPECT_TRUE(pushed.empty());
            continue;
        }
        EXPECT_NE(store->message(), QStringLiteral("Before"));
        if (c.sentence != "*") {
            EXPECT_EQ(store->message().toStdString(), c.sentence);
        }
        // A refusal sends one payload, carrying the message and no "load", so the page keeps the
        // document it is showing.
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_EQ(pushed.back()["message"], store->message().toStdString());
        EXPECT_FALSE(pushed.back().contains("load"));
    }
    EXPECT_FALSE(store->busy()) << "no refused message ran anything";
}

TEST_F(EditorBridgeTest, MessageSizeIsMeasuredReEncoded) {
    ready();
    // Builds a message whose re-encoded size is exactly the given number of bytes. With an empty
    // pad it takes 29 bytes, so 262,144 needs 262,115 letters; with a slash, two bytes are set
    // aside for its escaped form.
    const auto sized = [](std::size_t bytes, bool slash) {
        json::Value message{{"operation", "nope"}, {"pad", ""}};
        const std::size_t base = json::write(message).size();
        std::string pad(bytes - base - (slash ? 2 : 0), 'a');
        if (slash)
            pad += "/"; // one byte here, two once re-encoded
        message["pad"] = pad;
        return message;
    };
    post(sized(EditorBridge::maximumMessageBytes, false));
    EXPECT_TRUE(pushed.empty()) << "262,144 bytes are read, and an unknown operation does nothing";
    post(sized(EditorBridge::maximumMessageBytes + 1, false));
    EXPECT_EQ(store->message(), EditorBridge::tooLarge);
    ASSERT_EQ(pushed.size(), 1u) << "too large is reported whatever the operation";
    store->setMessage(QStringLiteral("Before"));
    pushed.clear();
    // Posted raw, this body is 262,144 bytes and so within the limit as received: 29 + 262,114
    // letters + 1 slash. Written again the slash takes two bytes, which makes 262,145, and that is
    // the size that counts.
    post(sized(EditorBridge::maximumMessageBytes + 1, true).dump());
    EXPECT_EQ(store->message(), EditorBridge::tooLarge);
}

TEST_F(EditorBridgeTest, EmptyLibraryReadyPushesOnlyWhatChanged) {
    post(json::Value{{"operation", "ready"}});
    // With no workflow stored there is nothing to load, so the answer is the plain state alone,
    // with an empty list of documents.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_FALSE(pushed[0].contains("load"));
    EXPECT_EQ(pushed[0]["documents"], json::array());
    // Unchanged state is held back by comparing with what was last pushed, so neither a second
    // "ready" nor repeated publishing adds a payload.
    post(json::Value{{"operation", "ready"}});
    bridge->publish();
    bridge->publish();
    EXPECT_EQ(pushed.size(), 1u) << "a reload with nothing changed pushes nothing";
    // A page made anew after its renderer ended has been pushed nothing: it is again.
    bridge->pageEnded();
    bridge->publish();
    EXPECT_EQ(pushed.size(), 1u) << "nothing goes out while there is no page";
    // The state is the same as in the first payload, yet it goes out, because pageEnded made the
    // bridge forget what it had pushed.
    post(json::Value{{"operation", "ready"}});
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[1]["documents"], json::array());
}

TEST_F(EditorBridgeTest, PayloadsFollowTheConversation) {
    post(json::Value{{"operation", "new"}});
    EXPECT_TRUE(pushed.empty()) << "nothing goes out before the page is ready";
    ASSERT_EQ(store->documents().size(), 1u) << "but the message was handled";
    const zand::WorkflowDocument first = store->documents().front();

    post(json::Value{{"operation", "ready"}});
    // The document made before the page was ready has waited for it: the first payload carries it
    // as "load", the second is the plain state.
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["load"], first.toJson());
    EXPECT_FALSE(pushed[1].contains("load"));
    EXPECT_EQ(pushed[1]["documents"][0]["id"], first.id.text());

    zand::WorkflowDocument edited = first;
    edited.title = "Edited";
    pushed.clear();
    post(json::Value{{"operation", "save"}, {"document", edited.toJson()}});
    // "saved" appears only in the first payload, as a one-time answer. It does not stay in the
    // state that follows, where the new title shows in the list.
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["saved"], true);
    EXPECT_FALSE(pushed[0].contains("load"));
    EXPECT_FALSE(pushed[1].contains("saved"));
    EXPECT_EQ(pushed[1]["documents"][0]["title"], "Edited");

    pushed.clear();
    post(json::Value{{"operation", "load"}, {"id", first.id.text()}});
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["load"]["title"], "Edited");

    // Without "enabled" an arm request disarms, which never fails.
    pushed.clear();
    // Only a true boolean arms: the text "yes" counts as not enabled, and disarming a workflow
    // that is not armed leaves the state as it was.
    post(json::Value{{"operation", "arm"}, {"id", first.id.text()}, {"enabled", "yes"}});
    EXPECT_TRUE(pushed.empty()) << "nothing changed, so nothing is pushed";
    // Arming is refused here, since a newly made workflow does not start from an event; the
    // store's message asks for one.
    post(json::Value{{"operation", "arm"}, {"id", first.id.text()}, {"enabled", true}});
    EXPECT_EQ(store->message(), AutomationStore::chooseEvent);

    // Each simulation is pumped before the next is posted, so that seven separate runs end up in
    // the history.
    for (int i = 0; i < 7; ++i) {
        post(json::Value{{"operation", "simulate"}, {"document", edited.toJson()}});
        pump();
    }
    bridge->publish();
    ASSERT_EQ(store->history().size(), 7u);
    const auto& history = pushed.back()["history"];
    ASSERT_EQ(history.size(), 5u);
    // The store holds seven runs and the payload five, so payload entry 0 is store entry 2 and
    // payload entry 4 is store entry 6, the newest.
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(history[i]["id"], store->history()[i + 2].id.text()) << "the last five, oldest first";
    EXPECT_EQ(history[4]["phase"], "simulated");
    EXPECT_EQ(*bridge->lastPayload(), json::write(json::parse(*bridge->lastPayload())))
        << "the payload is the compact, sorted-key form";
}

// The page reports its edit as it changes; the bridge keeps the last report (for an end
// that cannot ask the page), sends nothing back for it, and forgets it with a new page.
// A restored edit goes out beside its stored copy, or alone for a workflow not stored.
TEST_F(EditorBridgeTest, EditReportsAreKeptAndRestoredEditsGoOutBesideTheirStoredCopy) {
    const auto saved = chain({}, "Saved");
    store->save(saved);
    ready();
    auto edited = saved;
    edited.title = "Edited";
    post(json::Value{{"operation", "edited"}, {"document", edited.toJson()}});
    EXPECT_TRUE(pushed.empty()) << "a report changes nothing the page is shown";
    ASSERT_TRUE(bridge->unsavedEdit().has_value());
    // Compared as parsed values, so the check does not depend on how the kept text orders or
    // spaces its keys.
    EXPECT_EQ(json::parse(*bridge->unsavedEdit()), edited.toJson());
    store->setMessage(QStringLiteral("Before"));
    post(std::string(R"({"operation":"edited","document":"text"})"));
    EXPECT_NE(store->message(), QStringLiteral("Before")) << "a report that is no workflow is refused";
    EXPECT_EQ(json::parse(*bridge->unsavedEdit()), edited.toJson()) << "and the last good report stays";
    // A report without a document is not an error, unlike the one above whose document is a text:
    // it clears the kept edit.
    post(json::Value{{"operation", "edited"}});
    EXPECT_FALSE(bridge->unsavedEdit().has_value()) << "the page is as stored again";
    post(json::Value{{"operation", "edited"}, {"document", edited.toJson()}});
    // The edit is reported once more first, so that it is "ready" that clears it and not the empty
    // report before.
    post(json::Value{{"operation", "ready"}});
    EXPECT_FALSE(bridge->unsavedEdit().has_value()) << "a page loaded anew holds no edit";

    pushed.clear();
    bridge->restore(edited, saved);
    // As with loading, the one-time payload comes first and the plain state after it. Edit and
    // stored copy travel together in the first, so the page gets both at once.
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["restore"], edited.toJson());
    EXPECT_EQ(pushed[0]["load"], saved.toJson());
    EXPECT_FALSE(pushed[1].contains("restore"));
    // Never saved to the store, so there is no stored copy to send and "load" must be absent.
    auto gone = chain({}, "Gone");
    pushed.clear();
    bridge->restore(gone, std::nullopt);
    ASSERT_EQ(pushed.size(), 2u);
    EXPECT_EQ(pushed[0]["restore"], gone.toJson());
    EXPECT_FALSE(pushed[0].contains("load"));
}

TEST_F(EditorBridgeTest, CatalogRowsNameTheirProviders) {
    bridge->providers = [] {
        EditorBridge::Providers providers;
        providers.localNames[AutomationStore::utilitiesID] = QStringLiteral("Zand utilities");
        // The same plugin ID is listed twice on purpose: the first entry gives the name, as the
        // check for "Provider App" below shows.
        providers.plugins = {{kProvider, "Provider App"}, {kProvider, "Second copy"}};
        return providers;
    };
    ready();
    bridge->publish();
    std::map<std::string, std::string> names;
    const auto rows = json::parse(*bridge->lastPayload())["catalog"];
    // Without this check an empty catalog would pass the last count below for the wrong reason.
    ASSERT_FALSE(rows.empty()) << *bridge->lastPayload();
    for (const auto& row : rows)
        names[row["address"]["plugin"]] = row["providerName"];
    EXPECT_EQ(names[AutomationStore::utilitiesID], "Zand utilities");
    EXPECT_EQ(names[kProvider], "Provider App");
    EXPECT_EQ(names.count(AutomationStore::automationsID), 0u) << "the automations' own rows are left out";
    // An ID found in neither the local names nor the plugins is shown as it is.
    EXPECT_EQ(EditorBridge::providerName("com.other", {}).toStdString(), "com.other");
}

TEST_F(EditorBridgeTest, OnlyThePageItselfIsAllowed) {
    const QString folder = *bridge->root();
    // A query and a fragment do not make it another page; the address is judged by its file.
    QUrl withQuery = page;
    withQuery.setQuery(QStringLiteral("a=1"));
    withQuery.setFragment(QStringLiteral("top"));
    EXPECT_TRUE(bridge->allowsNavigation(page));
    EXPECT_TRUE(bridge->allowsNavigation(withQuery));
    // The neighbour is tried both directly and by a path that leaves the folder and comes back.
    // The http address ends in the page's own file name, so the name alone must not be enough.
    for (const QUrl& url :
         {QUrl::fromLocalFile(folder + QStringLiteral("/other.html")),
          QUrl::fromLocalFile(folder + QStringLiteral("/../WorkflowEditor/other.html")),
          QUrl(QStringLiteral("http://localhost/index.html")), QUrl(QStringLiteral("about:blank")), QUrl()})
        EXPECT_FALSE(bridge->allowsNavigation(url)) << url.toString().toStdString();

    // Each of the two messages breaks just one condition, the first the page and the second the
    // main frame, so both checks are shown to work alone.
    bridge->receive(R"({"operation":"ready"})", QUrl::fromLocalFile(folder + QStringLiteral("/other.html")),
                    true);
    bridge->receive(R"({"operation":"ready"})", page, false);
    EXPECT_FALSE(bridge->ready()) << "messages from another page or a subframe are dropped";

    // A folder that does not exist is reported through the store's message as soon as setRoot is
    // called. The bridge then has no page, and even the address that the first bridge allows is
    // refused.
    EditorBridge missing(*store);
    missing.setRoot(dir.path() + QStringLiteral("/Nowhere"));
    EXPECT_EQ(store->message(), EditorBridge::pageMissing);
    EXPECT_FALSE(missing.allowsNavigation(page));
    EXPECT_TRUE(missing.pageUrl().isEmpty());
}

// Builds an action step for the "shortcut" action of the utilities, with the schema of the action
// stored in the step and the shortcut's name bound as fixed text. The name is copied into the
// step's title first and moved into the argument last.
zand::WorkflowNode shortcutStep(std::string id, std::string name) {
    zand::WorkflowNode::Configuration c(Kind::action, "Run " + name);
    c.address = zand::PluginActionAddress(AutomationStore::utilitiesID, "shortcut");
    c.action = zand::PluginRegisteredAction(
        "shortcut", "Run Shortcut",
        zand::PluginValueSchema({zand::PluginParameter("name", zand::PluginParameter::Kind::string, true)}),
        zand::PluginValueSchema(), zand::PluginRegisteredAction::Effect::externalChange, true, 120);
    c.arguments = {{"name", zand::WorkflowBinding(text(std::move(name)))}};
    return zand::WorkflowNode(std::move(id), std::move(c), 300, 180);
}

// The exported script is an executable sh script that runs the shortcuts, in path order,
// through the installed tool; a name reaches the tool as one word, never as shell text,
// and the script stops at the first shortcut that fails.
TEST_F(EditorBridgeTest, ExportWritesAShellScriptThatRunsTheShortcutsInOrder) {
    // Points the export at the tool in the build folder, so the test does not need an installed
    // one.
    const QString tool = QStringLiteral(KYROZAND_BUILD_DIR "/libexec/kyrozand/kyrozand-shortcuts");
    store->shortcutTool = [tool] { return tool; };
    const QString data = dir.path() + QStringLiteral("/data");
    const QString shortcuts = data + QStringLiteral("/KyroZand/Shortcuts");
    ASSERT_TRUE(QDir().mkpath(shortcuts));
    const QString log = dir.path() + QStringLiteral("/ran.log");
    // Holds a single quote, a command substitution and double quotes. If the shell read it as text
    // to evaluate, touch would create the file "pwned", which is looked for at the end.
    const QString tricky = QStringLiteral("it's $(touch pwned) \"on\"");
    for (const QString& name : {QStringLiteral("Morning"), tricky}) {
        QFile file(shortcuts + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each shortcut logs the hash of its name, a plain number that needs no quoting inside the
        // script. The expected log is computed with the same function in the same process.
        file.write("#!/bin/sh\necho " + QByteArray::number(qHash(name)) + " >> '" + log.toUtf8() + "'\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    std::optional<std::string> asked;
    QString offered;
    bridge->exportScript = [&asked, &offered](const std::string& script, const QString& fileName) {
        asked = script;
        offered = fileName;
    };
    ready();
    // The third step names a shortcut that has no file, and the fourth repeats one that works.
    // Only the first two may leave a line in the log; a third line would mean the script went on
    // after the failure.
    post(
        json::Value{{"operation", "export"},
                    {"document", chain({shortcutStep("a", "Morning"), shortcutStep("b", tricky.toStdString()),
                                        shortcutStep("c", "Nowhere"), shortcutStep("d", "Morning")},
                                       "Plain")
                                     .toJson()}});
    ASSERT_TRUE(asked.has_value()) << store->message().toStdString();
    EXPECT_EQ(offered, QStringLiteral("Plain.sh")) << "the workflow's own name";
    const QString target = dir.path() + QStringLiteral("/out/Plain.sh");
    // The test has not created the folder "out", so writing the export has to create it.
    bridge->writeExport(target, *asked);
    EXPECT_EQ(store->message(), QStringLiteral("Shell script exported. It has not been run."));
    EXPECT_EQ(fileBytes(target.toStdString()).toStdString(), *asked);
    EXPECT_TRUE(QFileInfo(target).isExecutable());

    QProcess sh;
    // The script runs in the temporary folder, so a file created by mistake would land where the
    // test looks for it. XDG_DATA_HOME leads the tool to the two shortcuts written above.
    sh.setWorkingDirectory(dir.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    sh.setProcessEnvironment(environment);
    sh.start(QStringLiteral("/bin/sh"), {target});
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(sh));
    // 127 is the shell's customary exit status for a command that was not found; the script passes
    // it on as its own.
    EXPECT_EQ(sh.exitCode(), 127) << "stopped at the missing shortcut: "
                                  << sh.readAllStandardError().toStdString();
    EXPECT_EQ(fileBytes(log.toStdString()), QByteArray::number(qHash(QStringLiteral("Morning"))) + "\n" +
                                                QByteArray::number(qHash(tricky)) + "\n");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + QStringLiteral("/pwned")));

    // index.html is a file, so nothing can be created beneath it. The earlier success message must
    // not be left standing when the write fails.
    bridge->writeExport(dir.path() + QStringLiteral("/WorkflowEditor/index.html/x"), *asked);
    EXPECT_NE(store->message(), EditorBridge::exportedText);
}

// The file name offered for an export is the workflow's name, made fit for a file name.
TEST(EditorBridgeExportName, IsTheWorkflowsNameMadeFitForAFile) {
    // Characters unfit for a file name each become a dash, runs of white space become one space,
    // and outer spaces and leading dots go. An existing ".sh" is not doubled, and a title with
    // nothing left gets the default name. A null expectation means that only the general rules
    // below are checked.
    const std::pair<std::string, const char*> cases[] = {
        {"Morning", "Morning.sh"},
        {"Lights on/off", "Lights on-off.sh"},
        {"a\\b:c*d?e\"f<g>h|i", "a-b-c-d-e-f-g-h-i.sh"},
        {"  Tabs\tand\nlines  ", "Tabs and lines.sh"},
        {"..hidden", "hidden.sh"},
        {"backup.sh", "backup.sh"},
        {"Zoë’s 🌅 run", "Zoë’s 🌅 run.sh"},
        {"", "KyroZand Workflow.sh"},
        {"...", "KyroZand Workflow.sh"},
        {"/", "-.sh"},
        {std::string(200, 'x'), nullptr},
    };
    for (const auto& [title, expected] : cases) {
        SCOPED_TRACE(title);
        const QString name = EditorBridge::exportFileName(title);
        if (expected != nullptr) {
            EXPECT_EQ(name, QString::fromUtf8(expected));
        }
        // 123 leaves 120 for the name and 3 for ".sh", so the title of 200 letters has to be cut
        // before the ending is added. QString counts UTF-16 units, so the sunrise sign counts as
        // two.
        EXPECT_LE(name.size(), 123);
        EXPECT_FALSE(name.contains(QLatin1Char('/')));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".sh")));
    }
}

} // namespace
} // namespace kyrozand::testing
