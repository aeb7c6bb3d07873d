#pragma once

// The dashed zone at the Tray's leading edge: files, links or text dropped on it are
// sent to a nearby device at once, without joining the Tray; a click runs the
// activation the Tray gives it. Dimmed while no device can receive. A button to the
// keyboard and to assistive technologies: a Tab stop that Space or Return presses, and
// a push button with the press action.

#include <QAbstractButton>

#include <functional>

#include "Features/Shelf/ShelfAirDropper.h"

class QMimeData;

namespace kyrozand {

class AirDropZoneView final : public QAbstractButton {
    Q_OBJECT
public:
    explicit AirDropZoneView(ShelfAirDropper& dropper, QWidget* parent = nullptr);

    std::function<void()> onActivate;

    [[nodiscard]] bool isTargeted() const { return targeted_; }
    [[nodiscard]] bool isDimmed() const { return !dropper_.isAvailable(); }
    // What a drop carries, in order: its URLs, then its text unless the text only
    // repeats them.
    [[nodiscard]] static ShelfAirDropper::Payload payload(const QMimeData& data);
    // True when the drop was taken.
    bool drop(const QMimeData* data);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setTargeted(bool targeted);
    void availabilityChanged();

    ShelfAirDropper& dropper_;
    bool targeted_ = false;
};

} // namespace kyrozand
