#pragma once

// Everything the host's views show for a native plugin (its workspace card and its
// stage of panels) in one record, sent as the payload of a "snapshot" message. The
// host keeps a snapshot only when `validate()` passes, and sends a pressed action to
// the plugin only when `enabledDisplayAction` finds it.

#include <optional>
#include <string>
#include <vector>

#include "zand/Json.h"
#include "zand/PluginCollection.h"
#include "zand/PluginCustomView.h"
#include "zand/PluginDiagram.h"
#include "zand/PluginDisplayAction.h"
#include "zand/PluginForm.h"
#include "zand/PluginVolume.h"

namespace zand {

// A label with a value; its limits depend on the list that holds it.
struct PluginField {
    std::string label;
    std::string value;
    std::optional<std::string> symbol;

    PluginField() = default;
    PluginField(std::string label, std::string value, std::optional<std::string> symbol = std::nullopt)
        : label(std::move(label)), value(std::move(value)), symbol(std::move(symbol)) {}

    friend bool operator==(const PluginField& a, const PluginField& b);

    static PluginField fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginSection {
    std::string title;
    std::string detail;
    std::optional<Bytes> imagePNG;

    PluginSection() = default;
    PluginSection(std::string title, std::string detail, std::optional<Bytes> imagePNG = std::nullopt)
        : title(std::move(title)), detail(std::move(detail)), imagePNG(std::move(imagePNG)) {}

    friend bool operator==(const PluginSection& a, const PluginSection& b);

    static PluginSection fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginControlCard {
    static constexpr std::size_t maximumActions = 3;

    std::string id;
    std::string title;
    std::string subtitle;
    std::string value;
    std::string detail;
    std::optional<std::string> symbol;
    bool highlighted = false;
    std::vector<PluginAction> actions;

    PluginControlCard() = default;
    PluginControlCard(std::string id, std::string title, std::string subtitle, std::string value,
                      std::string detail, std::optional<std::string> symbol, bool highlighted,
                      std::vector<PluginAction> actions)
        : id(std::move(id)), title(std::move(title)), subtitle(std::move(subtitle)), value(std::move(value)),
          detail(std::move(detail)), symbol(std::move(symbol)), highlighted(highlighted),
          actions(std::move(actions)) {}

    friend bool operator==(const PluginControlCard& a, const PluginControlCard& b);

    static PluginControlCard fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginMedia {
    std::string label;
    std::string status;

    PluginMedia() = default;
    PluginMedia(std::string label, std::string status) : label(std::move(label)), status(std::move(status)) {}

    friend bool operator==(const PluginMedia& a, const PluginMedia& b);

    static PluginMedia fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// One JPEG video frame; it travels in a message of its own, never in a snapshot, and
// the host checks the image it carries.
struct PluginFrame {
    Bytes jpeg;

    PluginFrame() = default;
    explicit PluginFrame(Bytes jpeg) : jpeg(std::move(jpeg)) {}

    static PluginFrame fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// One panel of the plugin's stage: its sections plus at most one kind of further
// content (the media flag, diagrams, cards, forms, a collection or a custom view).
struct PluginPanel {
    std::string id;
    std::string title;
    bool usesMedia = false;
    std::vector<PluginSection> sections;
    std::optional<std::vector<PluginDiagram>> diagrams;
    std::optional<std::vector<PluginControlCard>> cards;
    std::optional<std::vector<PluginForm>> forms;
    std::optional<PluginCollection> collection;
    std::optional<PluginCustomView> customView;

    PluginPanel() = default;
    PluginPanel(std::string id, std::string title, bool usesMedia = false,
                std::vector<PluginSection> sections = {},
                std::optional<std::vector<PluginDiagram>> diagrams = std::nullopt,
                std::optional<std::vector<PluginControlCard>> cards = std::nullopt,
                std::optional<std::vector<PluginForm>> forms = std::nullopt,
                std::optional<PluginCollection> collection = std::nullopt,
                std::optional<PluginCustomView> customView = std::nullopt)
        : id(std::move(id)), title(std::move(title)), usesMedia(usesMedia), sections(std::move(sections)),
          diagrams(std::move(diagrams)), cards(std::move(cards)), forms(std::move(forms)),
          collection(std::move(collection)), customView(std::move(customView)) {}

    friend bool operator==(const PluginPanel& a, const PluginPanel& b);

    static PluginPanel fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

// The limits below and the panels' own (SDK/README.md lists them all, with the refusal
// each breach produces). Every id in a snapshot is a key: `identifiers::isKey`.
struct PluginSnapshot {
    static constexpr std::size_t maximumFields = 24;
    static constexpr std::size_t maximumActions = 12;
    static constexpr std::size_t maximumMetrics = 8;
    static constexpr std::size_t maximumSections = 8;
    static constexpr std::size_t minimumPanels = 1;
    static constexpr std::size_t maximumPanels = 6;
    static constexpr std::size_t maximumVolumeEndpoints = 8;
    static constexpr std::size_t maximumControlCards = 192;    // all panels together
    static constexpr std::size_t maximumCollectionItems = 192; // all panels together
    static constexpr std::size_t maximumImageBytes = 8'192;
    static constexpr std::size_t maximumArtworkBytes = 81'920;

    std::string title;
    std::string status;
    std::string activity;
    std::optional<double> progress; // 0 to 100
    std::vector<PluginField> fields;
    std::vector<PluginAction> actions;
    std::optional<std::vector<PluginField>> metrics;
    std::optional<std::vector<PluginSection>> sections;
    std::optional<PluginMedia> media;
    std::optional<std::string> badge;
    std::optional<std::vector<PluginPanel>> panels;
    std::optional<Bytes> iconPNG;
    std::optional<std::vector<PluginVolumeEndpoint>> volumeEndpoints;

    PluginSnapshot() = default;
    PluginSnapshot(std::string title, std::string status, std::string activity,
                   std::optional<double> progress = std::nullopt, std::vector<PluginField> fields = {},
                   std::vector<PluginAction> actions = {},
                   std::optional<std::vector<PluginField>> metrics = std::nullopt,
                   std::optional<std::vector<PluginSection>> sections = std::nullopt,
                   std::optional<PluginMedia> media = std::nullopt,
                   std::optional<std::string> badge = std::nullopt,
                   std::optional<std::vector<PluginPanel>> panels = std::nullopt,
                   std::optional<Bytes> iconPNG = std::nullopt,
                   std::optional<std::vector<PluginVolumeEndpoint>> volumeEndpoints = std::nullopt)
        : title(std::move(title)), status(std::move(status)), activity(std::move(activity)),
          progress(progress), fields(std::move(fields)), actions(std::move(actions)),
          metrics(std::move(metrics)), sections(std::move(sections)), media(std::move(media)),
          badge(std::move(badge)), panels(std::move(panels)), iconPNG(std::move(iconPNG)),
          volumeEndpoints(std::move(volumeEndpoints)) {}

    // Every rule in a fixed order; the first failure is a fixed sentence or the
    // sentence of a contained record's own validation. Changes nothing.
    void validate() const;

    // The top-level actions, then panel by panel each control card's actions and the
    // collection's display actions. Repeats stay.
    [[nodiscard]] std::vector<PluginAction> displayActions() const;

    // The first enabled display action with this id; nothing when there is none.
    [[nodiscard]] std::optional<PluginAction> enabledDisplayAction(std::string_view id) const;

    friend bool operator==(const PluginSnapshot& a, const PluginSnapshot& b);

    static PluginSnapshot fromJson(const json::Value& v);
    // Fails with the JSON writer's error on a non-finite number.
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
