#pragma once

// Where the features whose views fill the open panel plug into it: the per-display
// workspace, the shelf, the six tools, the player card, the calendar and the
// shortcuts. A feature sets its entry when it starts; a place whose entry is empty
// stays empty, so the panel shows only what exists.

#include <QColor>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include "Panel/DashboardContent.h"

class QWidget;

namespace kyrozand {

class PanelWidgetProviders final : public QObject {
    Q_OBJECT
public:
    using View = std::function<QWidget*(QWidget* parent)>;

    [[nodiscard]] static PanelWidgetProviders& shared();
    using QObject::QObject;

    std::function<QWidget*(const QString& displayID, QWidget* parent)> workspace;
    View shelf;
    // Adds a file or folder to the shelf (moving an existing item for the same path to
    // the front) and saves the shelf.
    std::function<void(const QString& path, const QString& displayName)> addShelfFile;

    View automations;
    View timers;
    View notes;
    View todos;
    View shortcuts;
    View mirror;
    [[nodiscard]] const View& tool(PanelTool tool) const;

    std::function<QWidget*(double artworkSize, QWidget* parent)> mediaPlayerCard;
    View calendar;

    // The colour of the playing media's artwork, for the "artwork" background.
    std::function<std::optional<QColor>()> artworkTint;

Q_SIGNALS:
    void artworkTintChanged();
};

} // namespace kyrozand
