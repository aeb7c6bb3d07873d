#pragma once

// One read of the desktop's clipboard (the X selection CLIPBOARD, or PRIMARY, the text
// last selected anywhere, which a middle click pastes) that never waits on its owner. Qt's clipboard asks the
// owner and waits in place, up to five seconds for each format it wants: an owner that took the clipboard and
// then never sent its data held the whole program for a quarter of a minute. Here the requests go out on a
// connection of our own and the answers come back through the event loop, a format at a time as `choose` asks
// for them (large ones in increments, as the owner sends them); the read gives up when the owner leaves it
// waiting past its deadline, and in any case once the whole read has taken its overall deadline. A format
// larger than the caller can use is given up on as soon as that is known (the size an owner announces before
// sending in increments, or the increments so far), not read to its end. An owner left half-way through
// sending in increments serves no one until its transfer is over, so one given up on is taken off its hands
// to its end, unread, after the read has ended.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

namespace kyrozand {

class ClipboardRead final : public QObject {
    Q_OBJECT
public:
    // Which of the two: what was copied, or what was last selected.
    enum class Selection { clipboard, primary };

    // How long the owner may leave the read waiting: for the first answer, and after
    // each piece of data.
    static constexpr std::chrono::milliseconds kDeadline{3000};
    // How long a read may take in all, however steadily its owner keeps sending.
    static constexpr std::chrono::milliseconds kWholeDeadline{30000};
    // The longest the read holds the event loop at a time, and the most of a format
    // asked for at once.
    static constexpr std::chrono::milliseconds kTurn{8};
    static constexpr uint32_t kPieceBytes = 64 * 1024;
    // A format whose data is larger is not read, unless the caller allows less.
    static constexpr qint64 kSizeLimit = 128 * 1024 * 1024;

    struct Result {
        // False when the owner did not answer in time (or the X server went away).
        bool answered = false;
        // Not answered because the read as a whole took its overall deadline, the owner
        // still sending.
        bool tooSlow = false;
        // Whether a program held the selection when the read began: an owner that refuses
        // every format offers nothing either, as the empty clipboard does.
        bool owned = false;
        // The owner answered a request with nothing (its list of formats, or a format).
        bool refused = false;
        // The formats the owner offers, its order; empty when nothing is on the clipboard.
        QStringList offered;
        // The formats asked for: their bytes, or a null array when the owner refused one.
        QHash<QString, QByteArray> data;
        // Formats given up on for their size (their data is a null array); the read
        // ends at the first.
        QSet<QString> tooLarge;
    };

    // The next format to ask for, given those offered and those read so far; none when
    // enough was read.
    using Chooser = std::function<std::optional<QString>(const QStringList& offered,
                                                         const QHash<QString, QByteArray>& read)>;
    using Finished = std::function<void(const Result& result)>;
    // The most bytes of a format the caller can use (at most `kSizeLimit`).
    using SizeLimit = std::function<qint64(const QString& format)>;

    // For a chooser of text: the first of `formats` (the caller's order of preference)
    // that is offered and not read yet; none once one of them was read. A format the
    // owner refused (read as a null array) leaves the next to ask for.
    [[nodiscard]] static std::optional<QString> firstUnreadText(const QStringList& formats,
                                                                const QStringList& offered,
                                                                const QHash<QString, QByteArray>& read);

    // Whether the program runs on X, where this read works. Elsewhere the platform's
    // clipboard is read as it is.
    [[nodiscard]] static bool available();

    // Starts on the next turn of the event loop; `finished` is called once, later, from
    // the event loop (drop the read from there with deleteLater). Dropping the read
    // before then calls nothing.
    ClipboardRead(Chooser choose, Finished finished, SizeLimit limit = {},
                  std::chrono::milliseconds deadline = kDeadline, QObject* parent = nullptr,
                  Selection selection = Selection::clipboard,
                  std::chrono::milliseconds wholeDeadline = kWholeDeadline);
    ~ClipboardRead() override;

private:
    void start();
    void readEvents();
    void handle(const xcb_generic_event_t* event);
    void selectionNotified(const xcb_selection_notify_event_t& event);
    // Asks for the reply property's value (up to the limit and one word more), deleting
    // it as it is read; the answer is read as it arrives, in `propertyArrived`.
    void requestProperty();
    // Takes the piece asked for when it has arrived; true when it had.
    bool pollProperty();
    void propertyArrived(std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply);
    // Gives up on the format asked for, for its size, and ends the read.
    void tooLarge();
    void targetsRead(const QByteArray& atoms);
    // Names the formats listed, a turn's worth at a time, then asks for the first wanted.
    void nameTargets();
    void formatRead(const QByteArray& bytes);
    void askNext();
    void ask(xcb_atom_t target);
    [[nodiscard]] xcb_atom_t intern(const QByteArray& name);
    void finish(bool answered);
    // Closes the read's connection; a transfer in increments under way is first handed
    // over to be taken to its end, unread.
    void closeConnection();

    Selection selection_;
    Chooser choose_;
    Finished finished_;
    SizeLimit limit_;
    // The limit of the format asked for.
    qint64 askingLimit_ = kSizeLimit;
    std::chrono::milliseconds deadline_;
    std::chrono::milliseconds wholeDeadline_;
    QTimer timer_;
    QTimer whole_;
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
    // The request for a piece of the property's value not yet answered in full, where
    // the next piece begins (in 32-bit units), and the value so far of a format sent
    // whole, with its format.
    std::optional<unsigned int> propertyRequest_;
    uint32_t propertyOffset_ = 0;
    QByteArray value_;
    uint8_t valueFormat_ = 0;
    // The owner announced its next increment while a piece was still being read.
    bool incrementWaiting_ = false;
    QByteArray increments_;
    QHash<QString, xcb_atom_t> atoms_;
    Result result_;
    bool done_ = false;
    // Reads the rest of the queued events on the next turn.
    QTimer rest_;
    // The formats listed, those named so far, the requests for the next names, and
    // the names offered so far (once each).
    std::vector<xcb_atom_t> unnamed_;
    std::size_t named_ = 0;
    std::deque<xcb_get_atom_name_cookie_t> names_;
    QSet<QString> offered_;
    // Names the rest of the formats on the next turn.
    QTimer naming_;
};

} // namespace kyrozand
