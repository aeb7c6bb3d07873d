#pragma once

// Images a running plugin supplies to its custom web view: the page's request, named
// by a new UUID, and the plugin's answer, which is either one still raster image or
// a short error sentence.

#include <optional>
#include <string>

#include "zand/Json.h"

namespace zand {

struct PluginViewResourceRequest {
    Uuid id;
    std::string panelID;
    std::string revision;
    std::string path; // what follows "/_plugin/" in the page's URL path

    PluginViewResourceRequest() = default;
    PluginViewResourceRequest(Uuid id, std::string panelID, std::string revision, std::string path)
        : id(id), panelID(std::move(panelID)), revision(std::move(revision)), path(std::move(path)) {}

    friend bool operator==(const PluginViewResourceRequest& a, const PluginViewResourceRequest& b);

    static PluginViewResourceRequest fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

struct PluginViewResourceResult {
    static constexpr std::size_t maximumDataBytes = 65'536;
    static constexpr std::uint32_t maximumPixels = 2048; // per side
    static constexpr std::size_t maximumErrorCharacters = 200;

    Uuid id;
    std::optional<std::string> mime; // "image/png", "image/jpeg" or "image/webp"
    std::optional<Bytes> data;
    std::optional<std::string> error;

    PluginViewResourceResult() = default;
    PluginViewResourceResult(Uuid id, std::optional<std::string> mime, std::optional<Bytes> data,
                             std::optional<std::string> error)
        : id(id), mime(std::move(mime)), data(std::move(data)), error(std::move(error)) {}

    // "Invalid resource error." for a fault of an error answer, "Invalid raster
    // resource." for a fault of an image answer. The image is never decoded: only its
    // container's header is read (type, number of images, pixel size).
    void validate() const;

    static PluginViewResourceResult fromJson(const json::Value& v);
    [[nodiscard]] json::Value toJson() const;
};

} // namespace zand
