/*
 * Owns the workflow library, the run history and the one run that may be active. save() writes the
 * library before the change is announced. run() checks a request, puts its record on disk and
 * hands it to a WorkflowExecution, which reports back through timelineChanged(), executeAction(),
 * reviewCheckpoint() and runEnded(). busy_ is held from acceptance until the run has ended and
 * keeps a second one out. Refusals and endings pass through completeShared(), which answers
 * another participant if one had asked. If the files cannot be read at start, saving and running
 * stay refused.
 */
#include "Features/Automations/AutomationStore.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <algorithm>

#include "Features/Shortcuts/ShortcutsProcess.h"
#include "Features/Shortcuts/ShortcutsTool.h"
#include "Support/AppPaths.h"
#include "Support/FileNotice.h"
#include "zand/ActionRouter.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace kyrozand {

namespace fs = std::filesystem;

namespace {

// Does not own the store; the application object does, and the destructor clears this pointer.
AutomationStore* sharedInstance = nullptr;

QString sentence(const char* text) {
    return QString::fromUtf8(text);
}

bool hasManualStart(const zand::WorkflowDocument& document) {
    return std::any_of(document.nodes.begin(), document.nodes.end(), [](const zand::WorkflowNode& node) {
        return node.data.kind == zand::WorkflowNode::Kind::manual;
    });
}

} // namespace

// Creates the store on first use. The pointer is set before the notice is announced, so a call to
// shared() from there finds this instance and makes no second one.
AutomationStore& AutomationStore::shared() {
    if (sharedInstance == nullptr) {
        sharedInstance = new AutomationStore(defaultDirectory(), MainScheduler::system(),
                                             zand::RouterClock::system(), QCoreApplication::instance());
        sharedInstance->fileNotice().announce();
    }
    return *sharedInstance;
}

// For callers that must not create the store; null before the first shared() and after its
// destruction.
AutomationStore* AutomationStore::sharedIfMade() {
    return sharedInstance;
}

fs::path AutomationStore::defaultDirectory() {
    return fs::path(AppPaths::applicationSupport().toStdString()) / "Automations";
}

// files_ is built from directory_ and clock_, so both must be initialised before it. Whatever
// fails while reading is caught here and kept as storageError_; the constructor does not pass it
// on.
AutomationStore::AutomationStore(fs::path directory, MainScheduler& scheduler, zand::RouterClock clock,
                                 QObject* parent)
    : QObject(parent), directory_(std::move(directory)), scheduler_(scheduler), clock_(std::move(clock)),
      files_(directory_, clock_.wall) {
    shortcutTool = [] { return ShortcutsTool::path(); };
    fileNotice_ = new FileNotice(QStringLiteral("KyroZand workflows"), {}, {}, this);
    // The first failure stops the sequence; what was read before it stays listed, and
    // after a failed read nothing is written.
    fs::path file = directory_ / zand::WorkflowFiles::libraryName;
    // The variable file names whichever file is being read, so that the notice points at the right
    // one.
    try {
        documents_ = files_.load();
        // Written back only when the read repaired it: a start that changes nothing
        // leaves the file (and a link in its place) as it was.
        bool repaired = false;
        file = directory_ / zand::WorkflowFiles::historyName;
        history_ = files_.history(&repaired);
        if (repaired)
            files_.saveHistory(history_);
    } catch (const std::exception&) {
        // Leaving here keeps writer_ null, and the stored error makes save() and run() refuse, so
        // the files are not overwritten with a partly read state.
        storageError_ = sentence(recoveryText);
        message_ = *storageError_;
        fileNotice_->hold(FileNotice::aboutFile(QString::fromStdString(file.string()), *storageError_));
        return;
    }
    // The history runs from oldest to newest, so the surplus is cut from the front.
    if (history_.size() > zand::WorkflowFiles::maximumRuns)
        history_.erase(history_.begin(),
                       history_.end() - static_cast<std::ptrdiff_t>(zand::WorkflowFiles::maximumRuns));
    resetHistoryWriter();
}

// Only the shared instance may clear the shared pointer. The history is flushed last, once the run
// and its pending action are released.
AutomationStore::~AutomationStore() {
    if (sharedInstance == this)
        sharedInstance = nullptr;
    // A run still going is abandoned; its record reads as interrupted next time.
    execution_.reset();
    actionWait_.reset();
    flushHistory();
}

// Starts a fresh writer from the current history_. The old writer goes before its wake-up timer,
// and anything it still held is forgotten.
void AutomationStore::resetHistoryWriter() {
    writer_.reset();
    writerWake_.reset();
    const auto steady = [clock = clock_] { return clock.monotonic(); };
    writer_ = std::make_unique<zand::WorkflowHistoryWriter>(
        files_, history_,
        [this](std::chrono::milliseconds delay, std::function<void()> task) {
            // Only the latest wake-up is kept; a new one replaces the handle of the one before.
            writerWake_ = scheduler_.after(delay, std::move(task));
        },
        steady);
    writer_->setFailed([this](std::exception_ptr) { historyFailed(); });
}

// writer_ is null after a failed load, and then there is nothing to write.
void AutomationStore::flushHistory() {
    if (!writer_)
        return;
    try {
        writer_->flush();
    } catch (const std::exception&) {
        // Nothing is left to tell at quit; the record reads as interrupted next time.
    }
}

void AutomationStore::setNotice(std::optional<QString> notice) {
    if (notice == notice_)
        return;
    notice_ = std::move(notice);
    Q_EMIT changed();
}

void AutomationStore::setMessage(const QString& text) {
    message_ = text;
    Q_EMIT changed();
}

// Searches from the newest record back and returns a copy, which stays valid when the history
// changes.
std::optional<zand::WorkflowTimeline> AutomationStore::activeRun() const {
    for (auto it = history_.rbegin(); it != history_.rend(); ++it)
        if (it->phase == zand::workflow_phase::running)
            return *it;
    return std::nullopt;
}

// The router also lists runs of other participants, so only the action this store is waiting for
// is considered, and only while it awaits review.
std::optional<zand::ActionRun> AutomationStore::actionReview() const {
    if (!currentAction_ || router_ == nullptr)
        return std::nullopt;
    for (const auto& run : router_->runs())
        if (run.id == *currentAction_ && run.update.phase == zand::PluginRunPhase::waitingReview)
            return run;
    return std::nullopt;
}

// --- library ---------------------------------------------------------------------------

void AutomationStore::save(const zand::WorkflowDocument& saved) {
    // A copy: the caller may hand in an element of the library, which moves below.
    const zand::WorkflowDocument document = saved;
    // After a failed read documents_ may lack workflows that are still in the file, and writing
    // would lose them.
    if (storageError_)
        throw zand::ModuleProblem(storageError_->toStdString());
    // Counted in characters and not in bytes, so accented letters do not shorten the permitted
    // title.
    const std::size_t titleLength = zand::text::characterCount(document.title);
    if (document.schemaVersion != 1 || titleLength == 0 ||
        titleLength > zand::WorkflowDocument::maximumTitleCharacters ||
        document.nodes.size() > zand::WorkflowDocument::maximumNodes ||
        document.edges.size() > zand::WorkflowDocument::maximumEdges)
        throw zand::ModuleProblem(invalidSize);

    // The library is rearranged in place and put back if the write fails: a full copy
    // of a library near its 2 MiB would cost as much as writing it.
    const auto existing =
        std::find_if(documents_.begin(), documents_.end(),
                     [&document](const zand::WorkflowDocument& d) { return d.id == document.id; });
    const bool replaces = existing != documents_.end();
    // Counts as if the save had already happened. With three manual workflows, replacing one by
    // another manual one gives 3 - 1 + 1 = 3, and replacing it by an event workflow gives 3 - 1 +
    // 0 = 2.
    const std::ptrdiff_t manual = std::count_if(documents_.begin(), documents_.end(), hasManualStart) -
                                  (replaces && hasManualStart(*existing) ? 1 : 0) +
                                  (hasManualStart(document) ? 1 : 0);
    if (manual > static_cast<std::ptrdiff_t>(maximumSharedWorkflows))
        throw zand::ModuleProblem(tooManyShared);

    // Kept as an index, because the moves and insertions below make the iterator useless.
    const std::ptrdiff_t place = replaces ? existing - documents_.begin() : -1;
    // encoded_ runs parallel to documents_, one text for each; an empty text means not encoded
    // yet.
    encoded_.resize(documents_.size());
    std::optional<zand::WorkflowDocument> previous;
    std::string previousText;
    if (replaces) {
        // Moves the replaced entry to the end: with a, b, c, d and b being saved, the order
        // becomes a, c, d, b. Both lists turn alike, or texts and documents would no longer match.
        std::rotate(documents_.begin() + place, documents_.begin() + place + 1, documents_.end());
        std::rotate(encoded_.begin() + place, encoded_.begin() + place + 1, encoded_.end());
        // The old document and its text are moved aside for restore() before the slot is
        // overwritten.
        previous = std::move(documents_.back());
        previousText = std::move(encoded_.back());
        documents_.back() = document;
    } else {
        documents_.push_back(document);
        encoded_.emplace_back();
    }
    auto restore = [&] {
        if (replaces) {
            documents_.back() = std::move(*previous);
            encoded_.back() = std::move(previousText);
            // The reverse turn: a, c, d, b becomes a, b, c, d again.
            std::rotate(documents_.begin() + place, documents_.end() - 1, documents_.end());
            std::rotate(encoded_.begin() + place, encoded_.end() - 1, encoded_.end());
        } else {
            documents_.pop_back();
            encoded_.pop_back();
        }
    };
    try {
        // Only the saved document is encoded anew. The others reuse their texts, and the loop
        // below fills in those still missing.
        encoded_.back() = zand::json::encodeDocument(document);
        std::vector<const std::string*> texts;
        texts.reserve(encoded_.size());
        for (std::size_t i = 0; i < encoded_.size(); ++i) {
            if (encoded_[i].empty())
                encoded_[i] = zand::json::encodeDocument(documents_[i]);
            // The pointers stay valid because encoded_ is not resized before the write.
            texts.push_back(&encoded_[i]);
        }
        files_.saveEncoded(documents_, texts);
    } catch (...) {
        // Memory goes back to what is on disk, and the caller still gets the error.
        restore();
        throw;
    }
    // A saved workflow has to be armed again, as its event or steps may have changed. The
    // subscriptions then follow the armed set, and the new registration carries the id that goes
    // with the new contents.
    armed_.erase(document.id);
    refreshSubscriptions();
    registerWorkflows();
    message_ = QStringLiteral("Saved ") + QString::fromStdString(document.title);
    Q_EMIT changed();
}

// --- run control -------------------------------------------------------------------------

void AutomationStore::refuse(const zand::Uuid& id, const QString& text) {
    // Set first, because completeShared() sends this message to the caller as the reason.
    setMessage(text);
    completeShared(id, zand::PluginRunPhase::failed);
}

// All refusals come before busy_ is set and leave the store ready for the next request. Once
// accepted, the run is recorded, announced and started, and its end arrives in runEnded().
void AutomationStore::run(const zand::WorkflowDocument& document, bool simulate, zand::PluginValues event,
                          bool eventTriggered, StepOutputs fixtures, zand::Uuid id) {
    const QString busyText = storageError_ ? *storageError_ : sentence(alreadyRunning);
    if (busy_)
        return refuse(id, busyText);
    if (router_ != nullptr) {
        // A previous run's action that is still live in the router blocks a new run.
        for (const auto& routerRun : router_->runs())
            if (routerRun.caller == automationsID && !zand::terminal(routerRun.update.phase))
                return refuse(id, busyText);
    }
    if (storageError_)
        return refuse(id, *storageError_);
    // The run id is also the request id, so a request delivered twice is refused instead of run
    // twice, as long as its record is still in the history.
    if (std::any_of(history_.begin(), history_.end(),
                    [&id](const zand::WorkflowTimeline& record) { return record.id == id; }))
        return refuse(id, sentence(alreadyHandled));
    try {
        document.validate(catalog());
    } catch (const std::exception& error) {
        return refuse(id, QString::fromStdString(error.what()));
    }
    // An event workflow started by hand would have no event values to work with; a simulation may
    // still try it out.
    if (!simulate && !eventTriggered &&
        std::any_of(document.nodes.begin(), document.nodes.end(), [](const zand::WorkflowNode& node) {
            return node.data.kind == zand::WorkflowNode::Kind::event;
        }))
        return refuse(id, sentence(armFirst));
    // A simulation runs no actions and needs no permission. For a real run every action node is
    // checked up front, so it does not stop halfway at a step that was never allowed.
    if (!simulate) {
        for (const auto& node : document.nodes) {
            if (node.data.kind != zand::WorkflowNode::Kind::action)
                continue;
            const bool allowed = router_ != nullptr && node.data.address && node.data.action &&
                                 router_->allowed(automationsID, zand::PluginCatalogEntry(*node.data.address,
                                                                                          *node.data.action));
            if (!allowed)
                return refuse(id, QStringLiteral("Allow Automations to use ") +
                                      QString::fromStdString(node.data.title) +
                                      QStringLiteral(" in Settings → Modules → Actions and connections."));
        }
    }

    // Accepted. Continuations of the run come back through the event loop, so a step
    // that answers at once never re-enters the runner from inside itself.
    busy_ = true;
    QPointer<AutomationStore> guard(this);
    auto execution = std::make_shared<zand::WorkflowExecution>(
        id, document, clock_.wall, [guard](std::function<void()> task) {
            if (guard)
                QMetaObject::invokeMethod(guard.data(), std::move(task), Qt::QueuedConnection);
        });
    execution_ = execution;
    resultRun_ = id;
    // The results of the previous run must not show under the new run id.
    results_.clear();
    try {
        if (!writer_)
            throw zand::ModuleProblem(historyNotStarted);
        // Recorded and flushed before the first step, so no action runs without a trace on disk.
        writer_->record(execution->timeline());
        writer_->flush();
    } catch (const std::exception&) {
        // Released before refusing, because a receiver of the signal may start another run at
        // once.
        busy_ = false;
        execution_.reset();
        // The writer already holds the refused record; a fresh one forgets it.
        resetHistoryWriter();
        return refuse(id, sentence(historyNotStarted));
    }
    history_.push_back(execution->timeline());

    // The run is brought into view only when it was not started by hand here: for another
    // participant or by an event, and never for a simulation.
    if (!simulate && (sharedRuns_.contains(id) || eventTriggered) && presentRun)
        presentRun();

    // A plain pointer, used only to tell executions apart. A shared one inside the execution's own
    // callback would keep it alive forever.
    const zand::WorkflowExecution* key = execution.get();
    execution->setChanged([guard, key](const zand::WorkflowTimeline& timeline) {
        if (guard)
            guard->timelineChanged(key, timeline);
    });
    message_ = simulate ? QStringLiteral("Simulating · no actions will run")
                        : QStringLiteral("Running ") + QString::fromStdString(document.title);
    Q_EMIT changed();

    zand::WorkflowExecution::Options options;
    options.simulate = simulate;
    options.fixtures = std::move(fixtures);
    execution->run(
        document, catalog(), std::move(event), std::move(options),
        [guard](const zand::WorkflowNode& node, zand::PluginValues arguments,
                zand::WorkflowExecution::ActionReply reply) {
            // The runner waits for an answer to each reply, so a store that is gone answers with a
            // cancellation.
            if (!guard)
                return reply.fail(std::make_exception_ptr(zand::WorkflowCancellation()));
            guard->executeAction(node, std::move(arguments), std::move(reply));
        },
        [guard](const zand::WorkflowNode& node, zand::WorkflowExecution::ReviewReply reply) {
            if (!guard)
                return reply.fail(std::make_exception_ptr(zand::WorkflowCancellation()));
            guard->reviewCheckpoint(node, std::move(reply));
        },
        [guard, id, simulate](std::exception_ptr error) {
            if (guard)
                guard->runEnded(id, simulate, error);
        });
}

// Takes in each progress report of the run: history, results, the other participant, the history
// file and the views, in that order.
void AutomationStore::timelineChanged(const zand::WorkflowExecution* execution,
                                      const zand::WorkflowTimeline& timeline) {
    // A report from an execution that has already been let go is dropped.
    if (execution_.get() != execution)
        return;
    // The old record is removed and the new one appended, so each run has one record and the
    // current run is the newest.
    std::erase_if(history_,
                  [&timeline](const zand::WorkflowTimeline& record) { return record.id == timeline.id; });
    history_.push_back(timeline);
    if (history_.size() > zand::WorkflowFiles::maximumRuns)
        history_.erase(history_.begin(),
                       history_.end() - static_cast<std::ptrdiff_t>(zand::WorkflowFiles::maximumRuns));
    results_ = execution_->results();
    // Only running states go out here; the final one is sent by completeShared(), so the caller
    // gets one ending.
    if (sharedRuns_.contains(timeline.id) && timeline.phase == zand::workflow_phase::running)
        send(automationsID,
             zand::PluginBusMessage(zand::PluginBusMessage::Operation::update, timeline.id, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt, sharedUpdate(timeline)));
    bool failed = false;
    try {
        if (writer_)
            writer_->record(timeline);
    } catch (const std::exception&) {
        failed = true;
    }
    Q_EMIT changed();
    // Handled last, because it may cancel the run and thereby change the state this method is
    // still passing on.
    if (failed)
        historyFailed();
}

void AutomationStore::historyFailed() {
    // Stopping a run can cause further history writes, and those may fail too; a run that is
    // already cancelled is not cancelled again.
    if (execution_ && !execution_->cancelled())
        cancel();
    setMessage(sentence(historyStopping));
}

void AutomationStore::runEnded(const zand::Uuid& id, bool simulate, std::exception_ptr error) {
    // The runner is still inside its own call: it goes once the event loop turns.
    if (auto finished = std::move(execution_)) {
        const zand::WorkflowTimeline timeline = finished->timeline();
        // The empty task holds the last reference, so the runner is destroyed when the event loop
        // drops the task.
        QMetaObject::invokeMethod(
            this, [finished] {}, Qt::QueuedConnection);
        if (!error) {
            message_ = simulate ? QStringLiteral("Simulation completed. No actions ran.")
                                : QStringLiteral("Workflow completed");
            completeShared(id, zand::PluginRunPhase::succeeded);
        } else {
            // The timeline's own detail comes first, then the text of the exception, then a fixed
            // sentence for anything else that was thrown.
            if (timeline.detail) {
                message_ = QString::fromStdString(*timeline.detail);
            } else {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    message_ = QString::fromStdString(e.what());
                } catch (...) {
                    message_ = QStringLiteral("The workflow stopped on an unexpected error.");
                }
            }
            // An error must not reach the caller as a success or as an unfinished state, so an
            // unknown, non-final or succeeded phase becomes failed, while a final one such as
            // cancelled is passed on.
            auto phase = zand::pluginRunPhaseFromRawValue(timeline.phase);
            if (!phase || !zand::terminal(*phase) || *phase == zand::PluginRunPhase::succeeded)
                phase = zand::PluginRunPhase::failed;
            completeShared(id, *phase);
        }
    }
    // Cleared only after the result went out, so a request that arrives while it is being sent is
    // refused as busy.
    busy_ = false;
    currentAction_.reset();
    actionWait_.reset();
    checkpoint_.reset();
    checkpointReply_.reset();
    reviewTimers_.clear();
    Q_EMIT changed();
}

// Stops the runner first, then the live action in the router, then a waiting checkpoint. busy_ is
// left alone here; runEnded() clears it when the run has really finished.
void AutomationStore::cancel() {
    if (execution_)
        execution_->cancel();
    if (currentAction_ && router_ != nullptr) {
        try {
            router_->cancel(*currentAction_, clock_.now());
        } catch (const std::exception&) {
            // An action that cannot be cancelled runs to its end; the step waits for it.
        }
    }
    // Taken out and cleared before answering, so whatever fail() sets off finds no reply that
    // could be answered twice.
    if (auto reply = std::move(checkpointReply_)) {
        checkpointReply_.reset();
        reply->fail(std::make_exception_ptr(zand::WorkflowCancellation()));
    }
    checkpointReply_.reset();
    checkpoint_.reset();
    Q_EMIT changed();
}

void AutomationStore::continueCheckpoint() {
    // Text and reply are cleared before proceeding, so that a following checkpoint is not wiped by
    // this call.
    checkpoint_.reset();
    if (auto reply = std::move(checkpointReply_)) {
        checkpointReply_.reset();
        reply->proceed();
    }
    Q_EMIT changed();
}

// Holds the run by keeping the reply until continueCheckpoint() or cancel() answers it, or until
// the time runs out.
void AutomationStore::reviewCheckpoint(const zand::WorkflowNode& node,
                                       zand::WorkflowExecution::ReviewReply reply) {
    checkpoint_ = QString::fromStdString(node.data.title);
    checkpointReply_ = std::move(reply);
    // If the first checkpoint gets token 1 and the second token 2, the first timer finds 2 instead
    // of 1 and does nothing.
    const std::uint64_t token = ++checkpointToken_;
    const zand::Uuid runID = execution_ ? execution_->timeline().id : zand::Uuid{};
    // Each checkpoint has its own time: the timer of one that was answered never stops
    // a later one of the same run.
    reviewTimers_.push_back(scheduler_.after(checkpointTime, [this, token, runID] {
        // The run id is compared as well, so a timer can only stop the run it was started for.
        if (execution_ && execution_->timeline().id == runID && checkpoint_ && checkpointReply_ &&
            checkpointToken_ == token)
            cancel();
    }));
    Q_EMIT changed();
}

void AutomationStore::send(const std::string& from, zand::PluginBusMessage message) {
    // Without a router the message is dropped, so callers need no test of their own.
    if (router_ != nullptr)
        router_->receive(message, from, clock_.now());
}

} // namespace kyrozand
