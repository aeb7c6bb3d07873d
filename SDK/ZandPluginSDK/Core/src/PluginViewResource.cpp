/*
 * Defines the request a view makes for an image and the result a plugin gives back, with their
 * JSON forms. A result is either an error text or image data with a media type, and validate
 * decides which rules apply. It reads the type and size from the image's own header instead of
 * relying on the declared type. Decoding does not call validate, so the receiver has to.
 */
#include "zand/PluginViewResource.h"

#include <array>

#include "zand/ImageHeader.h"
#include "RecordEquality.h"
#include "zand/ModuleProblem.h"
#include "zand/Text.h"

namespace zand {

namespace {

using detail::ImageHeader;

// The declared media types, matched exactly (no other case, parameter or blank).
constexpr std::array<std::pair<std::string_view, ImageHeader::Type>, 3> kRasterTypes{{
    {"image/png", ImageHeader::Type::png},
    {"image/jpeg", ImageHeader::Type::jpeg},
    {"image/webp", ImageHeader::Type::webp},
}};

std::optional<ImageHeader::Type> declaredType(const std::optional<std::string>& mime) {
    if (!mime)
        return std::nullopt;
    for (const auto& [name, type] : kRasterTypes)
        if (*mime == name)
            return type;
    return std::nullopt;
}

// A header that gives no size fails too, as does a side of 0.
bool pixelsWithinLimit(const std::optional<std::uint32_t>& side) {
    return side && *side >= 1 && *side <= PluginViewResourceResult::maximumPixels;
}

} // namespace

bool operator==(const PluginViewResourceRequest& a, const PluginViewResourceRequest& b) {
    return a.id == b.id && detail::sameText(a.panelID, b.panelID) &&
           detail::sameText(a.revision, b.revision) && detail::sameText(a.path, b.path);
}

PluginViewResourceRequest PluginViewResourceRequest::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginViewResourceRequest(r.required<Uuid>("id"), r.required<std::string>("panelID"),
                                     r.required<std::string>("revision"), r.required<std::string>("path"));
}

json::Value PluginViewResourceRequest::toJson() const {
    json::Value out = json::object();
    out["id"] = json::encode(id);
    out["panelID"] = panelID;
    out["revision"] = revision;
    out["path"] = path;
    return out;
}

void PluginViewResourceResult::validate() const {
    // An error excludes the other outcome: it must have text, stay within the character limit and
    // come without data or media type.
    if (error) {
        if (data || mime || error->empty() || !text::hasAtMostCharacters(*error, maximumErrorCharacters))
            throw ModuleProblem("Invalid resource error.");
        return;
    }
    // This lambda throws on every call, so the lines after each check can dereference the
    // optionals it tested.
    const auto invalid = [] { throw ModuleProblem("Invalid raster resource."); };
    if (!data || data->data.empty() || data->data.size() > maximumDataBytes)
        invalid();
    const auto declared = declaredType(mime);
    if (!declared)
        invalid();
    const auto header = detail::readImageHeader(data->data);
    // The header must agree with the declared type, so PNG bytes sent as image/jpeg are refused.
    // More than one image, as in an animation, is refused as well.
    if (!header || header->type != *declared || header->imageCount != 1)
        invalid();
    if (!pixelsWithinLimit(header->width) || !pixelsWithinLimit(header->height))
        invalid();
}

PluginViewResourceResult PluginViewResourceResult::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    return PluginViewResourceResult(r.required<Uuid>("id"), r.optional<std::string>("mime"),
                                    r.optional<Bytes>("data"), r.optional<std::string>("error"));
}

json::Value PluginViewResourceResult::toJson() const {
    json::Value out = json::object();
    out["id"] = json::encode(id);
    json::setOptional(out, "mime", mime);
    json::setOptional(out, "data", data);
    json::setOptional(out, "error", error);
    return out;
}

} // namespace zand
