// The router's state and files, connections, the common frame of every bus message,
// registrations and catalogs.

#include "zand/ActionRouter.h"

#include <algorithm>
#include <cstdio>

#include "EnvelopeLine.h"
#include "RouterFiles.h"
#include "RouterProblems.h"
#include "zand/FileStore.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

constexpr const char* kLogPrefix = "KyroZand: ";

void logLine(const std::string& line) {
    std::fprintf(stderr, "%s%s\n", kLogPrefix, line.c_str());
}

} // namespace

// Without a directory the router works in memory only: loading and saving then skip their file
// work, and grants and history start empty.
ActionRouter::ActionRouter(std::optional<std::filesystem::path> directory)
    : directory_(std::move(directory)) {
    load();
}

// At most one of the two delivery callbacks is set. Setting either one clears the other, even when
// the new one is empty, so passing an empty callback leaves the router with nothing to deliver
// through.
void ActionRouter::setDeliver(Deliver deliver) {
    deliver_ = deliver ? std::make_shared<const Deliver>(std::move(deliver)) : nullptr;
    deliverEncoded_.reset();
}

// The encoded form receives a Delivery, which makes the message record or the envelope line on
// demand, instead of the plain message.
void ActionRouter::setDeliverEncoded(DeliverEncoded deliver) {
    deliverEncoded_ = deliver ? std::make_shared<const DeliverEncoded>(std::move(deliver)) : nullptr;
    deliver_.reset();
}

void ActionRouter::setChanged(Changed changed) {
    changed_ = changed ? std::make_shared<const Changed>(std::move(changed)) : nullptr;
}

// The callback is held by a copy of its pointer, so a participant that replaces the
// callbacks from inside a delivery does not pull the running one away.
void ActionRouter::send(const std::string& to, const PluginBusMessage& message) {
    if (auto deliver = deliver_) {
        (*deliver)(to, message);
    } else if (auto encoded = deliverEncoded_) {
        // A receiver that is not connected has no envelope tail. Its Delivery can still give the
        // message, but its line is empty.
        auto it = peers_.find(to);
        const Delivery delivery(message, it == peers_.end() ? nullptr : it->second.envelopeTail);
        (*encoded)(to, delivery);
    }
}

void ActionRouter::announceChange() {
    if (auto changed = changed_)
        (*changed)();
}

// Answers a request with a failure that carries the request's own id, so the sender can match the
// two. The sentence is cut to maximumErrorCharacters.
void ActionRouter::refuse(const std::string& to, Uuid requestID, const std::string& sentence) {
    if (!delivering())
        return;
    PluginBusMessage failure(PluginBusMessage::Operation::failure, requestID);
    failure.error = text::prefixCharacters(sentence, maximumErrorCharacters);
    send(to, failure);
}

// --- files -----------------------------------------------------------------------

void ActionRouter::load() {
    if (!directory_)
        return;
    const auto grantsFile = *directory_ / grantsFileName;
    const auto historyFile = *directory_ / historyFileName;

    // A missing grants file is an ordinary empty start. Any other trouble, be it a failed read,
    // undecodable text, too many grants or a repeated id, refuses the file as a whole.
    auto grantsRead = files::readBounded(grantsFile, maximumGrantsFileBytes);
    if (grantsRead.status != files::ReadResult::Status::missing) {
        std::optional<std::string> failure;
        if (grantsRead.status != files::ReadResult::Status::loaded)
            failure = grantsRead.reason;
        std::vector<ActionGrant> loaded;
        if (grantsRead.status == files::ReadResult::Status::loaded) {
            try {
                loaded = json::decodeDocument<std::vector<ActionGrant>>(grantsRead.bytes);
                if (loaded.size() > maximumGrants) {
                    failure = "more than " + std::to_string(maximumGrants) + " grants";
                } else {
                    // grantIndex_ maps an id to one position in grants_, so ids must be unique.
                    // Three grants of which two share an id give a set of two, and 2 < 3 refuses
                    // the file.
                    std::unordered_set<std::string> ids;
                    for (const auto& g : loaded)
                        ids.insert(g.id());
                    if (ids.size() < loaded.size())
                        failure = "two grants with the same id";
                }
            } catch (const json::DecodeError& e) {
                failure = e.what();
            }
        }
        // grants_ is still empty here because the decoded list is moved in only after all checks
        // have passed. No part of a refused file takes effect.
        if (failure) {
            setPersistenceError(grantsNeedRecovery);
            logLine(std::string(grantsFileName) + " could not be loaded (" + *failure +
                    "); it is kept as it is and access stays denied.");
            // The history is not read in this state; keep whatever is there for later.
            historyNeedsSettingAside_ = true;
            return;
        }
        grants_ = std::move(loaded);
        // The look-ups hold positions in grants_, so they are built after the list has reached its
        // final place.
        rebuildGrantIndex();
    }

    // A damaged history is treated more mildly than damaged grants: it sets no error here and is
    // only marked to be moved away before the next save.
    auto historyRead = files::readBounded(historyFile, maximumHistoryFileBytes);
    if (historyRead.status == files::ReadResult::Status::missing)
        return;
    if (historyRead.status == files::ReadResult::Status::loaded) {
        try {
            auto rows = json::decodeDocument<std::vector<ActionRunSummary>>(historyRead.bytes);
            // Surplus rows go from the front, so the last maximumHistory rows stay. A file with
            // three rows too many loses its first three.
            if (rows.size() > maximumHistory)
                rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(maximumHistory));
            // No run survives a restart.
            for (auto& row : rows)
                if (!terminal(row.phase))
                    row.phase = PluginRunPhase::interrupted;
            history_ = std::move(rows);
            // An empty string means that the row's bytes are not made yet. All rows start that
            // way, so those just changed to interrupted are encoded with their new phase at the
            // next save.
            historyEncoded_.assign(history_.size(), std::string());
            return;
        } catch (const json::DecodeError&) {
        }
    }
    // Reached when the file exists but could not be read or decoded. saveHistory moves it aside
    // first, so its content is not overwritten.
    historyNeedsSettingAside_ = true;
}

// Rebuilds both look-ups from grants_. They store positions and not grants, so this has to follow
// every change to the list, or a look-up would land on the wrong grant or past the end.
void ActionRouter::rebuildGrantIndex() {
    grantIndex_.clear();
    grantsByCaller_.clear();
    grantIndex_.reserve(grants_.size());
    for (std::size_t i = 0; i < grants_.size(); ++i) {
        grantIndex_.emplace(grants_[i].id(), i);
        grantsByCaller_[grants_[i].caller].push_back(i);
    }
    // Tells a sendCatalog that is in the middle of its walk that the flags it worked out earlier
    // may no longer hold.
    ++accessVersion_;
}

void ActionRouter::saveHistory() {
    if (!directory_)
        return;
    if (historyNeedsSettingAside_) {
        // If the old file cannot be moved, nothing is written and the flag stays set. The old
        // content remains in place and the next save tries again.
        if (auto failure = routerfiles::setAside(*directory_, historyFileName)) {
            logLine(std::string(historyFileName) + " could not be kept aside (" + *failure + ").");
            setPersistenceError(historyNotSaved);
            return;
        }
        historyNeedsSettingAside_ = false;
    }
    // A list is written as its elements between brackets, separated by commas, so
    // joining each summary's kept bytes gives the bytes of encoding the whole list.
    historyEncoded_.resize(history_.size());
    std::string bytes = "[";
    try {
        for (std::size_t i = 0; i < history_.size(); ++i) {
            // Only rows without kept bytes are encoded, which keeps frequent saves cheap. Code
            // that changes a summary must empty its string here as well, or the old bytes are
            // written again.
            if (historyEncoded_[i].empty())
                historyEncoded_[i] = json::write(json::encode(history_[i]));
            if (i != 0)
                bytes += ',';
            bytes += historyEncoded_[i];
        }
    } catch (const json::EncodeError&) {
        // The bytes are complete before the file is touched, so a row that cannot be encoded
        // leaves the previous file as it was.
        setPersistenceError(historyNotSaved);
        return;
    }
    // Two rows with the bytes A and B give [A,B], and an empty history gives [].
    bytes += ']';
    // Rewritten on every run update, on the caller's thread: replaced, not synced.
    if (auto failure =
            files::writeAtomically(*directory_ / historyFileName, bytes, 0600, files::Durability::replaced)) {
        logLine(std::string(historyFileName) + " could not be saved (" + failure->describe() + ").");
        setPersistenceError(historyNotSaved);
    }
}

// --- reading -----------------------------------------------------------------------

std::optional<ActionRouter::Peer> ActionRouter::peer(const std::string& id) const {
    auto it = peers_.find(id);
    if (it == peers_.end())
        return std::nullopt;
    // Returned as a copy, so the result stays usable after the participant disconnects.
    return it->second.peer;
}

std::set<std::string> ActionRouter::subscriptionNames(const std::string& id) const {
    std::set<std::string> out;
    auto it = subscriptions_.find(id);
    if (it != subscriptions_.end())
        for (const auto& address : it->second)
            out.insert(address.key());
    return out;
}

std::optional<ActionRouter::RetainedState>
ActionRouter::retainedState(const PluginActionAddress& address) const {
    auto it = retained_.find(address);
    if (it == retained_.end())
        return std::nullopt;
    // The entry is returned as stored, without a look at the clock. Whether it still counts
    // depends on its expires field.
    return it->second;
}

// --- connections ---------------------------------------------------------------------

void ActionRouter::connect(const std::string& id, const std::string& fingerprint, const Uuid& session) {
    // An earlier connection under the same id is ended in full first, with its runs interrupted
    // and its subscriptions and retained states removed, so nothing of the old session carries
    // over into the new one.
    disconnect(id);
    // The registration starts empty, so the participant offers nothing until it registers. The
    // envelope tail depends only on the id and the session and is therefore made once per
    // connection.
    peers_[id] = PeerState{Peer{fingerprint, session, PluginRegistration()}, {}, {},
                           envelope::tailFor(id, session)};
    requestIDs_[id] = {};
    traffic_.erase(id);
    catalogChanged();
    announceChange();
}

void ActionRouter::disconnect(const std::string& id) {
    auto found = peers_.find(id);
    if (found == peers_.end())
        return;
    // Copied because interruptRuns can call out to participants, and peers_ may change meanwhile.
    // Comparing sessions afterwards tells this connection from a newer one under the same id.
    const Uuid session = found->second.peer.session;

    // Covers both sides: runs this participant started and runs it was to carry out for others.
    interruptRuns([&](const ActionRun& run) { return run.caller == id || run.address.plugin == id; },
                  "Connection ended. Outcome may be unknown; nothing was retried.", id);

    // A participant that answered one of those messages by leaving or reconnecting
    // has already been dealt with in full.
    found = peers_.find(id);
    if (found == peers_.end() || found->second.peer.session != session)
        return;

    peers_.erase(found);
    subscriptions_.erase(id);
    requestIDs_.erase(id);
    traffic_.erase(id);
    // The channels go away with their provider, so their retained states and everybody's
    // subscriptions to them go too. Grants are not touched: a participant that comes back with the
    // same fingerprint and unchanged definitions has its access again.
    std::erase_if(retained_, [&](const auto& item) { return item.first.plugin == id; });
    for (auto& [holder, addresses] : subscriptions_)
        std::erase_if(addresses, [&](const PluginActionAddress& a) { return a.plugin == id; });
    // Comes before the broadcast because catalog() hands out its cached copy while there is one,
    // and that copy still lists the participant just removed.
    catalogChanged();
    broadcastCatalogs();
    announceChange();
}

// --- the frame -----------------------------------------------------------------------

void ActionRouter::receive(const PluginBusMessage& message, const std::string& from, const RouterTime& now) {
    // A sender that is not connected is dropped without an answer.
    if (!peers_.contains(from))
        return;
    // Messages are counted per sender in windows of one second that begin with the first message.
    // If that one came at 10.0 s, a message at 10.9 s is added to the same count, while one at
    // 11.0 s opens a new window at zero. Refused messages are not counted and do not lengthen the
    // window.
    Window window{now.monotonic, 0};
    if (auto it = traffic_.find(from);
        it != traffic_.end() && now.monotonic - it->second.start < std::chrono::seconds(1))
        window = it->second;
    if (window.count >= maximumMessagesPerWindow) {
        refuse(from, message.requestID, "Action message rate exceeded.");
        return;
    }
    ++window.count;
    // Stored before the message is handled, since a handler can call out and lead to another
    // receive from the same sender, which has to see this count.
    traffic_[from] = window;

    // Message and sender are copied: a built-in sender may hand in texts it keeps in
    // a table that one of our callbacks makes it change.
    const PluginBusMessage own = message;
    const std::string sender = from;
    const RouterTime at = now;
    // Handlers return a sentence to refuse and nothing when they are done. Refusals become failure
    // messages here, so a handler does not send its own.
    if (auto refusal = dispatch(own, sender, at))
        refuse(sender, own.requestID, *refusal);
}

ActionRouter::Refusal ActionRouter::dispatch(const PluginBusMessage& message, const std::string& from,
                                             const RouterTime& now) {
    using Operation = PluginBusMessage::Operation;
    switch (message.operation) {
    case Operation::register_:
        return handleRegister(message, from);
    case Operation::discover:
        sendCatalog(from, message.requestID);
        return std::nullopt;
    case Operation::invoke:
        return handleInvoke(message, from, now);
    case Operation::cancel:
        return handleCallerCancel(message, from, now);
    case Operation::update:
        return handleUpdate(message, from, now);
    case Operation::subscribe:
    case Operation::unsubscribe:
        return handleSubscription(message, from, now);
    case Operation::publish:
        return handlePublish(message, from, now);
    // These operations travel from the router to participants. One that arrives from a participant
    // falls through to the refusal below.
    case Operation::catalog:
    case Operation::execute:
    case Operation::event:
    case Operation::failure:
        break;
    }
    return "This message is reserved for the core.";
}

// --- registration and catalogs ---------------------------------------------------------

ActionRouter::Refusal ActionRouter::handleRegister(const PluginBusMessage& message, const std::string& from) {
    if (!message.registration)
        return "Missing registration.";
    const PluginRegistration& registration = *message.registration;
    // Validation runs before any state is touched, so a refused registration leaves the standing
    // one, its runs and its subscriptions alone.
    if (auto problem = problemOf([&] { registration.validate(); }))
        return problem;

    // The look-up with at() relies on receive, which dispatches only for connected senders. Both
    // values are copies, because the interruption below can call out and change peers_.
    const Uuid session = peers_.at(from).peer.session;
    const PluginRegistration standing = peers_.at(from).peer.registration;
    // Sending an equal registration again interrupts no run and drops no retained state or
    // subscription. It only leads to a fresh catalog broadcast.
    if (standing != registration) {
        interruptRuns([&](const ActionRun& run) { return run.address.plugin == from; },
                      "Provider actions changed; request was not replayed.");
        // The provider may have left or reconnected while it was told; the new
        // registration belongs to the connection that sent it and to no other.
        auto it = peers_.find(from);
        if (it == peers_.end() || it->second.peer.session != session)
            return std::nullopt;
        // A registration it sent while it was told came later than this one and stands.
        if (it->second.peer.registration != standing)
            return std::nullopt;

        PeerState& state = it->second;
        state.peer.registration = registration;
        // The two definition lists run parallel to the registration's actions and channels:
        // element i belongs to actions[i] or channels[i], and catalog(), actionRow and channelRow
        // index them that way. They must change together with the registration.
        state.actionDefinitions.clear();
        state.channelDefinitions.clear();
        auto bytesOf = [](const PluginCatalogEntry& entry) -> std::optional<std::string> {
            try {
                return definitionData(entry);
            } catch (const json::EncodeError&) {
                // An entry that cannot be encoded still takes its place in the list, which keeps
                // the indexes aligned. Without bytes it matches no grant, so only its provider may
                // use it.
                return std::nullopt;
            }
        };
        for (const auto& action : registration.actions)
            state.actionDefinitions.push_back(bytesOf(PluginCatalogEntry({from, action.id}, action)));
        for (const auto& channel : registration.channels)
            state.channelDefinitions.push_back(
                bytesOf(PluginCatalogEntry({from, channel.id}, std::nullopt, channel)));
        catalogChanged();

        // All of the provider's retained states go, also those of channels that kept their name,
        // because the stored values were checked against the former schema.
        std::erase_if(retained_, [&](const auto& item) { return item.first.plugin == from; });
        // Needs the new definitions in place. A grant is tied to the definition's bytes, so
        // subscribers of a channel whose definition changed are removed here, while those of an
        // unchanged channel stay.
        pruneSubscriptions();
    }
    broadcastCatalogs();
    announceChange();
    return std::nullopt;
}

void ActionRouter::pruneSubscriptions() {
    for (auto& [holder, addresses] : subscriptions_)
        std::erase_if(addresses, [&, &holder = holder](const PluginActionAddress& address) {
            // The row is looked up afresh for each address, so a subscription falls both when its
            // channel is gone and when the holder's access no longer matches.
            auto row = channelRow(address);
            return !row || !allowedRow(holder, *row);
        });
}

namespace {

// The suffix keeps an action and a channel of the same name apart: plugin "a" with name "b" gives
// "a/b:action" and "a/b:channel".
std::string placeOf(const PluginActionAddress& address, bool channel) {
    return address.plugin + "/" + address.name + (channel ? ":channel" : ":action");
}

} // namespace

// Built on first use and kept until the catalog changes. The shared pointer lets a caller go on
// walking an older catalog while a new one takes its place.
std::shared_ptr<const ActionRouter::Catalog> ActionRouter::catalog() const {
    if (catalog_)
        return catalog_;
    auto catalog = std::make_shared<Catalog>();
    auto& rows = catalog->rows;
    for (const auto& [id, state] : peers_) {
        const auto& registration = state.peer.registration;
        for (std::size_t i = 0; i < registration.actions.size(); ++i)
            rows.push_back({PluginCatalogEntry({id, registration.actions[i].id}, registration.actions[i]),
                            state.actionDefinitions[i]});
        for (std::size_t i = 0; i < registration.channels.size(); ++i)
            rows.push_back({PluginCatalogEntry({id, registration.channels[i].id}, std::nullopt,
                                               registration.channels[i]),
                            state.channelDefinitions[i]});
    }
    catalog->places.reserve(rows.size());
    // emplace keeps the first row for a repeated place, which agrees with actionRow and
    // channelRow, where the first match wins.
    for (std::size_t i = 0; i < rows.size(); ++i)
        catalog->places.emplace(placeOf(rows[i].entry.address, rows[i].entry.channel.has_value()), i);
    catalog_ = std::move(catalog);
    return catalog_;
}

// Works from the caller's side: its own rows and the rows its grants name, instead of
// a grant look-up for every row of every participant's catalog.
std::vector<char> ActionRouter::allowedRows(const std::string& caller, const Catalog& catalog) const {
    // One flag per row, at the same index as in catalog.rows. With a persistence error or an
    // unknown caller all flags stay 0, even for the caller's own rows.
    std::vector<char> allowed(catalog.rows.size(), 0);
    if (persistenceError_ || !peers_.contains(caller))
        return allowed;
    for (std::size_t i = 0; i < catalog.rows.size(); ++i)
        if (catalog.rows[i].entry.address.plugin == caller)
            allowed[i] = 1;
    if (auto granted = grantsByCaller_.find(caller); granted != grantsByCaller_.end())
        for (std::size_t g : granted->second) {
            const ActionGrant& grant = grants_[g];
            // A grant whose target is not offered at present is skipped. One that is found still
            // passes through allowedRow, because the place says nothing about fingerprints or the
            // definition.
            auto place = catalog.places.find(placeOf(grant.address, grant.channel));
            if (place != catalog.places.end() && allowedRow(caller, catalog.rows[place->second]))
                allowed[place->second] = 1;
        }
    return allowed;
}

// The first catalog row at the address of the wanted kind. The catalog lists each
// participant's entries under its own id, so the provider's registration holds it.
std::optional<ActionRouter::CatalogRow> ActionRouter::actionRow(const PluginActionAddress& address) const {
    // Reads the provider's live registration, not the cached catalog, and returns a copy that
    // outlives later changes.
    auto it = peers_.find(address.plugin);
    if (it == peers_.end())
        return std::nullopt;
    const auto& actions = it->second.peer.registration.actions;
    for (std::size_t i = 0; i < actions.size(); ++i)
        if (actions[i].id == address.name)
            return CatalogRow{PluginCatalogEntry(address, actions[i]), it->second.actionDefinitions[i]};
    return std::nullopt;
}

// The channel counterpart of actionRow. The entry's channel member is set, and that is how access
// checks tell the two kinds apart.
std::optional<ActionRouter::CatalogRow> ActionRouter::channelRow(const PluginActionAddress& address) const {
    auto it = peers_.find(address.plugin);
    if (it == peers_.end())
        return std::nullopt;
    const auto& channels = it->second.peer.registration.channels;
    for (std::size_t i = 0; i < channels.size(); ++i)
        if (channels[i].id == address.name)
            return CatalogRow{PluginCatalogEntry(address, std::nullopt, channels[i]),
                              it->second.channelDefinitions[i]};
    return std::nullopt;
}

void ActionRouter::sendCatalog(const std::string& id, Uuid request) {
    using Operation = PluginBusMessage::Operation;
    // A catalog goes out as an opening message with an empty list, one message per allowed entry
    // and a closing message marked complete, all under one request id. A receiver with two allowed
    // entries gets four messages.
    send(id, PluginBusMessage(Operation::catalog, request, std::nullopt, std::nullopt,
                              std::vector<PluginCatalogEntry>{}));
    // Held for the whole walk: a delivery that changes the catalog makes a new one.
    const auto rows = catalog();
    // Read together with the flags, with no delivery in between, so an equal version later in the
    // walk means that the flags still hold.
    const std::uint64_t version = accessVersion_;
    const std::vector<char> allowed = allowedRows(id, *rows);
    // Every line of this catalog ends the same way; the entries' bytes are shared by
    // every receiver.
    Delivery::EntryLine pieces{request, std::nullopt};
    // The tail closes the entry list and the bus object and then adds the receiver's envelope
    // tail. If the receiver has left by now it stays unset, and the deliveries below yield no
    // line.
    if (auto it = peers_.find(id); it != peers_.end())
        pieces.tail = "],\"operation\":\"catalog\",\"requestID\":\"" + request.text() + "\"}" +
                      *it->second.envelopeTail;
    for (std::size_t i = 0; i < rows->rows.size(); ++i) {
        // Asked again for every row, since a delivery can remove the callback.
        if (!delivering())
            break;
        // A delivery that changed access makes the remaining rows be judged afresh.
        const bool may = accessVersion_ == version ? allowed[i] != 0 : allowedRow(id, rows->rows[i]);
        if (!may)
            continue;
        const CatalogRow& row = rows->rows[i];
        if (auto encoded = deliverEncoded_) {
            // The Delivery only points at the pieces, the entry and its bytes, so it is valid
            // during the callback and must not be kept. The catalog held above keeps the entry
            // alive until then.
            const Delivery delivery(pieces, row.entry, row.definition ? &*row.definition : nullptr);
            (*encoded)(id, delivery);
        } else {
            send(id, PluginBusMessage(Operation::catalog, request, std::nullopt, std::nullopt,
                                      std::vector<PluginCatalogEntry>{row.entry}));
        }
    }
    PluginBusMessage closing(Operation::catalog, request);
    closing.complete = true;
    send(id, closing);
}

void ActionRouter::broadcastCatalogs() {
    // The ids are copied first because a delivery can connect or disconnect participants, which
    // would upset a walk over peers_ itself.
    std::vector<std::string> ids;
    ids.reserve(peers_.size());
    for (const auto& [id, state] : peers_)
        ids.push_back(id);
    if (!delivering())
        return;
    for (const auto& id : ids)
        sendCatalog(id, Uuid::random());
}

} // namespace zand
