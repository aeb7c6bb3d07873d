#include "Panel/WingProviders.h"

#include <QCoreApplication>

namespace kyrozand {

WingProviders& WingProviders::shared() {
    // Lives as long as the application object, like the other shared services.
    static WingProviders* providers = new WingProviders(QCoreApplication::instance());
    return *providers;
}

WingSources WingProviders::sources() const {
    WingSources s;
    s.peekVisible = peekVisible && peekVisible();
    if (activeRun)
        s.activeRun = activeRun();
    s.mediaPlaybackExists = mediaPlaybackExists && mediaPlaybackExists();
    return s;
}

} // namespace kyrozand
