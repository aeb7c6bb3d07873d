#pragma once

// The broker of the action bus. Participants (plugins and built-in services) connect,
// register the actions and channels they offer, read the catalog of what they may
// use, invoke one another's actions under the user's grants and review, and follow
// one another's channels. The router keeps its grants and a run history in two files.
//
// It lives on one thread and takes no lock. It answers only through `deliver`, which
// may call straight back into the router (a built-in participant answers inside the
// delivery), so every operation stores what it has decided before it tells anyone,
// looks runs up afresh by id after each callback, and walks copies of its tables.
// Bus messages are never refused by an exception: refusals go back to the sender as
// a "failure" message. The operations the interface calls (approve, cancel,
// setAllowed) throw `ModuleProblem` with the sentence to show.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zand/ActionRecords.h"
#include "zand/Json.h"
#include "zand/PluginAction.h"
#include "zand/PluginBusMessage.h"
#include "zand/PluginRun.h"
#include "zand/RouterClock.h"

namespace zand {

class ActionRouter {
public:
    struct Peer {
        // Grants are bound to it: a plugin's bundle fingerprint, or a built-in
        // service's fixed tag.
        std::string fingerprint;
        Uuid session;
        PluginRegistration registration;

        friend bool operator==(const Peer&, const Peer&) = default;
    };

    struct RetainedState {
        PluginBusMessage message; // the last event published on a state channel
        MonotonicTime expires;

        friend bool operator==(const RetainedState&, const RetainedState&) = default;
    };

    // One message on its way to a participant, in both forms a host may need: the
    // record, for a participant inside the program, and the envelope line, for a
    // plugin. Each form is made when it is first asked for, and only for the duration
    // of the delivery. A catalog entry's line is put together from the entry's bytes,
    // encoded once per registration rather than once per receiver.
    class Delivery {
    public:
        [[nodiscard]] const PluginBusMessage& message() const;
        // The "bus" envelope to the participant's session with sequence 0, as
        // `PluginMessage::encoded()` makes it: compact JSON and a line feed. Absent
        // when the message cannot go out as a line: longer than
        // `PluginLines::maximumBytes`, not encodable, or the participant is gone.
        [[nodiscard]] const std::optional<std::string>& line() const;

        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;

    private:
        friend class ActionRouter;
        struct EntryLine;
        Delivery(const PluginBusMessage& message, std::shared_ptr<const std::string> envelopeTail);
        Delivery(const EntryLine& pieces, const PluginCatalogEntry& entry, const std::string* entryBytes);

        const PluginBusMessage* ready_ = nullptr;
        const EntryLine* pieces_ = nullptr;
        const PluginCatalogEntry* entry_ = nullptr;
        const std::string* entryBytes_ = nullptr;
        std::shared_ptr<const std::string> envelopeTail_;
        mutable std::optional<PluginBusMessage> made_;
        mutable std::optional<std::optional<std::string>> line_;
    };

    using Deliver = std::function<void(const std::string& participant, const PluginBusMessage& message)>;
    using DeliverEncoded = std::function<void(const std::string& participant, const Delivery& delivery)>;
    using Changed = std::function<void()>;

    static constexpr const char* grantsFileName = "action-grants-v1.json";
    static constexpr const char* historyFileName = "action-history-v1.json";
    static constexpr std::size_t maximumGrantsFileBytes = 1048576;
    static constexpr std::size_t maximumHistoryFileBytes = 262144;
    static constexpr std::size_t maximumGrants = 2048;
    static constexpr std::size_t maximumHistory = 100;
    static constexpr int maximumMessagesPerWindow = 64;
    static constexpr std::size_t maximumRequestIDs = 4096;
    static constexpr std::size_t maximumLiveRuns = 32;
    static constexpr std::size_t maximumSubscriptions = 32;
    static constexpr std::size_t trimAbove = 128;
    static constexpr std::size_t keptEndedRuns = 96;
    static constexpr double reviewSeconds = 120;
    static constexpr double cancellingSeconds = 120;
    static constexpr double defaultLifetimeSeconds = 30;
    static constexpr double minimumLifetimeSeconds = 1;
    static constexpr double maximumLifetimeSeconds = 300;
    static constexpr std::size_t maximumErrorCharacters = 300;

    static constexpr const char* grantsNeedRecovery =
        "Action permissions need recovery. Access remains denied.";
    static constexpr const char* historyNotSaved =
        "Run history could not be saved. New cross-plugin access is denied.";

    // Loads both files from `directory`; without one the router works from memory.
    // Never fails: a storage problem shows as `persistenceError()` or as an empty
    // history.
    explicit ActionRouter(std::optional<std::filesystem::path> directory = std::nullopt);

    ActionRouter(const ActionRouter&) = delete;
    ActionRouter& operator=(const ActionRouter&) = delete;

    // While unset, every message the router would send is dropped (state changes
    // still happen). Callbacks must not throw.
    void setDeliver(Deliver deliver);
    // The callback of a host that writes lines to plugins. It takes the place of the
    // `setDeliver` callback, as that one takes the place of this.
    void setDeliverEncoded(DeliverEncoded deliver);
    void setChanged(Changed changed);

    // --- participants ----------------------------------------------------------------
    // Replaces any earlier connection of the same id.
    void connect(const std::string& id, const std::string& fingerprint, const Uuid& session);
    void disconnect(const std::string& id);
    // One bus message from a connected participant. Never throws a refusal.
    void receive(const PluginBusMessage& message, const std::string& from, const RouterTime& now);

    // --- access --------------------------------------------------------------------
    // Connected participant ids in ascending order.
    [[nodiscard]] std::vector<std::string> participants() const;
    // Everything that could be granted, grants not considered.
    [[nodiscard]] std::vector<PluginCatalogEntry> exported() const;
    // May `caller` use `entry` now? Every doubt answers no.
    [[nodiscard]] bool allowed(const std::string& caller, const PluginCatalogEntry& entry) const;
    // Grants or revokes; the entry must be one of the current catalog's.
    void setAllowed(const std::string& caller, const PluginCatalogEntry& entry, bool allowed);

    // --- review ----------------------------------------------------------------------
    void approve(const Uuid& id, const RouterTime& now);
    // Declines a run waiting for review, or asks the provider to stop a running one.
    void cancel(const Uuid& id, const RouterTime& now);
    // Expires overdue runs and retained states; the plugin host calls it every 2 s.
    void tick(const RouterTime& now);

    // --- state, as copies: a reference would not survive the next call -----------------
    [[nodiscard]] std::vector<ActionGrant> grants() const { return grants_; }
    // Ended runs first (until trimmed), then the live ones.
    [[nodiscard]] std::vector<ActionRun> runs() const { return runs_; }
    // Oldest first, by latest update.
    [[nodiscard]] std::vector<ActionRunSummary> history() const { return history_; }
    [[nodiscard]] std::optional<std::string> persistenceError() const { return persistenceError_; }
    [[nodiscard]] std::optional<std::filesystem::path> directory() const { return directory_; }
    [[nodiscard]] std::optional<Peer> peer(const std::string& id) const;
    // The keys ("plugin/name") of the channels `id` follows.
    [[nodiscard]] std::set<std::string> subscriptionNames(const std::string& id) const;
    [[nodiscard]] std::optional<RetainedState> retainedState(const PluginActionAddress& address) const;

    // The definition bytes that bind a grant to a catalog entry: the entry's standard
    // JSON, compact, keys sorted at every depth. Throws `json::EncodeError` when the
    // entry cannot be encoded.
    [[nodiscard]] static std::string definitionData(const PluginCatalogEntry& entry);

private:
    struct Window {
        MonotonicTime start;
        int count = 0;
    };

    // A connected participant with the definition bytes of its entries worked out once
    // per registration: catalogs are sent often and registrations change rarely.
    // The definition bytes are the entry's compact JSON, so they are also what a
    // catalog line carries.
    struct PeerState {
        Peer peer;
        std::vector<std::optional<std::string>> actionDefinitions;
        std::vector<std::optional<std::string>> channelDefinitions;
        // The end of every envelope line to this participant, after its "bus" object.
        std::shared_ptr<const std::string> envelopeTail;
    };

    // One catalog row with its definition bytes (absent when they cannot be encoded).
    struct CatalogRow {
        PluginCatalogEntry entry;
        std::optional<std::string> definition;
    };
    struct Catalog {
        std::vector<CatalogRow> rows;
        // "plugin/name:action" or "…:channel" to the row's place.
        std::unordered_map<std::string, std::size_t> places;
    };

    using Refusal = std::optional<std::string>;

    // files
    void load();
    void saveHistory();
    void rebuildGrantIndex();

    // frame
    Refusal dispatch(const PluginBusMessage& message, const std::string& from, const RouterTime& now);
    void refuse(const std::string& to, Uuid requestID, const std::string& sentence);
    void send(const std::string& to, const PluginBusMessage& message);
    [[nodiscard]] bool delivering() const { return deliver_ || deliverEncoded_; }
    void announceChange();

    // participants and catalog
    Refusal handleRegister(const PluginBusMessage& message, const std::string& from);
    void sendCatalog(const std::string& id, Uuid request);
    void broadcastCatalogs();
    [[nodiscard]] std::shared_ptr<const Catalog> catalog() const;
    void catalogChanged() {
        catalog_.reset();
        ++accessVersion_;
    }
    void setPersistenceError(const char* sentence) {
        persistenceError_ = sentence;
        ++accessVersion_;
    }
    // Which rows `caller` may use, as `allowedRow` would answer for each.
    [[nodiscard]] std::vector<char> allowedRows(const std::string& caller, const Catalog& catalog) const;
    [[nodiscard]] std::optional<CatalogRow> actionRow(const PluginActionAddress& address) const;
    [[nodiscard]] std::optional<CatalogRow> channelRow(const PluginActionAddress& address) const;
    [[nodiscard]] bool allowedRow(const std::string& caller, const CatalogRow& row) const;
    [[nodiscard]] bool allowedWithDefinition(const std::string& caller, const PluginCatalogEntry& entry,
                                             const std::optional<std::string>& definition) const;
    void pruneSubscriptions();

    // invocation and provider updates
    Refusal handleInvoke(const PluginBusMessage& message, const std::string& from, const RouterTime& now);
    Refusal handleCallerCancel(const PluginBusMessage& message, const std::string& from,
                               const RouterTime& now);
    Refusal handleUpdate(const PluginBusMessage& message, const std::string& from, const RouterTime& now);

    // review and completion
    Refusal approveRun(Uuid id, const RouterTime& now);
    Refusal cancelRun(Uuid id, const RouterTime& now);
    void execute(Uuid id);
    void trim();
    void expire(Uuid id);
    [[nodiscard]] std::size_t liveRunCount() const;

    // channels
    Refusal handleSubscription(const PluginBusMessage& message, const std::string& from,
                               const RouterTime& now);
    Refusal handlePublish(const PluginBusMessage& message, const std::string& from, const RouterTime& now);

    // run updates and history. Run ids are taken by value throughout: a reference
    // into `runs_` would not survive the callbacks these make.
    void finish(Uuid id, PluginRunUpdate update);
    // Ends every live run that `matches` picks as interrupted with `sentence`. Each
    // provider still running one is asked to stop, except `leaving`, which is going.
    void interruptRuns(const std::function<bool(const ActionRun&)>& matches, const char* sentence,
                       const std::string& leaving = {});
    void notify(const ActionRun& run);
    [[nodiscard]] ActionRun* findRun(const Uuid& id);

    std::vector<ActionGrant> grants_;
    std::vector<ActionRun> runs_;
    std::vector<ActionRunSummary> history_;
    // Each summary's encoded form, by place in `history_`: a save encodes only the
    // summary that changed.
    std::vector<std::string> historyEncoded_;
    std::optional<std::string> persistenceError_;
    std::shared_ptr<const Deliver> deliver_;
    std::shared_ptr<const DeliverEncoded> deliverEncoded_;
    std::shared_ptr<const Changed> changed_;
    std::map<std::string, PeerState> peers_;
    std::map<std::string, std::unordered_set<PluginActionAddress>> subscriptions_;
    std::unordered_map<PluginActionAddress, RetainedState> retained_;
    std::map<std::string, std::set<Uuid>> requestIDs_;
    std::map<std::string, Window> traffic_;
    std::optional<std::filesystem::path> directory_;

    // ActionGrant::id to its place in grants_; ids are unique, so the one grant that
    // could match a caller and an entry is found without a pass over the list.
    std::unordered_map<std::string, std::size_t> grantIndex_;
    // Caller to the places of its grants in grants_.
    std::unordered_map<std::string, std::vector<std::size_t>> grantsByCaller_;
    // Moves whenever anything an access decision reads changes (peers, registrations,
    // grants, the storage error), so a catalog walk knows when its answers went stale.
    std::uint64_t accessVersion_ = 0;
    // Rebuilt on demand after any change of peers or registrations.
    mutable std::shared_ptr<const Catalog> catalog_;
    // A history file that was there but not loaded is moved aside before the first
    // save, instead of being replaced.
    bool historyNeedsSettingAside_ = false;
};

} // namespace zand
