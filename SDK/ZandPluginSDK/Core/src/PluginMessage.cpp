#include "zand/PluginMessage.h"

#include "zand/ModuleProblem.h"
#include "zand/PluginLines.h"

namespace zand {

PluginMessage::PluginMessage(std::string type, std::string pluginID, Uuid session, std::uint64_t sequence,
                             std::optional<std::string> action, std::optional<PluginSnapshot> snapshot,
                             std::optional<std::vector<std::string>> features, std::optional<bool> visible,
                             std::optional<PluginFrame> frame, std::optional<PluginBusMessage> bus,
                             std::optional<PluginAgenda> agenda, std::optional<Date> agendaDate,
                             std::optional<PluginViewEvent> viewEvent,
                             std::optional<PluginVolumeCommand> volumeCommand,
                             std::optional<PluginVolumeResult> volumeResult,
                             std::optional<PluginViewResourceRequest> viewResource,
                             std::optional<PluginViewResourceResult> viewResourceResult,
                             std::optional<Uuid> viewResourceCancel, std::optional<PluginTransientCaption> caption)
    : type(std::move(type)), pluginID(std::move(pluginID)), session(session), sequence(sequence),
      action(std::move(action)), snapshot(std::move(snapshot)), features(std::move(features)), visible(visible),
      frame(std::move(frame)), bus(std::move(bus)), agenda(std::move(agenda)), agendaDate(agendaDate),
      viewEvent(std::move(viewEvent)), volumeCommand(std::move(volumeCommand)),
      volumeResult(std::move(volumeResult)), viewResource(std::move(viewResource)),
      viewResourceResult(std::move(viewResourceResult)), viewResourceCancel(viewResourceCancel),
      caption(std::move(caption)) {}

std::string PluginMessage::encoded() const {
    std::string line = json::write(toJson());
    if (line.size() > PluginLines::maximumBytes)
        throw ModuleProblem("Plugin message exceeds its limit.");
    line.push_back('\n');
    return line;
}

PluginMessage PluginMessage::fromJson(const json::Value& v) {
    json::ObjectReader r(v);
    PluginMessage m(r.required<std::string>("type"), r.required<std::string>("pluginID"), r.required<Uuid>("session"),
                    r.required<std::uint64_t>("sequence"));
    m.apiVersion = r.required<std::int64_t>("apiVersion");
    m.action = r.optional<std::string>("action");
    m.snapshot = r.optional<PluginSnapshot>("snapshot");
    m.features = r.optional<std::vector<std::string>>("features");
    m.visible = r.optional<bool>("visible");
    m.frame = r.optional<PluginFrame>("frame");
    m.bus = r.optional<PluginBusMessage>("bus");
    m.agenda = r.optional<PluginAgenda>("agenda");
    m.agendaDate = r.optional<Date>("agendaDate");
    m.viewEvent = r.optional<PluginViewEvent>("viewEvent");
    m.volumeCommand = r.optional<PluginVolumeCommand>("volumeCommand");
    m.volumeResult = r.optional<PluginVolumeResult>("volumeResult");
    m.viewResource = r.optional<PluginViewResourceRequest>("viewResource");
    m.viewResourceResult = r.optional<PluginViewResourceResult>("viewResourceResult");
    m.viewResourceCancel = r.optional<Uuid>("viewResourceCancel");
    m.caption = r.optional<PluginTransientCaption>("caption");
    return m;
}

json::Value PluginMessage::toJson() const {
    json::Value out = json::object();
    out["apiVersion"] = apiVersion;
    out["type"] = type;
    out["pluginID"] = pluginID;
    out["session"] = json::encode(session);
    out["sequence"] = sequence;
    json::setOptional(out, "action", action);
    json::setOptional(out, "snapshot", snapshot);
    json::setOptional(out, "features", features);
    json::setOptional(out, "visible", visible);
    json::setOptional(out, "frame", frame);
    json::setOptional(out, "bus", bus);
    json::setOptional(out, "agenda", agenda);
    json::setOptional(out, "agendaDate", agendaDate);
    json::setOptional(out, "viewEvent", viewEvent);
    json::setOptional(out, "volumeCommand", volumeCommand);
    json::setOptional(out, "volumeResult", volumeResult);
    json::setOptional(out, "viewResource", viewResource);
    json::setOptional(out, "viewResourceResult", viewResourceResult);
    json::setOptional(out, "viewResourceCancel", viewResourceCancel);
    json::setOptional(out, "caption", caption);
    return out;
}

} // namespace zand
