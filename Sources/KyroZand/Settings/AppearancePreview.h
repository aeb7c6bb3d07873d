#pragma once

// A mock panel drawn with an appearance over a busy backdrop, so the background's
// colours, opacities and fade, the bottom corners and the glow can be judged. The
// panel's width and height are not shown here.

#include <QWidget>

#include "Support/ZandAppearance.h"

namespace kyrozand {

class AppearancePreview final : public QWidget {
    Q_OBJECT
public:
    static constexpr int previewHeight = 108;
    static constexpr int inset = 12;

    explicit AppearancePreview(QWidget* parent = nullptr);

    void setAppearance(const ZandAppearance& appearance, bool reduceTransparency);

    // The mock panel's rectangle within the preview.
    [[nodiscard]] QRectF panelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ZandAppearance appearance_;
    bool reduceTransparency_ = false;
};

} // namespace kyrozand
