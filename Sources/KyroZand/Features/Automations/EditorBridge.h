#pragma once

// The program's side of the workflow editor page: one page message in (its bytes and
// the URL of the frame that sent it), store operations, and the editor state pushed
// back as a JSON payload whenever it differs from the last one the page got.
//
// It knows nothing of the web engine: the view hands it messages and navigation
// targets and gives it `push` (deliver payload bytes to the page) and `exportScript`
// (ask the user where to write a script). Both run on the main thread.

#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zand/workflows/WorkflowDocument.h"
#include "zand/workflows/WorkflowTimeline.h"

namespace kyrozand {

class AutomationStore;

class EditorBridge {
public:
    static constexpr std::size_t maximumMessageBytes = 262'144;
    static constexpr std::size_t historyRuns = 5;
    static constexpr const char* handlerName = "zandWorkflow";
    static constexpr const char* tooLarge = "The editor message is too large.";
    static constexpr const char* noDocument = "No workflow selected.";
    static constexpr const char* notFound = "The saved workflow was not found.";
    static constexpr const char* cannotDisplay = "The editor could not display this workflow.";
    static constexpr const char* pageMissing = "Package the app to include the automation editor.";
    static constexpr const char* exportedText = "Shell script exported. It has not been run.";
    // The name offered for an export whose workflow name leaves nothing usable.
    static constexpr const char* exportName = "KyroZand Workflow.sh";

    // An installed plugin as the catalog names it.
    struct Manifest {
        std::string id;
        std::string name;
        friend bool operator==(const Manifest&, const Manifest&) = default;
    };
    struct Providers {
        std::map<std::string, QString> localNames;
        std::vector<Manifest> plugins;
        friend bool operator==(const Providers&, const Providers&) = default;
    };

    explicit EditorBridge(AutomationStore& store);

    // The editor folder, when its "index.html" exists; otherwise the page is missing,
    // which the store's message says, and every navigation and message is refused.
    void setRoot(const QString& folder);
    [[nodiscard]] const std::optional<QString>& root() const { return root_; }
    // The page file to load; empty when the page is missing.
    [[nodiscard]] QUrl pageUrl() const;

    // Whether a navigation to `url` may go ahead: only the page itself, whatever its
    // query or fragment.
    [[nodiscard]] bool allowsNavigation(const QUrl& url) const;

    // Whether the page may load `url`: a file inside the editor folder, nothing else.
    [[nodiscard]] bool allowsResource(const QUrl& url) const;

    // One page message: `body` is the message as the page serialised it.
    void receive(const std::string& body, const QUrl& frameUrl, bool mainFrame);

    // Pushes the state (with a document to open, or the confirmation of a save) when it
    // differs from the last payload pushed. Nothing goes out before the page is ready.
    void publish(const std::optional<zand::WorkflowDocument>& load = std::nullopt, bool saved = false);

    // Opens `edit` in the page as an edit not stored yet: of `stored`, or of a workflow
    // that is not stored at all when there is none. Nothing goes out before the page is
    // ready.
    void restore(const zand::WorkflowDocument& edit, const std::optional<zand::WorkflowDocument>& stored);

    // The page's edit that differs from its stored copy, as the page last reported it
    // (the workflow as JSON text); nothing when it reported none, or has not yet.
    [[nodiscard]] const std::optional<std::string>& unsavedEdit() const { return unsavedEdit_; }

    // Stores the page's unsaved edit (the workflow as JSON text) as the page's own
    // "save" does, confirming it to the page; a failure is the store's message and the
    // result is false.
    bool saveEdited(const std::string& document);

    // Writes an exported script where the user chose, executable; the store's message
    // says how it went.
    void writeExport(const QString& path, const std::string& script);

    // The file name offered for the exported script of a workflow named `title`: the
    // name with what a file name cannot hold (or should not, on other systems) replaced,
    // never hidden, at most 120 characters, with ".sh" after it.
    [[nodiscard]] static QString exportFileName(const std::string& title);

    // The name a catalog row shows for its provider: a built-in participant's name, an
    // installed plugin's manifest name, else the participant id.
    [[nodiscard]] static QString providerName(const std::string& plugin, const Providers& providers);

    std::function<void(const std::string& payload)> push;
    std::function<void(const std::string& script, const QString& fileName)> exportScript;
    std::function<Providers()> providers;
    // Called after each "ready" of the page, once its first state has gone out.
    std::function<void()> pageReady;

    [[nodiscard]] AutomationStore& store() const { return store_; }
    [[nodiscard]] bool ready() const { return ready_; }
    // The page is gone (its renderer ended): nothing goes out until a page says it is
    // ready again, and that page, made anew, has been pushed nothing yet.
    void pageEnded() {
        ready_ = false;
        lastPayload_.reset();
    }
    [[nodiscard]] const std::optional<std::string>& lastPayload() const { return lastPayload_; }

private:
    [[nodiscard]] std::string payload(const std::optional<zand::WorkflowDocument>& load, bool saved,
                                      const zand::WorkflowDocument* restore);
    void send(const std::optional<zand::WorkflowDocument>& load, bool saved,
              const zand::WorkflowDocument* restore);
    [[nodiscard]] const std::string& catalogBytes();
    [[nodiscard]] const std::string& historyBytes();
    void handle(const std::string& operation, const zand::json::Value& message);

    AutomationStore& store_;
    std::optional<QString> root_;
    bool ready_ = false;
    std::optional<std::string> lastPayload_;
    std::optional<std::string> unsavedEdit_;

    // The catalog and the recent runs rarely change while a run reports progress, and
    // writing them is most of a payload: their bytes are kept with what they were
    // written from.
    std::optional<std::pair<std::vector<zand::PluginCatalogEntry>, Providers>> catalogSource_;
    std::string catalogBytes_;
    std::optional<std::vector<zand::WorkflowTimeline>> historySource_;
    std::string historyBytes_;
};

} // namespace kyrozand
