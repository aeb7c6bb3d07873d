#pragma once

// The one window of the floating caption: frameless, above other windows, on every
// desktop and out of the task bar; it never takes the keyboard focus, is shown without
// activating anything and lets every pointer event through to the windows below.

#include <QWidget>

#include "zand/PluginTransientCaption.h"

namespace kyrozand {

class TransientCaptionView;

class CaptionPanel final : public QWidget {
    Q_OBJECT
public:
    explicit CaptionPanel(QWidget* parent = nullptr);

    // Replaces the card; nothing shows the old one afterwards.
    void setCaption(const zand::PluginTransientCaption& caption);
    void clear();
    [[nodiscard]] TransientCaptionView* view() const { return view_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TransientCaptionView* view_ = nullptr;
};

} // namespace kyrozand
