#pragma once

// One read of the desktop's clipboard (the X selection CLIPBOARD) that never waits on
// the clipboard's owner. Qt's clipboard asks the owner and waits in place, up to five
// seconds for each format it wants: an owner that took the clipboard and then never
// sent its data held the whole program for a quarter of a minute. Here the requests go
// out on a connection of our own and the answers come back through the event loop, a
// format at a time as `choose` asks for them (large ones in increments, as the owner
// sends them); the whole read gives up at its deadline.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>

#include <xcb/xcb.h>

namespace kyrozand {

class ShelfClipboardRead final : public QObject {
    Q_OBJECT
public:
    // The whole read, from the question for the formats to the last byte.
    static constexpr std::chrono::milliseconds kDeadline{3000};
    // A format whose data is larger is not read.
    static constexpr qint64 kSizeLimit = 128 * 1024 * 1024;

    struct Result {
        // False when the owner did not answer in time (or the X server went away).
        bool answered = false;
        // The formats the owner offers, its order; empty when nothing is on the clipboard.
        QStringList offered;
        // The formats asked for: their bytes, or a null array when the owner refused one.
        QHash<QString, QByteArray> data;
    };

    // The next format to ask for, given those offered and those read so far; none when
    // enough was read.
    using Chooser = std::function<std::optional<QString>(const QStringList& offered,
                                                         const QHash<QString, QByteArray>& read)>;
    using Finished = std::function<void(const Result& result)>;

    // Whether the program runs on X, where this read works. Elsewhere the platform's
    // clipboard is read as it is.
    [[nodiscard]] static bool available();

    // Starts on the next turn of the event loop; `finished` is called once, later, from
    // the event loop (drop the read from there with deleteLater). Dropping the read
    // before then calls nothing.
    ShelfClipboardRead(Chooser choose, Finished finished, std::chrono::milliseconds deadline = kDeadline,
                       QObject* parent = nullptr);
    ~ShelfClipboardRead() override;

private:
    void start();
    void readEvents();
    void handle(const xcb_generic_event_t* event);
    void selectionNotified(const xcb_selection_notify_event_t& event);
    void incrementArrived();
    // The reply property's value, deleted as it is read.
    [[nodiscard]] std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> takeProperty();
    void targetsRead(const QByteArray& atoms);
    void formatRead(const QByteArray& bytes);
    void askNext();
    void ask(xcb_atom_t target);
    [[nodiscard]] xcb_atom_t intern(const QByteArray& name);
    void finish(bool answered);
    void closeConnection();

    Chooser choose_;
    Finished finished_;
    std::chrono::milliseconds deadline_;
    QTimer timer_;
    std::unique_ptr<QSocketNotifier> notifier_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
    xcb_atom_t clipboard_ = XCB_NONE;
    xcb_atom_t targets_ = XCB_NONE;
    xcb_atom_t incr_ = XCB_NONE;
    xcb_atom_t property_ = XCB_NONE;
    // The format asked for and not yet answered.
    xcb_atom_t asking_ = XCB_NONE;
    QString askingName_;
    // Set while the asked format comes in increments.
    bool incremental_ = false;
    QByteArray increments_;
    QHash<QString, xcb_atom_t> atoms_;
    Result result_;
    bool done_ = false;
};

} // namespace kyrozand
