/*
 * Checks, compares, searches and converts to and from JSON the snapshot a plugin supplies for
 * display, along with the records nested in it. Decoding and checking are separate steps: the
 * fromJson functions hand the keys they read to constructors, and PluginSnapshot::validate() is
 * called on the finished object. validate() runs the helpers in a fixed order and throws at the
 * first broken rule, so that order decides which problem is reported. One traversal,
 * forEachDisplayAction, sets the order of actions for checking, listing and lookup alike.
 */
#include "zand/PluginSnapshot.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>

#include "RecordEquality.h"
#include "zand/DetailedProblem.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using text::hasAtMostCharacters;

// For rules whose sentence says enough. The overloads differ by argument count: this one throws a
// plain ModuleProblem, the two below a DetailedProblem with extra text. Because of [[noreturn]],
// code after a failed check can rely on the rule being met.
[[noreturn]] void fail(const char* sentence) {
    throw ModuleProblem(sentence);
}

// Adds one detail without a key path, for a problem that names its subject by id rather than by
// place.
[[noreturn]] void fail(const char* sentence, std::string detail) {
    throw DetailedProblem(sentence, std::move(detail));
}

// Takes the broken rule and the key path of the field that breaks it, such as "at most 80
// characters" with "metrics.2.label".
[[noreturn]] void fail(const char* sentence, std::string rule, std::string field) {
    throw DetailedProblem(sentence, std::move(rule), std::move(field));
}

std::string characters(std::size_t limit) {
    return "at most " + std::to_string(limit) + " characters";
}

// indexed("metrics", 2, "label") gives "metrics.2.label"; positions count from 0.
std::string indexed(const char* list, std::size_t i, const char* key) {
    return std::string(list) + "." + std::to_string(i) + "." + key;
}

// Wording for messages; the test itself is identifiers::isKey, so a change to one calls for a
// change to the other. One letter plus up to 63 more characters makes 64 at most.
constexpr const char* keyRule = "must match ^[A-Za-z][A-Za-z0-9_]{0,63}$";

// A plugin's text in a detail: short (the log line that carries it removes controls).
std::string shownID(std::string_view text) {
    // 64 is also the longest id that keyRule allows, so a well-formed id is shown whole and an
    // overlong one is cut.
    return "\"" + text::prefixCharacters(text, 64) + "\"";
}

// An absent text passes, and so does a present but empty one.
bool optionalWithin(const std::optional<std::string>& s, std::size_t characters) {
    return !s || hasAtMostCharacters(*s, characters);
}

// Calls `f` on every display action in its order, without copying any, with the key
// path that names it in the snapshot ("panels.2.cards.0.actions.1").
template <class F> void forEachDisplayAction(const PluginSnapshot& s, F&& f) {
    // Top-level actions come first, so they take precedence in a first-match search and are the
    // reference when a panel repeats their id. The path is handed over as a callable, so no string
    // is built unless the visitor asks for it.
    for (std::size_t i = 0; i < s.actions.size(); ++i)
        f(s.actions[i], [i] { return "actions." + std::to_string(i); });
    if (!s.panels)
        return;
    for (std::size_t p = 0; p < s.panels->size(); ++p) {
        const auto& panel = (*s.panels)[p];
        // The path callables below hold this helper by reference, so a visitor must call path()
        // during its own call and not keep it for later.
        const auto at = [p](const std::string& rest) { return "panels." + std::to_string(p) + "." + rest; };
        if (panel.cards)
            for (std::size_t c = 0; c < panel.cards->size(); ++c) {
                const auto& actions = (*panel.cards)[c].actions;
                for (std::size_t a = 0; a < actions.size(); ++a)
                    f(actions[a], [&at, c, a] {
                        return at("cards." + std::to_string(c) + ".actions." + std::to_string(a));
                    });
            }
        if (!panel.collection)
            continue;
        const auto& collection = *panel.collection;
        for (std::size_t a = 0; a < collection.actions.size(); ++a)
            f(collection.actions[a], [&at, a] { return at("collection.actions." + std::to_string(a)); });
        // An item may have no action and is then skipped, whereas a day's action below is visited
        // without such a test.
        for (std::size_t i = 0; i < collection.items.size(); ++i)
            if (collection.items[i].action)
                f(*collection.items[i].action,
                  [&at, i] { return at("collection.items." + std::to_string(i) + ".action"); });
        if (collection.days)
            for (std::size_t d = 0; d < collection.days->size(); ++d)
                f((*collection.days)[d].action,
                  [&at, d] { return at("collection.days." + std::to_string(d) + ".action"); });
    }
}

// What is wrong with an action, for the log: the rule and the key it breaks; nothing
// when all is well.
struct ActionProblem {
    // Owns its text, because the rule may quote the id.
    std::string rule;
    // Points to a string literal, so it stays valid however long the problem is kept.
    const char* key;
};
// Tests id, label, symbol and confirmation in that order and reports the first that fails. The
// label needs at least one character; symbol and confirmation may be absent or empty.
std::optional<ActionProblem> actionProblem(const PluginAction& a) {
    if (!identifiers::isKey(a.id))
        return ActionProblem{shownID(a.id) + " " + keyRule, "id"};
    if (a.label.empty() || !hasAtMostCharacters(a.label, 80))
        return ActionProblem{"1 to 80 characters", "label"};
    if (!optionalWithin(a.symbol, 80))
        return ActionProblem{characters(80), "symbol"};
    if (!optionalWithin(a.confirmation, 400))
        return ActionProblem{characters(400), "confirmation"};
    return std::nullopt;
}

void validateVolumeEndpoints(const std::vector<PluginVolumeEndpoint>& endpoints) {
    if (endpoints.size() > PluginSnapshot::maximumVolumeEndpoints)
        fail("Invalid volume endpoint list.");
    // Ids are compared over the whole list before any endpoint is checked on its own, so a
    // repeated id is reported ahead of a fault inside an endpoint.
    detail::DistinctTexts ids;
    for (const auto& e : endpoints)
        if (!ids.insert(e.id))
            fail("Invalid volume endpoint list.");
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        try {
            endpoints[i].validate();
        } catch (const DetailedProblem& problem) {
            // The prefix adds the position in the list, for instance volumeEndpoints.1 for the
            // second endpoint. An exception that is not a DetailedProblem passes through
            // unchanged.
            throw problem.within("volumeEndpoints." + std::to_string(i));
        }
    }
}

// One id may appear in several places, such as the top-level list and a card, provided the actions
// are equal. That is what lets enabledDisplayAction find an action by id alone.
void validateDisplayActions(const PluginSnapshot& s) {
    constexpr const char* sentence = "Invalid or conflicting card action.";
    // The key is the canonical form, so two canonically equal spellings count as one id. The
    // pointers refer into the snapshot itself, which works because the traversal passes references
    // and the snapshot is not changed meanwhile.
    std::unordered_map<std::string, const PluginAction*> first;
    forEachDisplayAction(s, [&](const PluginAction& a, const auto& path) {
        if (auto problem = actionProblem(a))
            fail(sentence, std::move(problem->rule), path() + "." + problem->key);
        // emplace leaves an existing entry alone, so with three uses of one id the second and the
        // third are both compared with the first.
        auto [it, inserted] = first.emplace(text::canonicalForm(a.id), &a);
        if (!inserted && !(*it->second == a))
            fail(sentence,
                 "two actions with the id " + shownID(a.id) +
                     " differ; actions that share an id must be equal",
                 path());
    });
}

// Id and title need content; subtitle, value and detail may be empty. The result does not say
// which rule failed, so the caller words the message. Labels of the card's actions are not tested
// here, because validate() has already run validateDisplayActions.
bool cardIsWellFormed(const PluginControlCard& card) {
    if (!identifiers::isKey(card.id) || card.title.empty() || !hasAtMostCharacters(card.title, 80) ||
        !hasAtMostCharacters(card.subtitle, 100) || !hasAtMostCharacters(card.value, 100) ||
        !hasAtMostCharacters(card.detail, 300) || !optionalWithin(card.symbol, 80) ||
        card.actions.size() > PluginControlCard::maximumActions)
        return false;
    // Within one card an id may not repeat even if the actions are equal, which is stricter than
    // validateDisplayActions.
    detail::DistinctTexts ids;
    for (const auto& a : card.actions)
        if (!ids.insert(a.id))
            return false;
    return true;
}

// Works for any element type with an id member and stops at the first repeat. An empty list counts
// as distinct, so callers that need an element must test for that themselves.
template <class T> bool distinctIDs(const std::vector<T>& list) {
    detail::DistinctTexts ids;
    for (const auto& e : list)
        if (!ids.insert(e.id))
            return false;
    return true;
}

// Keeps a panel to one kind of content. Each block refuses the kinds tested after it, so a
// conflicting pair is caught by whichever kind comes first; diagrams together with media are left
// to validatePanels. The tests look at presence, so even an empty cards list beside a collection
// is refused.
void validatePanelContent(const PluginPanel& p) {
    if (p.customView) {
        if (p.cards || p.forms || p.diagrams || p.collection || p.usesMedia)
            fail("Conflicting custom view panel.");
        p.customView->validate();
    }
    if (p.collection) {
        // customView needs no mention here, since the block above has already thrown if both are
        // present.
        if (p.cards || p.forms || p.diagrams || p.usesMedia)
            fail("Conflicting collection panel.");
        p.collection->validate();
    }
    if (p.forms) {
        const auto& forms = *p.forms;
        // A panel has 1 to 4 forms. An empty list is refused here, unlike an empty cards list,
        // which passes below.
        if (forms.empty() || forms.size() > 4 || p.cards || p.diagrams || p.usesMedia || !distinctIDs(forms))
            fail("Invalid form panel.");
        for (const auto& form : forms)
            form.validate();
    }
    if (p.cards) {
        const auto& cards = *p.cards;
        // 96 is the limit for one panel; the sum over all panels is compared with
        // maximumControlCards earlier, in validate().
        if (cards.size() > 96 || p.diagrams || p.usesMedia || !distinctIDs(cards))
            fail("Invalid control card panel.");
        for (const auto& card : cards)
            if (!cardIsWellFormed(card))
                fail("Invalid control card.",
                     "card " + shownID(card.id) + ": id " + keyRule +
                         ", title 1 to 80 characters, at most 3 actions with distinct ids");
    }
}

// Measures the icon, the top-level section images and the panel section images against one running
// total, so images that fit singly can still fail together. Sizes are those of the stored bytes;
// the image content is not looked at.
void validateArtwork(const PluginSnapshot& s) {
    std::size_t total = 0;
    const auto add = [&](const std::optional<Bytes>& image, const auto& path) {
        if (!image)
            return;
        constexpr const char* sentence = "Plugin artwork exceeded its limit.";
        const auto size = image->data.size();
        // Counted before the checks, so the total quoted in the second message includes the
        // current image.
        total += size;
        // An image that is present but has no bytes is refused; leaving the optional unset is how
        // to have no image.
        if (size == 0 || size > PluginSnapshot::maximumImageBytes)
            fail(sentence,
                 "an image of 1 to " + text::groupedThousands(PluginSnapshot::maximumImageBytes) + " bytes, this one " +
                     text::groupedThousands(size),
                 path());
        if (total > PluginSnapshot::maximumArtworkBytes)
            fail(sentence,
                 "at most " + text::groupedThousands(PluginSnapshot::maximumArtworkBytes) +
                     " bytes of images in all, with this one " + text::groupedThousands(total),
                 path());
    };
    add(s.iconPNG, [] { return std::string("iconPNG"); });
    if (s.sections)
        for (std::size_t i = 0; i < s.sections->size(); ++i)
            add((*s.sections)[i].imagePNG, [i] { return "sections." + std::to_string(i) + ".imagePNG"; });
    if (s.panels)
        for (std::size_t p = 0; p < s.panels->size(); ++p) {
            const auto& sections = (*s.panels)[p].sections;
            for (std::size_t i = 0; i < sections.size(); ++i)
                add(sections[i].imagePNG, [p, i] {
                    return "panels." + std::to_string(p) + ".sections." + std::to_string(i) + ".imagePNG";
                });
        }
}

// Both texts may be empty. The section's image is not covered here, as validateArtwork measures
// it.
bool sectionIsWellFormed(const PluginSection& section) {
    return hasAtMostCharacters(section.title, 80) && hasAtMostCharacters(section.detail, 1200);
}

// Called when the list is present. A snapshot without panels must leave the optional unset,
// because an empty list fails.
void validatePanels(const std::vector<PluginPanel>& panels) {
    constexpr const char* sentence = "Invalid dashboard panels.";
    if (panels.empty())
        fail(sentence, "at least 1 panel", "panels");
    // Diagrams of all panels are checked before the panel count and the ids, so a bad diagram in
    // the last panel is reported ahead of a bad id in the first.
    for (const auto& panel : panels) {
        if (!panel.diagrams)
            continue;
        const auto& diagrams = *panel.diagrams;
        // Allows 1 to 10 pages with distinct ids. Diagrams together with media are refused here,
        // the one pair that validatePanelContent lets through.
        if (diagrams.empty() || diagrams.size() > 10 || panel.usesMedia || !distinctIDs(diagrams))
            fail("Invalid module diagram pages.");
        for (const auto& diagram : diagrams)
            diagram.validate();
    }
    if (panels.size() > PluginSnapshot::maximumPanels)
        fail(sentence, "at most 6 panels, this snapshot has " + std::to_string(panels.size()), "panels");
    detail::DistinctTexts ids;
    for (std::size_t i = 0; i < panels.size(); ++i) {
        const auto& p = panels[i];
        const std::string at = "panels." + std::to_string(i);
        if (!identifiers::isKey(p.id))
            fail(sentence, shownID(p.id) + " " + keyRule, at + ".id");
        if (!ids.insert(p.id))
            fail(sentence, "panel ids must be distinct; " + shownID(p.id) + " is repeated", at + ".id");
        if (p.title.empty() || !hasAtMostCharacters(p.title, 40))
            fail(sentence, "1 to 40 characters", at + ".title");
        // This limit is per panel; the snapshot's top-level sections have their own,
        // maximumSections.
        if (p.sections.size() > 12)
            fail(sentence, "at most 12 sections", at + ".sections");
        for (std::size_t j = 0; j < p.sections.size(); ++j)
            if (!sectionIsWellFormed(p.sections[j]))
                fail(sentence, "a title of at most 80 characters and a detail of at most 1200",
                     at + ".sections." + std::to_string(j));
    }
}

// The first broken rule names its field, for the log; the screen keeps the sentence.
void validateDashboardData(const PluginSnapshot& s) {
    constexpr const char* sentence = "Invalid dashboard data.";
    // Metrics, sections, media and badge may each be absent. Unlike panels, metrics and sections
    // may also be present and empty.
    if (s.metrics) {
        if (s.metrics->size() > PluginSnapshot::maximumMetrics)
            fail(sentence, "at most " + std::to_string(PluginSnapshot::maximumMetrics) + " metrics",
                 "metrics");
        for (std::size_t i = 0; i < s.metrics->size(); ++i) {
            const auto& m = (*s.metrics)[i];
            if (!hasAtMostCharacters(m.label, 80))
                fail(sentence, characters(80), indexed("metrics", i, "label"));
            if (!hasAtMostCharacters(m.value, 200))
                fail(sentence, characters(200), indexed("metrics", i, "value"));
            if (!optionalWithin(m.symbol, 80))
                fail(sentence, characters(80), indexed("metrics", i, "symbol"));
        }
    }
    if (s.sections) {
        if (s.sections->size() > PluginSnapshot::maximumSections)
            fail(sentence, "at most " + std::to_string(PluginSnapshot::maximumSections) + " sections",
                 "sections");
        for (std::size_t i = 0; i < s.sections->size(); ++i) {
            if (!hasAtMostCharacters((*s.sections)[i].title, 80))
                fail(sentence, characters(80), indexed("sections", i, "title"));
            if (!hasAtMostCharacters((*s.sections)[i].detail, 1200))
                fail(sentence, characters(1200), indexed("sections", i, "detail"));
        }
    }
    if (s.media && !hasAtMostCharacters(s.media->label, 120))
        fail(sentence, characters(120), "media.label");
    if (s.media && !hasAtMostCharacters(s.media->status, 300))
        fail(sentence, characters(300), "media.status");
    if (!optionalWithin(s.badge, 50))
        fail(sentence, characters(50), "badge");
}

// Title, status and activity may be empty, as they have an upper limit alone. List sizes are
// tested before the fields are walked.
void validateDisplayData(const PluginSnapshot& s) {
    constexpr const char* sentence = "Invalid plugin display data.";
    if (!hasAtMostCharacters(s.title, 300))
        fail(sentence, characters(300), "title");
    if (!hasAtMostCharacters(s.status, 500))
        fail(sentence, characters(500), "status");
    if (!hasAtMostCharacters(s.activity, 100))
        fail(sentence, characters(100), "activity");
    if (s.fields.size() > PluginSnapshot::maximumFields)
        fail(sentence, "at most " + std::to_string(PluginSnapshot::maximumFields) + " fields", "fields");
    if (s.actions.size() > PluginSnapshot::maximumActions)
        fail(sentence, "at most " + std::to_string(PluginSnapshot::maximumActions) + " actions", "actions");
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
        const auto& f = s.fields[i];
        if (!hasAtMostCharacters(f.label, 80))
            fail(sentence, characters(80), indexed("fields", i, "label"));
        // Counted in bytes, unlike the character limits around it: text made of 3-byte UTF-8
        // characters reaches the limit after 682 of them (2046 bytes).
        if (f.value.size() > 2048)
            fail(sentence, "at most 2048 bytes", indexed("fields", i, "value"));
        if (!optionalWithin(f.symbol, 80))
            fail(sentence, characters(80), indexed("fields", i, "symbol"));
    }
    // Two equal actions with one id pass validateDisplayActions but fail here. The check covers
    // the top-level list alone, so a card may still repeat one of its ids.
    if (!distinctIDs(s.actions))
        fail(sentence, "action ids must be distinct", "actions");
    // Both ends are allowed: 0 and 100 pass, 100.5 fails. NaN and the infinities are refused, and
    // an absent progress passes.
    if (s.progress && !(std::isfinite(*s.progress) && *s.progress >= 0 && *s.progress <= 100))
        fail(sentence, "a number from 0 to 100", "progress");
}

} // namespace

// --- small records ----------------------------------------------------------------

bool operator==(const PluginField& a, const PluginField& b) {
    return detail::sameText(a.label, b.label) && detail::sameText(a.value, b.value) &&
           detail::sameText(a.symbol, b.symbol);
}

PluginField PluginField::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    // Label and value are both strings, so swapping them would still compile; keep the order of
    // the constructor. C++ does not fix the order in which arguments are evaluated, so with two
    // bad keys either may be reported.
    return PluginField(r.required<std::string>("label"), r.required<std::string>("value"),
                       r.optional<std::string>("symbol"));
}

json::Value PluginField::toJson() const {
    json::Value out = json::object();
    out["label"] = label;
    out["value"] = value;
    // setOptional is the counterpart of r.optional in fromJson; the key must be spelled alike in
    // both for a value to survive the round trip.
    json::setOptional(out, "symbol", symbol);
    return out;
}

bool operator==(const PluginSection& a, const PluginSection& b) {
    return detail::sameText(a.title, b.title) && detail::sameText(a.detail, b.detail) &&
           a.imagePNG == b.imagePNG;
}

PluginSection PluginSection::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginSection(r.required<std::string>("title"), r.required<std::string>("detail"),
                         r.optional<Bytes>("imagePNG"));
}

json::Value PluginSection::toJson() const {
    json::Value out = json::object();
    out["title"] = title;
    out["detail"] = detail;
    json::setOptional(out, "imagePNG", imagePNG);
    return out;
}

// Actions are compared position by position, so the same actions in another order make two cards
// unequal.
bool operator==(const PluginControlCard& a, const PluginControlCard& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) &&
           detail::sameText(a.subtitle, b.subtitle) && detail::sameText(a.value, b.value) &&
           detail::sameText(a.detail, b.detail) && detail::sameText(a.symbol, b.symbol) &&
           a.highlighted == b.highlighted && a.actions == b.actions;
}

// The actions key is required, so a card without any must still carry an empty array.
PluginControlCard PluginControlCard::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginControlCard(r.required<std::string>("id"), r.required<std::string>("title"),
                             r.required<std::string>("subtitle"), r.required<std::string>("value"),
                             r.required<std::string>("detail"), r.optional<std::string>("symbol"),
                             r.required<bool>("highlighted"),
                             r.required<std::vector<PluginAction>>("actions"));
}

json::Value PluginControlCard::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["title"] = title;
    out["subtitle"] = subtitle;
    out["value"] = value;
    out["detail"] = detail;
    json::setOptional(out, "symbol", symbol);
    out["highlighted"] = highlighted;
    out["actions"] = json::encode(actions);
    return out;
}

bool operator==(const PluginMedia& a, const PluginMedia& b) {
    return detail::sameText(a.label, b.label) && detail::sameText(a.status, b.status);
}

PluginMedia PluginMedia::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginMedia(r.required<std::string>("label"), r.required<std::string>("status"));
}

json::Value PluginMedia::toJson() const {
    json::Value out = json::object();
    out["label"] = label;
    out["status"] = status;
    return out;
}

PluginFrame PluginFrame::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginFrame(r.required<Bytes>("jpeg"));
}

json::Value PluginFrame::toJson() const {
    json::Value out = json::object();
    out["jpeg"] = json::encode(jpeg);
    return out;
}

// --- panel ------------------------------------------------------------------------

bool operator==(const PluginPanel& a, const PluginPanel& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) && a.usesMedia == b.usesMedia &&
           a.sections == b.sections && a.diagrams == b.diagrams && a.cards == b.cards && a.forms == b.forms &&
           a.collection == b.collection && a.customView == b.customView;
}

// The optional kinds of content are read independently of each other; refusing a conflicting
// mixture is the task of validatePanelContent.
PluginPanel PluginPanel::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginPanel(
        r.required<std::string>("id"), r.required<std::string>("title"), r.required<bool>("usesMedia"),
        r.required<std::vector<PluginSection>>("sections"),
        r.optional<std::vector<PluginDiagram>>("diagrams"),
        r.optional<std::vector<PluginControlCard>>("cards"), r.optional<std::vector<PluginForm>>("forms"),
        r.optional<PluginCollection>("collection"), r.optional<PluginCustomView>("customView"));
}

json::Value PluginPanel::toJson() const {
    json::Value out = json::object();
    out["id"] = id;
    out["title"] = title;
    out["usesMedia"] = usesMedia;
    out["sections"] = json::encode(sections);
    json::setOptional(out, "diagrams", diagrams);
    json::setOptional(out, "cards", cards);
    json::setOptional(out, "forms", forms);
    json::setOptional(out, "collection", collection);
    json::setOptional(out, "customView", customView);
    return out;
}

// --- snapshot ---------------------------------------------------------------------

void PluginSnapshot::validate() const {
    if (volumeEndpoints)
        validateVolumeEndpoints(*volumeEndpoints);
    validateDisplayActions(*this);

    // A panel without cards or collection adds 0. Two panels of 96 cards each keep to the limit
    // per panel but count as 192 here.
    std::size_t cardCount = 0, itemCount = 0;
    if (panels)
        for (const auto& p : *panels) {
            cardCount += p.cards ? p.cards->size() : 0;
            itemCount += p.collection ? p.collection->items.size() : 0;
        }
    if (cardCount > maximumControlCards)
        fail("Too many control cards.",
             "at most " + std::to_string(maximumControlCards) + " in all panels, these have " +
                 std::to_string(cardCount),
             "panels");
    if (itemCount > maximumCollectionItems)
        fail("Too many collection items.",
             "at most " + std::to_string(maximumCollectionItems) + " in all panels, these have " +
                 std::to_string(itemCount),
             "panels");
    if (panels)
        for (const auto& p : *panels)
            validatePanelContent(p);

    validateArtwork(*this);
    if (panels)
        validatePanels(*panels);
    validateDashboardData(*this);
    validateDisplayData(*this);
}

// Returns copies in traversal order without merging: an id used both at the top level and in a
// card appears twice.
std::vector<PluginAction> PluginSnapshot::displayActions() const {
    std::vector<PluginAction> out;
    forEachDisplayAction(*this, [&](const PluginAction& a, const auto&) { out.push_back(a); });
    return out;
}

// Disabled matches are passed over, so nullopt means either an unknown id or no enabled action
// with it. Canonical comparison agrees with the key used in validateDisplayActions; once
// validate() has passed, actions sharing an id are equal, so the first stands for them all. The
// result is a copy and does not depend on the snapshot's lifetime.
std::optional<PluginAction> PluginSnapshot::enabledDisplayAction(std::string_view id) const {
    std::optional<PluginAction> found;
    const std::string wanted(id);
    // The first match ends the search; the visitor has no early exit, so it only
    // records the first and skips the rest cheaply.
    forEachDisplayAction(*this, [&](const PluginAction& a, const auto&) {
        if (!found && a.enabled && text::canonicallyEqual(a.id, wanted))
            found = a;
    });
    return found;
}

// Progress compares as a double, so a snapshot whose progress is NaN is unequal even to itself;
// validate() refuses such a value.
bool operator==(const PluginSnapshot& a, const PluginSnapshot& b) {
    return detail::sameText(a.title, b.title) && detail::sameText(a.status, b.status) &&
           detail::sameText(a.activity, b.activity) && a.progress == b.progress && a.fields == b.fields &&
           a.actions == b.actions && a.metrics == b.metrics && a.sections == b.sections &&
           a.media == b.media && detail::sameText(a.badge, b.badge) && a.panels == b.panels &&
           a.iconPNG == b.iconPNG && a.volumeEndpoints == b.volumeEndpoints;
}

// The fields and actions keys must be present even when their lists are empty; metrics, sections
// and panels may be left out.
PluginSnapshot PluginSnapshot::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginSnapshot(
        r.required<std::string>("title"), r.required<std::string>("status"),
        r.required<std::string>("activity"), r.optional<double>("progress"),
        r.required<std::vector<PluginField>>("fields"), r.required<std::vector<PluginAction>>("actions"),
        r.optional<std::vector<PluginField>>("metrics"), r.optional<std::vector<PluginSection>>("sections"),
        r.optional<PluginMedia>("media"), r.optional<std::string>("badge"),
        r.optional<std::vector<PluginPanel>>("panels"), r.optional<Bytes>("iconPNG"),
        r.optional<std::vector<PluginVolumeEndpoint>>("volumeEndpoints"));
}

json::Value PluginSnapshot::toJson() const {
    json::Value out = json::object();
    out["title"] = title;
    out["status"] = status;
    out["activity"] = activity;
    json::setOptional(out, "progress", progress);
    out["fields"] = json::encode(fields);
    out["actions"] = json::encode(actions);
    json::setOptional(out, "metrics", metrics);
    json::setOptional(out, "sections", sections);
    json::setOptional(out, "media", media);
    json::setOptional(out, "badge", badge);
    json::setOptional(out, "panels", panels);
    json::setOptional(out, "iconPNG", iconPNG);
    json::setOptional(out, "volumeEndpoints", volumeEndpoints);
    return out;
}

} // namespace zand
