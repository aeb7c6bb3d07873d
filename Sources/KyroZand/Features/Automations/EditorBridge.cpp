/*
 * Carries workflow commands from a web page to the store and sends the store's state back as JSON
 * text. A message passes the frame, shape and size checks, then one operation runs; what that
 * operation throws becomes the store's message, and the state is published either way, except
 * after a successful "edited". Publishing builds the whole payload, reusing cached catalog and
 * history bytes, and drops it when it equals the last one pushed. A root folder must be set before
 * messages are accepted, and the page must have sent "ready" before anything goes out to it.
 */
#include "Features/Automations/EditorBridge.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <set>

#include "Features/Automations/AutomationStore.h"
#include "Support/AtomicFile.h"
#include "zand/Json.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {

namespace json = zand::json;

namespace {

// A key holding null counts as absent. The pointer leads into the object passed in, so it lasts
// only as long as that object does.
const json::Value* member(const json::Value& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

} // namespace

EditorBridge::EditorBridge(AutomationStore& store) : store_(store) {}

// The canonical path is what both URL checks compare against, so links are resolved once here. A
// folder that does not exist has an empty canonical path and ends as a missing page, which also
// drops a root set earlier.
void EditorBridge::setRoot(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (!canonical.isEmpty() && QFileInfo(canonical + QStringLiteral("/index.html")).isFile()) {
        root_ = canonical;
        return;
    }
    root_.reset();
    store_.setMessage(QString::fromUtf8(pageMissing));
}

QUrl EditorBridge::pageUrl() const {
    return root_ ? QUrl::fromLocalFile(*root_ + QStringLiteral("/index.html")) : QUrl();
}

// The comparison is by text: cleanPath folds "." and ".." but follows no links, so a URL that
// reaches the page through a linked folder does not match the canonical root.
bool EditorBridge::allowsNavigation(const QUrl& url) const {
    if (!root_ || !url.isValid() || !url.isLocalFile())
        return false;
    // Paths only: the page's own query or fragment does not matter.
    return QDir::cleanPath(url.toLocalFile()) == *root_ + QStringLiteral("/index.html");
}

bool EditorBridge::allowsResource(const QUrl& url) const {
    if (!root_ || !url.isValid() || !url.isLocalFile())
        return false;
    // Resolved, so neither ".." nor a link leads out of the folder.
    const QString file = QFileInfo(url.toLocalFile()).canonicalFilePath();
    // A file that does not exist resolves to an empty path and is refused. The added slash
    // matters: with the root /a/editor, a bare prefix test would also accept /a/editor-old/x.js.
    return !file.isEmpty() && file.startsWith(*root_ + QLatin1Char('/'));
}

// A message from another frame, one that does not parse, or one without a text operation is
// dropped without a word. Errors past that point are shown to the user. The size is tested before
// the name, so an oversized message is reported even when its operation is unknown.
void EditorBridge::receive(const std::string& body, const QUrl& frameUrl, bool mainFrame) {
    if (!mainFrame || !allowsNavigation(frameUrl))
        return;
    json::Value message;
    try {
        message = json::parse(body);
    } catch (const std::exception&) {
        return;
    }
    if (!message.is_object())
        return;
    const json::Value* operation = member(message, "operation");
    if (operation == nullptr || !operation->is_string())
        return;

    // Kept outside the try so that success and failure meet at the same publish below, which is
    // how the page learns the reason for a refusal.
    std::optional<QString> failure;
    try {
        // Measured as the platform encoder writes it, so "/" counts twice.
        if (json::write(message).size() > maximumMessageBytes)
            throw zand::ModuleProblem(tooLarge);
        // "edited": the page's report of its edit as it changes, which the program keeps
        // for an end that cannot ask the page (the display gone).
        static const std::set<std::string> known{"ready",    "new",    "load", "save",   "run",
                                                 "simulate", "cancel", "arm",  "export", "edited"};
        if (!known.contains(operation->get<std::string>()))
            return;
        handle(operation->get<std::string>(), message);
        // A report changes nothing the page is shown; each key sends one.
        if (operation->get<std::string>() == "edited")
            return;
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure)
        store_.setMessage(*failure);
    // Needed even when the operation has already published. A payload with "load" or "saved" would
    // otherwise stay the last one pushed, and an identical one later would be dropped as a repeat.
    // With the plain state sent in between, opening the same workflow twice reaches the page
    // twice.
    publish();
    if (operation->get<std::string>() == "ready" && pageReady)
        pageReady();
}

// The two publishes are a pair: the first carries "saved", the second the plain state, so that the
// next save's confirmation differs from the last payload and goes out. The unsaved edit is not
// touched here; only the page's "edited" and "ready" messages change it.
bool EditorBridge::saveEdited(const std::string& document) {
    try {
        const json::Value value = json::parse(document);
        if (!value.is_object())
            throw json::DecodeError("The workflow is not a JSON object.");
        store_.save(json::decode<zand::WorkflowDocument>(value));
    } catch (const std::exception& error) {
        store_.setMessage(QString::fromUtf8(error.what()));
        publish();
        return false;
    }
    publish(std::nullopt, true);
    publish();
    return true;
}

// Reports failure only by throwing, which skips the rest of the operation; receive() turns the
// exception into the store's message.
void EditorBridge::handle(const std::string& operation, const json::Value& message) {
    const auto document = [&message] {
        const json::Value* value = member(message, "document");
        if (value == nullptr)
            throw zand::ModuleProblem(noDocument);
        if (!value->is_object())
            throw json::DecodeError("The workflow is not a JSON object.");
        return json::decode<zand::WorkflowDocument>(*value);
    };
    // A missing id, one that is not text, one that does not parse and one that matches no stored
    // workflow all end in the same "not found" error.
    const auto selected = [&message, this]() -> zand::WorkflowDocument {
        const json::Value* value = member(message, "id");
        const auto id = value != nullptr && value->is_string() ? zand::Uuid::parse(value->get<std::string>())
                                                               : std::nullopt;
        if (id)
            for (const auto& saved : store_.documents())
                if (saved.id == *id)
                    return saved;
        throw zand::ModuleProblem(notFound);
    };

    // Opening another workflow may carry the edit to store first: a save the store
    // refuses throws here, before anything else is opened, so the page keeps its edit.
    const auto saveFirst = [&] {
        if (member(message, "document") == nullptr)
            return;
        store_.save(document());
        publish(std::nullopt, true);
    };

    if (operation == "edited") {
        const json::Value* edit = member(message, "document");
        if (edit != nullptr && !edit->is_object())
            throw json::DecodeError("The workflow is not a JSON object.");
        // A report without a document means that the page has no edit left, and clears the one
        // kept. A malformed report throws above and leaves the earlier edit in place.
        unsavedEdit_ = edit != nullptr ? std::optional(json::write(*edit)) : std::nullopt;
    } else if (operation == "ready") {
        ready_ = true;
        // A page (re)loaded holds no edit of its own yet.
        unsavedEdit_.reset();
        if (!store_.documents().empty())
            publish(store_.documents().front());
    } else if (operation == "new") {
        saveFirst();
        const auto blank = zand::WorkflowDocument::blank();
        // Stored before it is published, because the payload lists the store's documents and the
        // new workflow has to be among them when the page opens it.
        store_.save(blank);
        publish(blank);
    } else if (operation == "load") {
        saveFirst();
        // Looked up after the save above, so reopening the workflow just edited finds the store's
        // state after that save. If the id is not found, the edit has been stored all the same.
        publish(selected());
    } else if (operation == "save") {
        store_.save(document());
        publish(std::nullopt, true);
    } else if (operation == "run" || operation == "simulate") {
        // Runs the document in the message, not the stored copy, so an edit can be tried before it
        // is saved. Both optional objects are checked and decoded before the store is called, so a
        // malformed one starts nothing.
        const auto edited = document();
        const auto object = [&message](const char* key, const char* shape) -> const json::Value* {
            const json::Value* value = member(message, key);
            if (value != nullptr && !value->is_object())
                throw json::DecodeError(std::string("The ") + key + " values are not " + shape + ".");
            return value;
        };
        const json::Value* event = object("event", "a JSON object");
        const json::Value* fixtures = object("fixtures", "a JSON object of objects");
        auto values = event != nullptr ? json::decode<zand::PluginValues>(*event) : zand::PluginValues{};
        auto outputs = fixtures != nullptr ? json::decode<AutomationStore::StepOutputs>(*fixtures)
                                           : AutomationStore::StepOutputs{};
        store_.run(edited, operation == "simulate", std::move(values), false, std::move(outputs),
                   zand::Uuid::random());
    } else if (operation == "cancel") {
        store_.cancel();
    } else if (operation == "arm") {
        const json::Value* enabled = member(message, "enabled");
        // Works on the stored workflow, not on the page's edit. Anything but a true boolean
        // disarms: a missing "enabled" or the text "true" both count as false.
        store_.setArmed(selected(), enabled != nullptr && enabled->is_boolean() && enabled->get<bool>());
    } else if (operation == "export") {
        // The shortcuts run through the same tool as the workflow's own shortcut steps.
        const QString tool = store_.shortcutTool ? store_.shortcutTool() : QString();
        const auto edited = document();
        const std::string script = edited.shellScript(QFile::encodeName(tool).toStdString());
        if (exportScript)
            exportScript(script, exportFileName(edited.title));
    }
}

// For example, "Build:  docs/api" is first simplified to single spaces, then becomes "Build-
// docs-api.sh". Tabs and line breaks turn into spaces in that first step, so they never become
// dashes.
QString EditorBridge::exportFileName(const std::string& title) {
    QString name;
    for (const QChar c : QString::fromStdString(title).simplified()) {
        const bool refused = c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
                             QStringLiteral("/\\:*?\"<>|").contains(c);
        name += refused ? QChar(u'-') : c;
    }
    // A leading dot would hide the file.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char(' ')))
        name.remove(0, 1);
    if (name.size() > 120)
        name = name.left(120).trimmed();
    if (name.isEmpty())
        return QString::fromUtf8(exportName);
    return name.endsWith(QStringLiteral(".sh")) ? name : name + QStringLiteral(".sh");
}

QString EditorBridge::providerName(const std::string& plugin, const Providers& providers) {
    if (const auto local = providers.localNames.find(plugin); local != providers.localNames.end())
        return local->second;
    for (const auto& manifest : providers.plugins)
        if (manifest.id == plugin)
            return QString::fromStdString(manifest.name);
    return QString::fromStdString(plugin);
}

// The cached bytes are reused only while both the catalog and the provider names are unchanged,
// since a renamed provider alters the rows too. The source is recorded last: if writing throws,
// the old bytes still match the old source and the next call tries again.
const std::string& EditorBridge::catalogBytes() {
    auto source = std::make_pair(store_.catalog(), providers ? providers() : Providers{});
    if (catalogSource_ && *catalogSource_ == source)
        return catalogBytes_;
    json::Value catalog = json::array();
    for (const auto& entry : source.first) {
        json::Value row = entry.toJson();
        row["providerName"] = providerName(entry.address.plugin, source.second).toStdString();
        catalog.push_back(std::move(row));
    }
    catalogBytes_ = json::write(catalog);
    catalogSource_ = std::move(source);
    return catalogBytes_;
}

const std::string& EditorBridge::historyBytes() {
    const auto& history = store_.history();
    // With eight runs in the history this is 3, which keeps entries 3 to 7; with five or fewer it
    // is 0. The test comes first because the unsigned subtraction would wrap around.
    const std::size_t first = history.size() > historyRuns ? history.size() - historyRuns : 0;
    std::vector<zand::WorkflowTimeline> recent(history.begin() + static_cast<std::ptrdiff_t>(first),
                                               history.end());
    // Decides whether the cached bytes still hold. A field that toJson() writes but that is not
    // compared here would leave the page showing its old value.
    const auto same = [](const zand::WorkflowTimeline& a, const zand::WorkflowTimeline& b) {
        return a.id == b.id && a.workflowID == b.workflowID && a.title == b.title && a.phase == b.phase &&
               a.date == b.date && a.steps == b.steps && a.endedAt == b.endedAt && a.detail == b.detail;
    };
    if (historySource_ &&
        std::equal(recent.begin(), recent.end(), historySource_->begin(), historySource_->end(), same))
        return historyBytes_;
    json::Value runs = json::array();
    for (const auto& run : recent)
        runs.push_back(run.toJson());
    historyBytes_ = json::write(runs);
    historySource_ = std::move(recent);
    return historyBytes_;
}

// The optional keys are left out rather than written as null or false. A new key must go in at its
// alphabetical place, and its value must already be JSON text.
std::string EditorBridge::payload(const std::optional<zand::WorkflowDocument>& load, bool saved,
                                  const zand::WorkflowDocument* restore) {
    // Written key by key in sorted order, which is the form the whole object would
    // take with sorted keys.
    json::Value documents = json::array();
    for (const auto& document : store_.documents())
        documents.push_back({{"id", document.id.text()}, {"title", document.title}});
    json::Value armed = json::array();
    for (const auto& id : store_.armed())
        armed.push_back(id.text());

    std::string bytes = "{\"armed\":" + json::write(armed);
    bytes += store_.busy() ? ",\"busy\":true" : ",\"busy\":false";
    bytes += ",\"catalog\":" + catalogBytes();
    bytes += ",\"documents\":" + json::write(documents);
    bytes += ",\"history\":" + historyBytes();
    if (load)
        bytes += ",\"load\":" + json::write(load->toJson());
    bytes += ",\"message\":" + json::write(json::Value(store_.message().toStdString()));
    if (restore != nullptr)
        bytes += ",\"restore\":" + json::write(restore->toJson());
    if (saved)
        bytes += ",\"saved\":true";
    bytes += "}";
    return bytes;
}

void EditorBridge::publish(const std::optional<zand::WorkflowDocument>& load, bool saved) {
    send(load, saved, nullptr);
}

void EditorBridge::restore(const zand::WorkflowDocument& edit,
                           const std::optional<zand::WorkflowDocument>& stored) {
    // Both documents travel in one payload, the stored one as "load" and the edit as "restore".
    // The plain publish after it lets the same restore go out again later.
    send(stored, false, &edit);
    publish();
}

void EditorBridge::send(const std::optional<zand::WorkflowDocument>& load, bool saved,
                        const zand::WorkflowDocument* restore) {
    // Nothing is queued here. The last payload is left alone, so the first publish after "ready"
    // sends the state as it is then.
    if (!ready_ || !push)
        return;
    std::string bytes;
    try {
        bytes = payload(load, saved, restore);
    } catch (const std::exception&) {
        // Said once: the store's change would bring the view straight back here.
        if (store_.message() != QString::fromUtf8(cannotDisplay))
            store_.setMessage(QString::fromUtf8(cannotDisplay));
        return;
    }
    if (lastPayload_ == bytes)
        return;
    // Recorded before the push, so that a publish set off from inside it with the same state finds
    // nothing new to send.
    lastPayload_ = bytes;
    push(*lastPayload_);
}

void EditorBridge::writeExport(const QString& path, const std::string& script) {
    const auto failure =
        AtomicFile::write(path, QByteArray(script.data(), static_cast<qsizetype>(script.size())), 0755);
    store_.setMessage(failure ? *failure : QString::fromUtf8(exportedText));
}

} // namespace kyrozand
