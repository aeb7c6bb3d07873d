#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kyrozand {

// A child view that draws nothing and takes no room, and reports the top-level window
// that hosts it: once each time it (or one of its ancestors) moves into another
// window, with none when it has left every window. Each report is delivered on a later
// turn of the event loop, in the order of the moves, carries the window of its own
// move, and goes to the callback in force when it is delivered; a view that is gone by
// then reports nothing.
class NotesWindowAccessor final : public QWidget {
    Q_OBJECT
public:
    using Callback = std::function<void(QWidget* window)>;

    explicit NotesWindowAccessor(QWidget* parent = nullptr);

    void setOnResolve(Callback callback) { onResolve_ = std::move(callback); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void moved();
    void watchAncestors();
    [[nodiscard]] QWidget* hostWindow() const;

    Callback onResolve_;
    QList<QPointer<QWidget>> ancestors_;
    QPointer<QWidget> lastWindow_;
    bool hadWindow_ = false;
};

} // namespace kyrozand
