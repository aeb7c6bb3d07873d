#pragma once

// Why a web engine module made no view, as its "kyrozand_web_engine_refusal" tells it,
// and the sentence the view shows in its place.

#include <QLibrary>
#include <QString>

namespace kyrozand {

enum class WebEngineRefusal { none = 0, port = 1, thread = 2, remoteDebugging = 3 };

inline constexpr const char* webEngineRefusalEntry = "kyrozand_web_engine_refusal";

// What the module that just refused says; none when it says nothing.
inline WebEngineRefusal webEngineRefusal(const QString& module) {
    using Refusal = int (*)();
    const auto read = reinterpret_cast<Refusal>(QLibrary(module).resolve(webEngineRefusalEntry));
    const int value = read ? read() : 0;
    return value >= 1 && value <= 3 ? WebEngineRefusal(value) : WebEngineRefusal::none;
}

// `what` is the view's name as the sentence starts ("The editor", "This plugin view");
// empty when the refusal has no sentence of its own.
inline QString webEngineRefusalSentence(const QString& what, WebEngineRefusal refusal) {
    switch (refusal) {
    case WebEngineRefusal::thread:
        return what + QStringLiteral(" could not be opened: the system refused a new thread.");
    case WebEngineRefusal::remoteDebugging:
        return what + QStringLiteral(" does not open while QTWEBENGINE_REMOTE_DEBUGGING is set: remote "
                                     "debugging would hand its page to every account on this computer.");
    case WebEngineRefusal::none:
    case WebEngineRefusal::port:
        break;
    }
    return {};
}

} // namespace kyrozand
