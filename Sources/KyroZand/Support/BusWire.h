#pragma once

#include <QByteArray>
#include <QByteArrayList>

#include <functional>
#include <optional>
#include <vector>

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

// The bus's own protocol, as much of it as a thread of ours needs to talk to a bus daemon
// without Qt: its socket, its login, and its messages, framed and built.
namespace kyrozand::BusWire {

struct SocketAddress {
    sockaddr_un address{};
    socklen_t length = 0;
};

// The socket of the first entry of a bus address, when it is a plain Unix socket (a path
// or an abstract name); nullopt for an address of another kind.
std::optional<SocketAddress> socketOf(const QByteArray& busAddress);

// One message on the wire.
struct Frame {
    enum Type : quint8 { invalid = 0, methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
    static constexpr quint8 noReplyExpected = 0x1;

    quint8 type = invalid;
    quint8 flags = 0;
    quint32 serial = 0;
    quint32 replySerial = 0; // for a return or an error
    QByteArray path;
    QByteArray interface;
    QByteArray member;
    QByteArray destination;
    QByteArray sender;
    QByteArrayList texts; // the body's leading values that are texts
};

// The whole length of the message at the start of `bytes`, once its fixed header is
// there; nullopt before then. -1 for bytes that are no message.
std::optional<qsizetype> frameLength(const QByteArray& bytes);
// Reads the message that `bytes` holds whole (as frameLength measured it).
std::optional<Frame> readFrame(const QByteArray& bytes);

// A method call, little-endian, with text arguments.
QByteArray methodCall(quint32 serial, const QByteArray& destination, const QByteArray& path,
                      const QByteArray& interface, const QByteArray& member,
                      const QByteArrayList& texts = {});
// The bus's answer to `replySerial`, from `sender` to `destination`: one text, or, with
// `errorName`, an error whose message is that text.
QByteArray reply(quint32 serial, quint32 replySerial, const QByteArray& destination, const QByteArray& sender,
                 const QByteArray& text, const QByteArray& errorName = {});

// How a wait for the bus ended.
enum class Wait { answered, silent, closed, refused, notThere };

// A wait for one answer gives up once nothing came for `silentAfterMs`, unless
// `stillWaiting` (asked then, once per such stretch) says to go on: a bus that answers
// slowly is still waited for, as long as its caller wants.
struct Patience {
    int silentAfterMs = 3000;
    std::function<bool()> stillWaiting;
};

// A connection of ours to a bus, logged in.
struct Login {
    int fd = -1; // owned by whoever takes it
    QByteArray guid;
    QByteArray uniqueName;
    quint32 lastSerial = 1; // the Hello's; a question of ours after it takes the next
    QByteArray unread;      // what came after the last answer read, starting a message
};

// Connects to the bus at `address` and logs in (authentication, then the bus's Hello),
// without passing descriptors. The socket is closed again unless the login ends answered.
Wait logIn(const QByteArray& address, const Patience& patience, Login& login);

// Asks `calls` (method calls, each numbered with the serial after the last one asked,
// in turn) on a logged-in connection all at once, and waits for every answer (a return
// or an error both count); other messages that come meanwhile are read and dropped. The
// answers in `answers`, in the order of the calls.
Wait ask(Login& login, const std::vector<std::function<QByteArray(quint32 serial)>>& calls,
         const Patience& patience, std::vector<Frame>* answers = nullptr);

// A match rule for the bus's news of a change of `name`'s owner.
QByteArray ownerChangeRule(const QByteArray& name);

// The identities (inodes) of this process's connections to `bus`.
std::vector<ino_t> socketsTo(const SocketAddress& bus);
// Ends (shuts down) every connection of this process to `bus` that is not among `kept`.
void cutSocketsTo(const SocketAddress& bus, const std::vector<ino_t>& kept);

} // namespace kyrozand::BusWire
