/*
 * Converts the source filter to and from its raw text and tests player identifiers against it.
 * Both filter values survive a round trip.
 */
#include "Features/Media/MediaSourceFilter.h"

namespace kyrozand::MediaSourceFilters {

MediaSourceFilter fromRaw(const QString& raw) {
    // This match is case-sensitive, unlike accepts, so "Spotify" reads as any.
    if (raw == QLatin1String("spotify"))
        return MediaSourceFilter::spotify;
    return MediaSourceFilter::any;
}

QString raw(MediaSourceFilter filter) {
    switch (filter) {
    case MediaSourceFilter::spotify:
        return QStringLiteral("spotify");
    case MediaSourceFilter::any:
        break;
    }
    return QStringLiteral("any");
}

bool accepts(MediaSourceFilter filter, const QString& bundleIdentifier) {
    switch (filter) {
    case MediaSourceFilter::any:
        return true;
    case MediaSourceFilter::spotify:
        return bundleIdentifier.compare(QLatin1String("com.spotify.client"), Qt::CaseInsensitive) == 0 ||
               bundleIdentifier.compare(QLatin1String("spotify"), Qt::CaseInsensitive) == 0;
    }
    // Reached only by a value outside the enum, which then restricts nothing.
    return true;
}

} // namespace kyrozand::MediaSourceFilters
