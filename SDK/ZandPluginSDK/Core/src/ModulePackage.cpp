/*
 * Turns the JSON text of a module package into a checked ModulePackage, writes one back to JSON,
 * and fills text templates from state and settings. decode() is the full way in: a size limit,
 * then the fromJson() functions from the package down to its parts, then validate(). fromJson()
 * alone applies none of the limits, so a package built that way still needs validate(). Both
 * decode() and validate() refuse with a ModuleProblem, and the first rule broken decides its
 * sentence.
 */
#include "zand/ModulePackage.h"

#include <algorithm>
#include <set>

#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

// Used in both directions: fromJson() looks a name up here and kindName() writes it back, so an
// entry changed here changes what is read and written alike.
constexpr std::array<std::pair<ModuleComponent::Kind, const char*>, 5> kKindNames{{
    {ModuleComponent::Kind::text, "text"},
    {ModuleComponent::Kind::heading, "heading"},
    {ModuleComponent::Kind::badge, "badge"},
    {ModuleComponent::Kind::progress, "progress"},
    {ModuleComponent::Kind::button, "button"},
}};

constexpr std::size_t kMaximumSettings = 12;
constexpr std::size_t kMaximumActions = 20;
constexpr std::size_t kMaximumCardComponents = 12;
constexpr std::size_t kMaximumPageComponents = 40;

// A label: at least one character and at most `limit`.
bool isLabel(std::string_view s, std::size_t limit) {
    return !s.empty() && text::hasAtMostCharacters(s, limit);
}

// Ids are compared as texts are compared on the platform the format comes from:
// canonically equivalent spellings are the same id.
template <class Range, class Id> bool idsDistinct(const Range& items, Id id) {
    // Holds the canonical forms seen so far; a failed insert means an earlier item already had an
    // equivalent id. An empty list counts as distinct.
    std::set<std::string> seen;
    for (const auto& item : items)
        if (!seen.insert(text::canonicalForm(id(item))).second)
            return false;
    return true;
}

// The ranges are spelled out so the answer does not depend on the locale, and bytes of multi-byte
// UTF-8 characters never count as letters.
bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isNameCharacter(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

[[noreturn]] void fail(const char* sentence) {
    throw ModuleProblem(sentence);
}

} // namespace

const char* kindName(ModuleComponent::Kind kind) {
    return json::enumName(kind, kKindNames);
}

// --- JSON forms --------------------------------------------------------------------

ModuleSetting ModuleSetting::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleSetting s;
    s.id = r.required<std::string>("id");
    s.label = r.required<std::string>("label");
    s.defaultValue = r.required<std::string>("defaultValue");
    return s;
}

json::Value ModuleSetting::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["label"] = label;
    o["defaultValue"] = defaultValue;
    return o;
}

ModuleAction ModuleAction::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleAction out;
    out.id = r.required<std::string>("id");
    out.label = r.required<std::string>("label");
    return out;
}

json::Value ModuleAction::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["label"] = label;
    return o;
}

ModuleFeed ModuleFeed::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleFeed out;
    out.id = r.required<std::string>("id");
    out.label = r.required<std::string>("label");
    return out;
}

json::Value ModuleFeed::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["label"] = label;
    return o;
}

ModuleComponent ModuleComponent::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModuleComponent c;
    c.id = r.required<std::string>("id");
    // The kind is stored as a name and needs the table to become an enum value, so it is looked up
    // by hand and its absence reported here instead of through required().
    const json::Value* kind = r.find("kind");
    if (kind == nullptr)
        json::throwMissingKey("kind");
    c.kind = json::withinKey("kind", [&] { return json::decodeEnum(*kind, kKindNames); });
    c.text = r.required<std::string>("text");
    c.valueKey = r.optional<std::string>("valueKey");
    c.action = r.optional<std::string>("action");
    return c;
}

json::Value ModuleComponent::toJson() const {
    json::Value o = json::object();
    o["id"] = id;
    o["kind"] = kindName(kind);
    o["text"] = text;
    json::setOptional(o, "valueKey", valueKey);
    json::setOptional(o, "action", action);
    return o;
}

ModulePackage ModulePackage::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    ModulePackage p;
    // The version numbers are read like any other field and judged later in validate(), so a
    // package for another version must still have every required key to get the version sentence.
    p.schemaVersion = r.required<std::int64_t>("schemaVersion");
    p.hostAPIVersion = r.required<std::int64_t>("hostAPIVersion");
    p.id = r.required<std::string>("id");
    p.name = r.required<std::string>("name");
    p.version = r.required<std::string>("version");
    p.author = r.required<std::string>("author");
    p.summary = r.required<std::string>("summary");
    p.permissions = r.required<std::vector<std::string>>("permissions");
    p.initialState = r.required<ModuleTextMap>("initialState");
    p.settings = r.required<std::vector<ModuleSetting>>("settings");
    p.actions = r.required<std::vector<ModuleAction>>("actions");
    p.card = r.required<std::vector<ModuleComponent>>("card");
    p.page = r.required<std::vector<ModuleComponent>>("page");
    // Only activity and feeds may be missing; validate() treats missing feeds like an empty list.
    p.activity = r.optional<std::string>("activity");
    p.feeds = r.optional<std::vector<ModuleFeed>>("feeds");
    p.script = r.required<std::string>("script");
    return p;
}

json::Value ModulePackage::toJson() const {
    json::Value o = json::object();
    o["schemaVersion"] = schemaVersion;
    o["hostAPIVersion"] = hostAPIVersion;
    o["id"] = id;
    o["name"] = name;
    o["version"] = version;
    o["author"] = author;
    o["summary"] = summary;
    o["permissions"] = json::encode(permissions);
    o["initialState"] = json::encode(initialState);
    o["settings"] = json::encode(settings);
    o["actions"] = json::encode(actions);
    o["card"] = json::encode(card);
    o["page"] = json::encode(page);
    json::setOptional(o, "activity", activity);
    json::setOptional(o, "feeds", feeds);
    o["script"] = script;
    return o;
}

// --- decoding and validation ---------------------------------------------------------

ModulePackage ModulePackage::decode(std::string_view data) {
    // Checked before parsing, so the parser never sees an oversized document. A package of exactly
    // maximumBytes bytes is still accepted.
    if (data.size() > maximumBytes)
        fail("Module exceeds the 256 KB package limit.");
    static const std::string prefix = "This is not a valid KyroZand module package: ";
    ModulePackage package;
    // Only the decoding sits inside the try. validate() runs after it, so its sentences reach the
    // caller without the prefix.
    try {
        package = json::decodeDocument<ModulePackage>(data);
    } catch (const json::DecodeError& e) {
        throw ModuleProblem(prefix + e.what());
    } catch (const nlohmann::json::exception&) {
        // The strict reader checks types before it converts; this only keeps an
        // oversight there from escaping as something other than the sentence.
        throw ModuleProblem(prefix + "The data couldn’t be read because it isn’t in the correct format.");
    }
    package.validate();
    return package;
}

void ModulePackage::validate() const {
    // Comes first so that a package for another API version is told so, rather than being faulted
    // by rules that belong to version 1.
    if (schemaVersion != 1 || hostAPIVersion != 1)
        fail("This module needs a different KyroZand module API. This preview supports version 1.");

    if (!identifiers::isNamespacedIdentifier(id))
        fail("Module ID must be a namespaced name such as zq.kyro.hello.");

    if (!identifiers::isThreePartVersion(version))
        fail("Use a three-part module version, such as 1.0.0.");

    // Name and author must not be empty, while an empty summary passes. These three are limited in
    // characters, the script in bytes.
    if (!isLabel(name, 80) || !isLabel(author, 100) || !text::hasAtMostCharacters(summary, 500) ||
        script.size() > maximumScriptBytes)
        fail("Module metadata or code exceeds its limit.");

    for (const auto& permission : permissions)
        if (permission != mqttReadPermission)
            fail("This module requests an unsupported permission.");

    {
        // A const lvalue of the same type as *feeds lets the conditional below bind a reference to
        // either one without copying the list. It is static, so it outlives every use.
        static const std::vector<ModuleFeed> none;
        const auto& feedList = feeds ? *feeds : none;
        // One feed with no permission fails because the two empty() results differ; no feed and no
        // permission passes because both are true.
        bool ok = feedList.size() <= 1;
        for (const auto& feed : feedList)
            ok = ok && validKey(feed.id) && isLabel(feed.label, 80);
        // Every permission is the feed permission by now, so "holds it" is "has any".
        ok = ok && permissions.empty() == feedList.empty();
        if (!ok)
            fail("Declare one feed with the local.mqtt.read permission, or no feeds and no network "
                 "permission.");
    }

    // The initial state has to meet the same limits as any state passed to validateState(), and
    // fails with the same sentence.
    validateState(initialState);

    // The counts are limited before the loops below, which bounds the work of the duplicate checks
    // and of the search through the actions for each button.
    if (settings.size() > kMaximumSettings || actions.size() > kMaximumActions ||
        card.size() > kMaximumCardComponents || page.size() > kMaximumPageComponents)
        fail("Too many settings, actions or view components.");

    // Runs before the key form is checked, so ids can still be arbitrary text here; two equal
    // malformed ids are reported as duplicates, not as an invalid setting.
    if (!idsDistinct(settings, [](const ModuleSetting& s) -> const std::string& { return s.id; }) ||
        !idsDistinct(actions, [](const ModuleAction& a) -> const std::string& { return a.id; }))
        fail("Setting and action IDs must be unique.");

    for (const auto& s : settings)
        if (!validKey(s.id) || !isLabel(s.label, 80) || !text::hasAtMostCharacters(s.defaultValue, 200))
            fail("Invalid module setting.");

    for (const auto& a : actions)
        if (!validKey(a.id) || !isLabel(a.label, 80))
            fail("Invalid module action.");

    // Each view gets its own duplicate check, so the card and the page may both use the same
    // component id.
    for (const auto* view : {&card, &page}) {
        if (!idsDistinct(*view, [](const ModuleComponent& c) -> const std::string& { return c.id; }))
            fail("View component IDs must be unique within each view.");
        for (const auto& c : *view) {
            if (!validKey(c.id) || !text::hasAtMostCharacters(c.text, 500))
                fail("Invalid view component.");
            switch (c.kind) {
            case ModuleComponent::Kind::progress:
                // Only the form of the key is checked. It need not appear in initialState.
                if (!c.valueKey || !validKey(*c.valueKey))
                    fail("Progress requires a state key.");
                break;
            case ModuleComponent::Kind::button: {
                // A button without an action counts as undeclared. The comparison uses canonical
                // equality, the same notion of sameness that idsDistinct() applies to the action
                // ids.
                const bool declared =
                    c.action && std::any_of(actions.begin(), actions.end(), [&](const ModuleAction& a) {
                        return text::canonicallyEqual(a.id, *c.action);
                    });
                if (!declared)
                    fail("A button refers to an undeclared action.");
                break;
            }
            // These kinds have no rule of their own. Listing them instead of using a default lets
            // a compiler warn when a new kind is added without a case here.
            case ModuleComponent::Kind::text:
            case ModuleComponent::Kind::heading:
            case ModuleComponent::Kind::badge:
                break;
            }
        }
    }

    if (activity && !text::hasAtMostCharacters(*activity, 100))
        fail("Compact activity text is too long.");
}

void ModulePackage::validateState(const ModuleTextMap& state) {
    static const char* sentence = "Module returned invalid or oversized state.";
    // The cheap checks go first, so the state is encoded only once its entry count, keys and value
    // sizes are within limits. Small entries can still fail together on the encoded total.
    if (state.size() > maximumStateEntries)
        fail(sentence);
    for (const auto& [key, value] : state)
        if (!validKey(key) || value.size() > maximumStateValueBytes)
            fail(sentence);
    // Measured on the encoded form, as every reader of the limit measures it.
    if (json::encodeDocument(state).size() > maximumStateJsonBytes)
        fail(sentence);
}

std::string ModulePackage::text(std::string_view templ, const ModuleTextMap& state,
                                const ModuleTextMap& configuration) {
    // Placeholders are "{" [A-Za-z][A-Za-z0-9_]* "}". Scanning once from the left and
    // appending replacements gives what replacing every match from the last to the
    // first gives: replacement text is never looked at again.
    std::string out;
    out.reserve(templ.size());
    // Everything before i is already in the output. For "{a{b}" with b = "7", the first brace
    // fails at the second one, so "{" is copied and i becomes 1; the next round copies "a" and
    // then "7", giving "{a7".
    std::size_t i = 0;
    while (i < templ.size()) {
        const std::size_t open = templ.find('{', i);
        if (open == std::string_view::npos)
            break;
        std::size_t end = open + 1;
        if (end < templ.size() && isAsciiLetter(templ[end])) {
            ++end;
            while (end < templ.size() && isNameCharacter(templ[end]))
                ++end;
            if (end < templ.size() && templ[end] == '}') {
                out.append(templ.substr(i, open - i));
                const std::string name(templ.substr(open + 1, end - open - 1));
                // State wins over configuration when both hold the name. A name found in neither
                // becomes an em dash, so the gap stays visible in the text; a value that is
                // present but empty adds nothing.
                if (auto it = state.find(name); it != state.end())
                    out += it->second;
                else if (auto jt = configuration.find(name); jt != configuration.end())
                    out += jt->second;
                else
                    out += "\u2014";
                i = end + 1;
                continue;
            }
        }
        // Not a placeholder here; a match may still begin at the next brace.
        out.append(templ.substr(i, open + 1 - i));
        // Moves past this one brace only, not past the name characters scanned, and always
        // forward, so the loop ends.
        i = open + 1;
    }
    // Copies the tail after the last brace handled, or the whole template if it has none. When a
    // placeholder ends the template, i equals its size and the tail is empty.
    out.append(templ.substr(std::min(i, templ.size())));
    // A character takes at least one byte, so a byte size within the limit proves the character
    // count is too, and the text needs cutting only beyond that.
    if (out.size() <= maximumFilledTextCharacters)
        return out;
    return text::prefixCharacters(out, maximumFilledTextCharacters);
}

ModuleTextMap ModulePackage::defaultSettings() const {
    ModuleTextMap out;
    // emplace() keeps the first value if an id repeats; validate() refuses such packages, so this
    // matters only for one that was not validated.
    for (const auto& s : settings)
        out.emplace(s.id, s.defaultValue);
    return out;
}

// The one rule for setting, action, feed, component and state keys, so a change here affects which
// packages and states are accepted.
bool ModulePackage::validKey(std::string_view key) {
    return identifiers::isKey(key);
}

} // namespace zand
