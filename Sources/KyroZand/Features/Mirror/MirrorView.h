#pragma once

// The camera mirror in the panel's tools: the live preview with its flip toggle and,
// from two cameras on, a camera menu; or a notice when camera access is off, not yet
// decided, or no camera is connected. It counts itself in and out with the manager, so
// the capture session runs only while a mirror is on screen.

#include <QWidget>

class QAbstractButton;

namespace kyrozand {

class MirrorCameraPreview;
class MirrorManager;
class MirrorStatusPane;

class MirrorView final : public QWidget {
    Q_OBJECT
public:
    enum class Part { permissionPrompt, denied, noCamera, preview };

    explicit MirrorView(MirrorManager& manager, QWidget* parent = nullptr);
    // A view deleted while counted as shown is counted out on a later turn.
    ~MirrorView() override;

    [[nodiscard]] Part shownPart() const;
    [[nodiscard]] MirrorStatusPane* statusPane() const { return status_; }
    [[nodiscard]] MirrorCameraPreview* preview() const { return preview_; }
    [[nodiscard]] QAbstractButton* flipButton() const { return flip_; }
    [[nodiscard]] QAbstractButton* cameraPicker() const { return picker_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layoutParts();
    void countOut();
    // One shown view fewer; the last one stops the camera.
    static void countOut(MirrorManager& manager);
    void showCameraMenu();

    MirrorManager& manager_;
    MirrorStatusPane* status_ = nullptr;
    MirrorCameraPreview* preview_ = nullptr;
    QAbstractButton* flip_ = nullptr;
    QAbstractButton* picker_ = nullptr;
    bool counted_ = false;
};

// The notice card of the three states without a picture: a symbol, a title, a message
// and, when given, a capsule button.
class MirrorStatusPane final : public QWidget {
    Q_OBJECT
public:
    explicit MirrorStatusPane(QWidget* parent = nullptr);

    void setContent(const QString& icon, const QString& title, const QString& message, const QString& buttonTitle,
                    std::function<void()> action);
    [[nodiscard]] const QString& icon() const { return icon_; }
    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& message() const { return message_; }
    // The button, shown only with both a title and an action.
    [[nodiscard]] QAbstractButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButton();
    [[nodiscard]] double contentHeight(double width) const;

    QString icon_;
    QString title_;
    QString message_;
    std::function<void()> action_;
    QAbstractButton* button_ = nullptr;
};

} // namespace kyrozand
