#include "zand/PluginSnapshot.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "RecordEquality.h"
#include "zand/DetailedProblem.h"
#include "zand/Identifiers.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using text::hasAtMostCharacters;

[[noreturn]] void fail(const char* sentence) {
    throw ModuleProblem(sentence);
}

[[noreturn]] void fail(const char* sentence, std::string detail) {
    throw DetailedProblem(sentence, std::move(detail));
}

[[noreturn]] void fail(const char* sentence, std::string rule, std::string field) {
    throw DetailedProblem(sentence, std::move(rule), std::move(field));
}

std::string characters(std::size_t limit) {
    return "at most " + std::to_string(limit) + " characters";
}

std::string indexed(const char* list, std::size_t i, const char* key) {
    return std::string(list) + "." + std::to_string(i) + "." + key;
}

constexpr const char* keyRule = "must match ^[A-Za-z][A-Za-z0-9_]{0,63}$";

// A plugin's text in a detail: short (the log line that carries it removes controls).
std::string shownID(std::string_view text) {
    return "\"" + text::prefixCharacters(text, 64) + "\"";
}

bool optionalWithin(const std::optional<std::string>& s, std::size_t characters) {
    return !s || hasAtMostCharacters(*s, characters);
}

// Calls `f` on every display action in its order, without copying any.
template <class F> void forEachDisplayAction(const PluginSnapshot& s, F&& f) {
    for (const auto& a : s.actions)
        f(a);
    if (!s.panels)
        return;
    for (const auto& panel : *s.panels) {
        if (panel.cards)
            for (const auto& card : *panel.cards)
                for (const auto& a : card.actions)
                    f(a);
        if (panel.collection)
            panel.collection->forEachDisplayAction(f);
    }
}

// What is wrong with an action, for the log; empty when nothing is.
std::string actionProblem(const PluginAction& a) {
    const std::string where = "action " + shownID(a.id) + ": ";
    if (!identifiers::isKey(a.id))
        return where + "id " + keyRule;
    if (a.label.empty() || !hasAtMostCharacters(a.label, 80))
        return where + "label must have 1 to 80 characters";
    if (!optionalWithin(a.symbol, 80))
        return where + "symbol must have at most 80 characters";
    if (!optionalWithin(a.confirmation, 400))
        return where + "confirmation must have at most 400 characters";
    return {};
}

void validateVolumeEndpoints(const std::vector<PluginVolumeEndpoint>& endpoints) {
    if (endpoints.size() > PluginSnapshot::maximumVolumeEndpoints)
        fail("Invalid volume endpoint list.");
    detail::DistinctTexts ids;
    for (const auto& e : endpoints)
        if (!ids.insert(e.id))
            fail("Invalid volume endpoint list.");
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        try {
            endpoints[i].validate();
        } catch (const DetailedProblem& problem) {
            throw problem.within("volumeEndpoints." + std::to_string(i));
        }
    }
}

void validateDisplayActions(const PluginSnapshot& s) {
    std::unordered_map<std::string, const PluginAction*> first;
    forEachDisplayAction(s, [&](const PluginAction& a) {
        if (auto problem = actionProblem(a); !problem.empty())
            fail("Invalid or conflicting card action.", std::move(problem));
        auto [it, inserted] = first.emplace(text::canonicalForm(a.id), &a);
        if (!inserted && !(*it->second == a))
            fail("Invalid or conflicting card action.",
                 "two actions with the id " + shownID(a.id) + " differ; actions that share an id must be equal");
    });
}

bool cardIsWellFormed(const PluginControlCard& card) {
    if (!identifiers::isKey(card.id) || card.title.empty() || !hasAtMostCharacters(card.title, 80) ||
        !hasAtMostCharacters(card.subtitle, 100) || !hasAtMostCharacters(card.value, 100) ||
        !hasAtMostCharacters(card.detail, 300) || !optionalWithin(card.symbol, 80) ||
        card.actions.size() > PluginControlCard::maximumActions)
        return false;
    detail::DistinctTexts ids;
    for (const auto& a : card.actions)
        if (!ids.insert(a.id))
            return false;
    return true;
}

template <class T> bool distinctIDs(const std::vector<T>& list) {
    detail::DistinctTexts ids;
    for (const auto& e : list)
        if (!ids.insert(e.id))
            return false;
    return true;
}

void validatePanelContent(const PluginPanel& p) {
    if (p.customView) {
        if (p.cards || p.forms || p.diagrams || p.collection || p.usesMedia)
            fail("Conflicting custom view panel.");
        p.customView->validate();
    }
    if (p.collection) {
        if (p.cards || p.forms || p.diagrams || p.usesMedia)
            fail("Conflicting collection panel.");
        p.collection->validate();
    }
    if (p.forms) {
        const auto& forms = *p.forms;
        if (forms.empty() || forms.size() > 4 || p.cards || p.diagrams || p.usesMedia || !distinctIDs(forms))
            fail("Invalid form panel.");
        for (const auto& form : forms)
            form.validate();
    }
    if (p.cards) {
        const auto& cards = *p.cards;
        if (cards.size() > 96 || p.diagrams || p.usesMedia || !distinctIDs(cards))
            fail("Invalid control card panel.");
        for (const auto& card : cards)
            if (!cardIsWellFormed(card))
                fail("Invalid control card.",
                     "card " + shownID(card.id) + ": id " + keyRule +
                         ", title 1 to 80 characters, at most 3 actions with distinct ids");
    }
}

void validateArtwork(const PluginSnapshot& s) {
    std::size_t total = 0;
    const auto add = [&](const std::optional<Bytes>& image) {
        if (!image)
            return;
        const auto size = image->data.size();
        total += size;
        if (size == 0 || size > PluginSnapshot::maximumImageBytes ||
            total > PluginSnapshot::maximumArtworkBytes)
            fail("Plugin artwork exceeded its limit.");
    };
    add(s.iconPNG);
    if (s.sections)
        for (const auto& section : *s.sections)
            add(section.imagePNG);
    if (s.panels)
        for (const auto& panel : *s.panels)
            for (const auto& section : panel.sections)
                add(section.imagePNG);
}

bool sectionIsWellFormed(const PluginSection& section) {
    return hasAtMostCharacters(section.title, 80) && hasAtMostCharacters(section.detail, 1200);
}

void validatePanels(const std::vector<PluginPanel>& panels) {
    if (panels.empty())
        fail("Invalid dashboard panels.");
    for (const auto& panel : panels) {
        if (!panel.diagrams)
            continue;
        const auto& diagrams = *panel.diagrams;
        if (diagrams.empty() || diagrams.size() > 10 || panel.usesMedia || !distinctIDs(diagrams))
            fail("Invalid module diagram pages.");
        for (const auto& diagram : diagrams)
            diagram.validate();
    }
    if (panels.size() > PluginSnapshot::maximumPanels || !distinctIDs(panels))
        fail("Invalid dashboard panels.", "at most 6 panels, with distinct ids");
    for (const auto& p : panels) {
        const bool ok = identifiers::isKey(p.id) && !p.title.empty() && hasAtMostCharacters(p.title, 40) &&
                        p.sections.size() <= 12 &&
                        std::all_of(p.sections.begin(), p.sections.end(), sectionIsWellFormed);
        if (!ok)
            fail("Invalid dashboard panels.", "panel " + shownID(p.id) + ": id " + keyRule +
                                                  ", title 1 to 40 characters, at most 12 sections");
    }
}

// The first broken rule names its field, for the log; the screen keeps the sentence.
void validateDashboardData(const PluginSnapshot& s) {
    constexpr const char* sentence = "Invalid dashboard data.";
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
        if (f.value.size() > 2048)
            fail(sentence, "at most 2048 bytes", indexed("fields", i, "value"));
        if (!optionalWithin(f.symbol, 80))
            fail(sentence, characters(80), indexed("fields", i, "symbol"));
    }
    if (!distinctIDs(s.actions))
        fail(sentence, "action ids must be distinct", "actions");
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
    return PluginField(r.required<std::string>("label"), r.required<std::string>("value"),
                       r.optional<std::string>("symbol"));
}

json::Value PluginField::toJson() const {
    json::Value out = json::object();
    out["label"] = label;
    out["value"] = value;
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

bool operator==(const PluginControlCard& a, const PluginControlCard& b) {
    return detail::sameText(a.id, b.id) && detail::sameText(a.title, b.title) &&
           detail::sameText(a.subtitle, b.subtitle) && detail::sameText(a.value, b.value) &&
           detail::sameText(a.detail, b.detail) && detail::sameText(a.symbol, b.symbol) &&
           a.highlighted == b.highlighted && a.actions == b.actions;
}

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

    std::size_t cardCount = 0, itemCount = 0;
    if (panels)
        for (const auto& p : *panels) {
            cardCount += p.cards ? p.cards->size() : 0;
            itemCount += p.collection ? p.collection->items.size() : 0;
        }
    if (cardCount > maximumControlCards)
        fail("Too many control cards.");
    if (itemCount > maximumCollectionItems)
        fail("Too many collection items.");
    if (panels)
        for (const auto& p : *panels)
            validatePanelContent(p);

    validateArtwork(*this);
    if (panels)
        validatePanels(*panels);
    validateDashboardData(*this);
    validateDisplayData(*this);
}

std::vector<PluginAction> PluginSnapshot::displayActions() const {
    std::vector<PluginAction> out;
    forEachDisplayAction(*this, [&](const PluginAction& a) { out.push_back(a); });
    return out;
}

std::optional<PluginAction> PluginSnapshot::enabledDisplayAction(std::string_view id) const {
    std::optional<PluginAction> found;
    const std::string wanted(id);
    // The first match ends the search; the visitor has no early exit, so it only
    // records the first and skips the rest cheaply.
    forEachDisplayAction(*this, [&](const PluginAction& a) {
        if (!found && a.enabled && text::canonicallyEqual(a.id, wanted))
            found = a;
    });
    return found;
}

bool operator==(const PluginSnapshot& a, const PluginSnapshot& b) {
    return detail::sameText(a.title, b.title) && detail::sameText(a.status, b.status) &&
           detail::sameText(a.activity, b.activity) && a.progress == b.progress && a.fields == b.fields &&
           a.actions == b.actions && a.metrics == b.metrics && a.sections == b.sections &&
           a.media == b.media && detail::sameText(a.badge, b.badge) && a.panels == b.panels &&
           a.iconPNG == b.iconPNG && a.volumeEndpoints == b.volumeEndpoints;
}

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
