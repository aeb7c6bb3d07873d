#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace kyrozand {

// The notch panel's window: frameless, see-through where nothing is drawn, kept out of
// the task bar and on every desktop. It does not take the keyboard focus when it is
// shown, hovered or clicked (the user keeps typing where they were); it takes it only
// when asked (opening with focus) or when a text input in it is clicked, which is when
// a panel needs the keyboard.
//
// The window manager is never asked to keep it inside the screen's work area: it lies
// over the top edge, over any top bar. Nor does the window manager close it: its close
// request reaches the panel's controller (`closeRequested`), not the window.
class ShelfPanel final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfPanel(QScreen* screen);

    // Lifts or restores the window's refusal of the keyboard focus.
    void setAcceptsFocus(bool accepts);
    [[nodiscard]] bool acceptsFocus() const;
    // Above other windows (closed) or at the normal level (open).
    void setStaysOnTop(bool onTop);
    [[nodiscard]] bool staysOnTop() const;
    // For a view that needs typing and takes the focus itself (a click into it, or the
    // program focusing it): the panel takes the keyboard as opening with focus does, and
    // gives it back to its previous owner when it collapses.
    void takeKeyboard();

    // The view that shows the panel: it covers the frame shown, and nothing else of the
    // window is seen.
    void setContentView(QWidget* view);
    // Places the panel at `frame`, its window exactly around it.
    void setFrame(const QRect& frame) { setFrames(frame, frame); }
    // Shows the panel at `shown` while its window keeps `bounds`, which hold it. While
    // the panel's frame is animated the window keeps the bounds of the whole animation:
    // resizing a see-through window makes its image anew, cleared, for every frame, and
    // the window manager has to follow each size, which cost frames their time.
    void setFrames(const QRect& shown, const QRect& bounds);
    // Where the panel is seen, in global coordinates.
    [[nodiscard]] QRect shownFrame() const;
    // The window's frame as last asked of the window manager. Until the window manager
    // has answered every request, Qt's geometry of the window passes through the earlier
    // ones; the panel's content keeps to this one.
    [[nodiscard]] QRect windowFrame() const { return requested_.isValid() ? requested_ : geometry(); }
    // While the window manager has not yet moved or sized the window as asked, nothing
    // is drawn for the new frame: the old picture stays whole until the window is there.
    [[nodiscard]] bool isSettling() const { return asked_.has_value(); }

Q_SIGNALS:
    void keyboardRequested();
    // The window manager asked to close the panel's window (Alt+F4, a task bar's or a
    // pager's Close). The window stays: only the panel controller removes a panel, and
    // what such a request does to a panel is its controller's to decide. Sent on the
    // turn after the request arrived.
    void closeRequested();
    // The window manager changed the window's WM_STATE (minimised it, or brought it back).
    // Qt's own window state follows only changes it reads in time: when a second change
    // came before Qt read the first, the last one read may equal the state Qt reported
    // before, and Qt reports nothing. Sent from inside the X server's report.
    void windowManagerStateChanged();
    // The picture of a new frame is about to be sent to the X server. The picture and
    // the shape are two requests, and a busy machine may show the screen between them:
    // the shape narrows first to what the old and the new frame share, so the new
    // picture is never seen inside the outline of a larger frame (see-through there, so
    // black without a compositor).
    void frameAboutToShow();
    // The picture of a new frame has just been sent to the X server: the window's shape
    // goes with it now, so no picture pairs one frame's shape with another's content.
    void frameShown();
    // The window manager has done what was asked (or the panel stopped waiting for it):
    // frames are drawn again.
    void windowSettled();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowFlag(Qt::WindowType flag, bool on);
    void placeContent();
    // The same for the window standing at `windowAt`.
    void placeContent(const QPoint& windowAt);
    // Places the content again after a move or resize of the window.
    void followWindow(const QEvent& event);
    // Draws the current frame at once and tells the shape to follow.
    void showFrame();
    void settled();

    QPointer<QWidget> content_;
    // Set only while the panel is seen smaller than its window.
    std::optional<QRect> shown_;
    // The window's geometry asked of the window manager and not yet confirmed by it.
    std::optional<QRect> asked_;
    // The window's geometry last asked for, confirmed or not.
    QRect requested_;
    // What the window manager last confirmed.
    QRect confirmed_;
    class QTimer* settleLimit_ = nullptr;
};

// The panel's content view: hosts the panel's root view, which always fills it. The
// pointer's entering and leaving are taken from the panel's window, not from here: the
// content under the pointer is replaced when the panel opens, and a view that is gone
// never hears the pointer leave.
class ShelfHostingView final : public QWidget {
    Q_OBJECT
public:
    explicit ShelfHostingView(QWidget* parent = nullptr);

    std::function<void(double deltaY)> onScroll;

    void setRootView(QWidget* root);
    [[nodiscard]] QWidget* rootView() const { return root_; }

    // The height of the band at the top of the panel in which a vertical scroll opens
    // or closes the panel instead of reaching the content.
    static constexpr int scrollBandHeight = 38;
    // A wheel event in the band: its vertical delta in points (down is negative),
    // taken from the precise delta when the device has one, else 15 per wheel notch.
    [[nodiscard]] static double scrollDelta(const class QWheelEvent& event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* root_ = nullptr;
};

} // namespace kyrozand
