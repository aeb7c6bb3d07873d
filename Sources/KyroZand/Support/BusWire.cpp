/*
 * Speaks the D-Bus wire protocol over a plain Unix socket, without Qt's own bus classes. A bus
 * address is turned into a socket address, a login is made on it, and questions then go out in
 * batches while the reading side collects their answers by serial. Bytes that arrive past the last
 * answer stay with the login, so the next read starts exactly at a message boundary. Every wait
 * shares one rule of patience and ends as done, closed or silent, which the login and question
 * calls pass on to their caller. Separately, the process's own descriptors can be searched for
 * connections to a given bus, and those not kept can be shut down.
 */
#include "Support/BusWire.h"

#include <QDeadlineTimer>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kyrozand::BusWire {

// Only the first of the `;`-separated entries is looked at, even when a later one would be a Unix
// socket.
std::optional<SocketAddress> socketOf(const QByteArray& busAddress) {
    const QByteArray first = busAddress.split(';').front();
    if (!first.startsWith("unix:"))
        return std::nullopt;
    std::optional<QByteArray> path;
    bool abstract = false;
    // The pairs are split before the percent-decoding, so an escaped comma or equals sign inside a
    // name stays part of it. Keys other than the two known ones (a guid, say) are passed over, and
    // the last path or abstract name wins.
    for (const QByteArray& pair : first.mid(5).split(',')) {
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            continue;
        const QByteArray key = pair.left(equals);
        if (key == "path" || key == "abstract") {
            path = QByteArray::fromPercentEncoding(pair.mid(equals + 1));
            abstract = key == "abstract";
        }
    }
    SocketAddress result;
    result.address.sun_family = AF_UNIX;
    // An abstract name gives up the first byte of sun_path, which stays NUL to mark it; a path
    // needs a byte for its terminator, hence the `>=` below. With Linux's 108 bytes, a path may
    // have 107 bytes and an abstract name 106.
    const std::size_t room = sizeof(result.address.sun_path) - (abstract ? 1 : 0);
    if (!path || path->isEmpty() || std::size_t(path->size()) >= room)
        return std::nullopt;
    char* name = result.address.sun_path + (abstract ? 1 : 0);
    std::memcpy(name, path->constData(), std::size_t(path->size()));
    // The kernel takes the length as part of an abstract name, so it must count the leading NUL
    // and nothing after the last byte; a path counts its terminator instead. With sun_path at
    // offset 2, "/run/user/1000/bus" (18 bytes) gives 2 + 18 + 1 = 21, and the abstract name
    // "/tmp/a" gives 2 + 1 + 6 = 9.
    result.length = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) +
                              std::size_t(path->size()) + (abstract ? 0 : 1));
    return result;
}

namespace {

// A little-endian message being written.
class Writer {
public:
    // Alignment counts from the start of this writer's own bytes, so what it writes must later
    // begin at a multiple of 8 in the message.
    void pad(int alignment) {
        while (bytes.size() % alignment != 0)
            bytes.append('\0');
    }
    void byte(char value) { bytes.append(value); }
    void number(quint32 value) {
        pad(4);
        char raw[4];
        qToLittleEndian(value, raw);
        bytes.append(raw, 4);
    }
    // The length leaves out the closing NUL. "ab" takes 4 + 2 + 1 = 7 bytes, and a second text
    // then gets one byte of padding from number() before its own length.
    void text(const QByteArray& value) {
        number(quint32(value.size()));
        bytes.append(value);
        bytes.append('\0');
    }
    // Unlike a text, a signature has a one-byte length and needs no alignment.
    void signature(const QByteArray& value) {
        byte(char(value.size()));
        bytes.append(value);
        bytes.append('\0');
    }
    // One header field: its code, then a variant of `type`.
    void field(char code, char type, const QByteArray& value) {
        // Each field is a struct, which the protocol aligns to 8. The code, the type's length, the
        // type and its NUL fill 4 bytes, so a text's length follows without padding: destination
        // ":1.5" takes 4 + 4 + 5 = 13 bytes, and the next field starts at 16.
        pad(8);
        byte(code);
        signature(QByteArray(1, type));
        if (type == 'g')
            signature(value);
        else
            text(value);
    }
    void numberField(char code, quint32 value) {
        pad(8);
        byte(code);
        signature("u");
        number(value);
    }
    QByteArray bytes;
};

// The protocol's header field codes, used both for writing fields and for sorting those that are
// read.
enum Field : char {
    pathField = 1,
    interfaceField = 2,
    memberField = 3,
    errorNameField = 4,
    replySerialField = 5,
    destinationField = 6,
    senderField = 7,
    signatureField = 8,
};

// Lays out a message: the fixed header, the fields `addFields` writes, then `body`.
QByteArray message(quint8 type, quint8 flags, quint32 serial, const std::function<void(Writer&)>& addFields,
                   const QByteArray& body) {
    Writer w;
    w.byte('l');
    w.byte(char(type));
    w.byte(char(flags));
    w.byte('\x01');
    w.number(quint32(body.size()));
    w.number(serial);
    w.number(0); // the fields' length, set below
    // Always 16 here: four single bytes and three numbers. The fields' length sits in the last of
    // those numbers, at offset 12.
    const qsizetype fieldsStart = w.bytes.size();
    addFields(w);
    // Measured before the padding that follows, because the protocol does not count that padding
    // in the fields' length. The padding itself is needed even without a body.
    qToLittleEndian(quint32(w.bytes.size() - fieldsStart), w.bytes.data() + 12);
    w.pad(8);
    return w.bytes + body;
}

// The texts as a body of the signature "ss…" (a body starts aligned to 8).
QByteArray textBody(const QByteArrayList& texts) {
    // A separate writer starts at offset 0, which gives the same alignment as the real position,
    // since the header before it ends at a multiple of 8.
    Writer w;
    for (const QByteArray& each : texts)
        w.text(each);
    return w.bytes;
}

// Reads a message's values in its own byte order.
class Reader {
public:
    Reader(const QByteArray& bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    // Rounds the position up: 13 aligned to 8 becomes 16, and 16 stays 16. Landing exactly on the
    // end still counts as success; the read that follows does its own check for room.
    bool align(qsizetype alignment) {
        at_ = (at_ + alignment - 1) / alignment * alignment;
        return at_ <= bytes_.size();
    }
    std::optional<quint8> byte() {
        if (at_ + 1 > bytes_.size())
            return std::nullopt;
        return quint8(bytes_.at(at_++));
    }
    std::optional<quint32> number() {
        if (!align(4) || at_ + 4 > bytes_.size())
            return std::nullopt;
        const quint32 value = big_ ? qFromBigEndian<quint32>(bytes_.constData() + at_)
                                   : qFromLittleEndian<quint32>(bytes_.constData() + at_);
        at_ += 4;
        return value;
    }
    // The extra 1 is the closing NUL: it must be there, and is stepped over, but is not part of
    // the value.
    std::optional<QByteArray> text() {
        const std::optional<quint32> length = number();
        if (!length || at_ + qsizetype(*length) + 1 > bytes_.size())
            return std::nullopt;
        QByteArray value = bytes_.mid(at_, *length);
        at_ += qsizetype(*length) + 1;
        return value;
    }
    std::optional<QByteArray> signature() {
        const std::optional<quint8> length = byte();
        if (!length || at_ + *length + 1 > bytes_.size())
            return std::nullopt;
        QByteArray value = bytes_.mid(at_, *length);
        at_ += *length + 1;
        return value;
    }
    qsizetype at() const { return at_; }
    void seek(qsizetype at) { at_ = at; }

private:
    // A reference, not a copy: the message must outlive its reader.
    const QByteArray& bytes_;
    bool big_;
    // Counted from the message's first byte, which is what the protocol's alignment refers to.
    qsizetype at_ = 0;
};

constexpr qsizetype kFixedHeader = 16;
// The bus's own limit for one message.
constexpr qint64 kLongestMessage = 128 * 1024 * 1024;

} // namespace

std::optional<qsizetype> frameLength(const QByteArray& bytes) {
    if (bytes.size() < kFixedHeader)
        return std::nullopt;
    const char order = bytes.at(0);
    if (order != 'l' && order != 'B')
        return -1;
    const auto read = [&](int at) {
        return order == 'B' ? qFromBigEndian<quint32>(bytes.constData() + at)
                            : qFromLittleEndian<quint32>(bytes.constData() + at);
    };
    // 64-bit sums, so that two large 32-bit lengths cannot wrap around and pass the limit below.
    // With 61 bytes of fields and a body of 4, the header is rounded up from 77 to 80 and the
    // message is 84 bytes long.
    const qint64 fields = read(12);
    const qint64 body = read(4);
    const qint64 length = (kFixedHeader + fields + 7) / 8 * 8 + body;
    if (length > kLongestMessage)
        return -1;
    return qsizetype(length);
}

std::optional<Frame> readFrame(const QByteArray& bytes) {
    const std::optional<qsizetype> length = frameLength(bytes);
    if (!length || *length < kFixedHeader || bytes.size() < *length)
        return std::nullopt;
    const bool big = bytes.at(0) == 'B';
    Frame frame;
    frame.type = quint8(bytes.at(1));
    frame.flags = quint8(bytes.at(2));
    Reader r(bytes, big);
    // Skips the four single bytes and the body's length; the serial is at 8, the fields' length at
    // 12, and the first field at 16.
    r.seek(8);
    frame.serial = r.number().value_or(0);
    const quint32 fieldsLength = r.number().value_or(0);
    const qsizetype fieldsEnd = kFixedHeader + qsizetype(fieldsLength);
    QByteArray bodySignature;
    // Each field starts on a multiple of 8, so the alignment comes before the check for the end. A
    // field with an unknown code still has its value read, since that is the only way to reach the
    // next one.
    while (r.align(8) && r.at() < fieldsEnd) {
        const std::optional<quint8> code = r.byte();
        const std::optional<QByteArray> type = r.signature();
        if (!code || !type || type->size() != 1)
            return std::nullopt;
        switch (type->at(0)) {
        case 'o':
        case 's': {
            const std::optional<QByteArray> value = r.text();
            if (!value)
                return std::nullopt;
            switch (*code) {
            case pathField:
                frame.path = *value;
                break;
            case interfaceField:
                frame.interface = *value;
                break;
            case memberField:
                frame.member = *value;
                break;
            case destinationField:
                frame.destination = *value;
                break;
            case senderField:
                frame.sender = *value;
                break;
            default:
                break;
            }
            break;
        }
        case 'g': {
            const std::optional<QByteArray> value = r.signature();
            if (!value)
                return std::nullopt;
            if (*code == signatureField)
                bodySignature = *value;
            break;
        }
        case 'u':
        case 'h': {
            const std::optional<quint32> value = r.number();
            if (!value)
                return std::nullopt;
            if (*code == replySerialField)
                frame.replySerial = *value;
            break;
        }
        case 'y':
            if (!r.byte())
                return std::nullopt;
            break;
        default:
            return std::nullopt; // no field of the bus has another type
        }
    }
    r.seek((fieldsEnd + 7) / 8 * 8);
    // The signature tells which values the body holds. Reading stops at the first that is not a
    // text, because the position of anything after it would depend on that value's layout: "ssus"
    // gives two texts, not three.
    for (const char type : std::as_const(bodySignature)) {
        if (type != 's')
            break;
        const std::optional<QByteArray> text = r.text();
        if (!text)
            break;
        frame.texts << *text;
    }
    return frame;
}

QByteArray methodCall(quint32 serial, const QByteArray& destination, const QByteArray& path,
                      const QByteArray& interface, const QByteArray& member, const QByteArrayList& texts) {
    return message(
        Frame::methodCall, 0, serial,
        [&](Writer& w) {
            w.field(pathField, 'o', path);
            if (!destination.isEmpty())
                w.field(destinationField, 's', destination);
            w.field(interfaceField, 's', interface);
            w.field(memberField, 's', member);
            // One 's' for each text, so three texts give "sss". With no texts the field is left
            // out, matching the empty body.
            if (!texts.isEmpty())
                w.field(signatureField, 'g', QByteArray(texts.size(), 's'));
        },
        textBody(texts));
}

QByteArray reply(quint32 serial, quint32 replySerial, const QByteArray& destination, const QByteArray& sender,
                 const QByteArray& text, const QByteArray& errorName) {
    // The presence of an error name alone decides between a return and an error; the text is sent
    // either way, even when empty.
    const bool isError = !errorName.isEmpty();
    return message(
        isError ? Frame::error : Frame::methodReturn, Frame::noReplyExpected, serial,
        [&](Writer& w) {
            if (isError)
                w.field(errorNameField, 's', errorName);
            w.numberField(replySerialField, replySerial);
            w.field(destinationField, 's', destination);
            w.field(senderField, 's', sender);
            w.field(signatureField, 'g', "s");
        },
        textBody({text}));
}

namespace {

// From waitFor, `done` only means that the socket is worth trying again; from sendAll and receive,
// that bytes were passed.
enum class Io { done, closed, silent };

// Waits for `events` on `fd`: as long as the peer is waited for, one stretch of
// `patience.silentAfterMs` after another.
Io waitFor(int fd, short events, const Patience& patience) {
    for (;;) {
        // A new stretch each time round. With 3000 ms and a `stillWaiting` that says yes twice and
        // then no, the wait gives up after 9000 ms.
        const QDeadlineTimer stretch(patience.silentAfterMs);
        for (;;) {
            pollfd watched{fd, events, 0};
            const qint64 remaining = stretch.remainingTime();
            if (remaining == 0)
                break;
            // The cap keeps the value within poll's int; a longer stretch simply takes several
            // polls. An interrupted poll goes round again with only the time that remains.
            const int ready = ::poll(&watched, 1, int(std::min<qint64>(remaining, 60000)));
            if (ready > 0)
                return Io::done; // readiness, a hang-up or an error: the next call tells which
            if (ready < 0 && errno != EINTR)
                return Io::closed;
        }
        // Without a `stillWaiting`, the first silent stretch ends the wait.
        if (!patience.stillWaiting || !patience.stillWaiting())
            return Io::silent;
    }
}

Io sendAll(int fd, const QByteArray& bytes, const Patience& patience) {
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that could end the process. MSG_DONTWAIT makes a full buffer return EAGAIN, so that the
        // waiting is done under `patience`.
        const ssize_t wrote = ::send(fd, bytes.constData() + sent, std::size_t(bytes.size() - sent),
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0 && errno == EAGAIN) {
            if (const Io io = waitFor(fd, POLLOUT, patience); io != Io::done)
                return io;
            continue;
        }
        return Io::closed;
    }
    return Io::done;
}

// Reads what comes next, appending it to `into`.
Io receive(int fd, QByteArray& into, const Patience& patience) {
    // Reads first and waits only when nothing is there. One successful read is enough to return,
    // whether or not it completes a message; callers loop until they have what they need.
    for (;;) {
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) {
            into.append(buffer, got);
            return Io::done;
        }
        if (got == 0)
            return Io::closed;
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            return Io::closed;
        if (const Io io = waitFor(fd, POLLIN, patience); io != Io::done)
            return io;
    }
}

// Only for a wait that failed: `done` would come out as closed.
Wait waitOf(Io io) {
    return io == Io::silent ? Wait::silent : Wait::closed;
}

// Reads messages until the answers to serials `first` to `last`; what came after them
// stays in `unread`.
Wait answersTo(Login& login, quint32 first, quint32 last, const Patience& patience,
               std::vector<Frame>* answers) {
    // One slot per serial, found by its distance from `first`: with serials 2 to 4, the answer to
    // 3 goes into slot 1. Answers may thus arrive in any order and still be handed over in the
    // order of the calls.
    std::vector<std::optional<Frame>> got(last - first + 1);
    qsizetype missing = qsizetype(got.size());
    while (missing > 0) {
        const std::optional<qsizetype> length = frameLength(login.unread);
        if (length && *length < 0)
            return Wait::refused; // not the bus's protocol
        if (length && login.unread.size() >= *length) {
            const std::optional<Frame> frame = readFrame(login.unread.left(*length));
            login.unread.remove(0, *length);
            if (!frame)
                return Wait::refused;
            // The last condition keeps a second answer to the same serial from being counted,
            // which would end the loop with another slot still empty.
            if ((frame->type == Frame::methodReturn || frame->type == Frame::error) &&
                frame->replySerial >= first && frame->replySerial <= last &&
                !got[frame->replySerial - first]) {
                got[frame->replySerial - first] = frame;
                --missing;
            }
            continue;
        }
        if (const Io io = receive(login.fd, login.unread, patience); io != Io::done)
            return waitOf(io);
    }
    // `missing` is 0 here, so every slot holds a frame. On any earlier return `answers` is left as
    // it was.
    if (answers != nullptr) {
        answers->clear();
        for (std::optional<Frame>& each : got)
            answers->push_back(std::move(*each));
    }
    return Wait::answered;
}

} // namespace

Wait logIn(const QByteArray& address, const Patience& patience, Login& login) {
    const std::optional<SocketAddress> socket = socketOf(address);
    if (!socket)
        return Wait::notThere; // an address of another kind: Qt connects as it always did
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Wait::silent; // no descriptor now; perhaps at the next try
    // From here on every early return closes the socket through this guard; only a complete login
    // sets `kept`.
    bool kept = false;
    struct Closer {
        int fd;
        bool& kept;
        ~Closer() {
            if (!kept)
                ::close(fd);
        }
    } closer{fd, kept};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&socket->address), socket->length) != 0) {
        // A full backlog is a daemon that is not taking its connections; anything else
        // is a bus that is not there, which its users already handle.
        return errno == EAGAIN || errno == EINPROGRESS ? Wait::silent : Wait::notThere;
    }
    // The bus's own authentication: a NUL byte, then our uid.
    QByteArray greeting(1, '\0');
    // EXTERNAL wants the uid's decimal digits as text, each byte in hex: uid 1000 becomes
    // "31303030".
    greeting += "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (const Io io = sendAll(fd, greeting, patience); io != Io::done)
        return waitOf(io);
    QByteArray line;
    while (!line.contains("\r\n"))
        if (const Io io = receive(fd, line, patience); io != Io::done)
            return waitOf(io);
    // "REJECTED …": a daemon at work, which refuses Qt's login as quickly.
    if (!line.startsWith("OK "))
        return Wait::refused;
    // The server's guid lies between "OK " and the line's end. Whatever was read past that line
    // goes to `unread`, as the start of the message stream.
    const qsizetype end = line.indexOf("\r\n");
    login.fd = fd;
    login.guid = line.mid(3, end - 3).trimmed();
    login.unread = line.mid(end + 2);
    login.lastSerial = 1;
    const QByteArray hello =
        methodCall(1, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    // The text protocol ends with BEGIN's line, and messages may follow directly, so Hello goes
    // out with it rather than after another wait. Hello must be the first call: the bus answers it
    // with the connection's unique name.
    if (const Io io = sendAll(fd, QByteArray("BEGIN\r\n") + hello, patience); io != Io::done)
        return waitOf(io);
    std::vector<Frame> answer;
    const Wait waited = answersTo(login, 1, 1, patience, &answer);
    if (waited != Wait::answered)
        return waited;
    if (answer.front().type != Frame::methodReturn || answer.front().texts.isEmpty())
        return Wait::refused;
    login.uniqueName = answer.front().texts.front();
    kept = true;
    return Wait::answered;
}

Wait ask(Login& login, const std::vector<std::function<QByteArray(quint32 serial)>>& calls,
         const Patience& patience, std::vector<Frame>* answers) {
    // Without calls, the range of serials would be empty and there would be no answer to wait for;
    // `answers` is not touched.
    if (calls.empty())
        return Wait::answered;
    const quint32 first = login.lastSerial + 1;
    QByteArray out;
    // With `lastSerial` at 1, three calls get the serials 2, 3 and 4. Each function must put the
    // serial it is given into its message, or its answer will not be recognised. The serials stay
    // used even when the sending fails.
    for (const auto& call : calls)
        out += call(++login.lastSerial);
    if (const Io io = sendAll(login.fd, out, patience); io != Io::done)
        return waitOf(io);
    return answersTo(login, first, login.lastSerial, patience, answers);
}

// The first argument of this signal is the name whose owner changed, so `arg0` limits the rule to
// that one name.
QByteArray ownerChangeRule(const QByteArray& name) {
    return "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
           "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
           name + "'";
}

namespace {

// Whether `peer`, a socket's peer address, is the bus's socket.
bool isBusSocket(const sockaddr_un& peer, socklen_t length, const SocketAddress& bus) {
    // A length that ends where the name would begin belongs to a peer without a name.
    if (peer.sun_family != AF_UNIX || length <= socklen_t(offsetof(sockaddr_un, sun_path)))
        return false;
    if (bus.address.sun_path[0] != '\0') // a path: the kernel may give it with or without its end
        return std::strncmp(peer.sun_path, bus.address.sun_path, sizeof peer.sun_path) == 0;
    // An abstract name has no terminator and may contain NUL bytes, so both length and bytes must
    // agree.
    return length == bus.length && std::memcmp(peer.sun_path, bus.address.sun_path,
                                               std::size_t(length) - offsetof(sockaddr_un, sun_path)) == 0;
}

// Whether descriptor `fd` is a connection to the bus's socket; its identity in `inode`.
bool connectsTo(int fd, const SocketAddress& bus, ino_t& inode) {
    sockaddr_un peer{};
    socklen_t length = sizeof peer;
    struct stat status {};
    // getpeername fails for anything that is not a connected socket, which sorts out files and
    // pipes among the descriptors.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        !isBusSocket(peer, length, bus) || ::fstat(fd, &status) != 0)
        return false;
    inode = status.st_ino;
    return true;
}

// The descriptors of this process that are connections to `bus`, with their identities.
std::vector<std::pair<int, ino_t>> connectionsTo(const SocketAddress& bus) {
    std::vector<std::pair<int, ino_t>> found;
    DIR* folder = ::opendir("/proc/self/fd");
    if (folder == nullptr)
        return found;
    while (const dirent* entry = ::readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        ino_t inode = 0;
        // Takes only entries that are numbers throughout, which leaves out "." and "..", and skips
        // the descriptor that this listing itself uses.
        if (end != entry->d_name && *end == '\0' && fd != ::dirfd(folder) && connectsTo(int(fd), bus, inode))
            found.emplace_back(int(fd), inode);
    }
    ::closedir(folder);
    return found;
}

} // namespace

// Inodes rather than descriptor numbers, since a number can soon stand for another file. Two
// descriptors of one socket give the same inode twice.
std::vector<ino_t> socketsTo(const SocketAddress& bus) {
    std::vector<ino_t> found;
    for (const auto& [fd, inode] : connectionsTo(bus))
        found.push_back(inode);
    return found;
}

// Each is ended through a descriptor of our own (a copy, checked again): a descriptor
// number that another thread closes and reuses meanwhile names another file, but the
// copy still names what was checked. Only descriptors that were such connections are
// copied (closing a copy of a file would let go of the process's locks on it).
void cutSocketsTo(const SocketAddress& bus, const std::vector<ino_t>& kept) {
    for (const auto& [fd, inode] : connectionsTo(bus)) {
        if (std::find(kept.begin(), kept.end(), inode) != kept.end())
            continue;
        const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (copy < 0)
            continue;
        ino_t again = 0;
        // The shutdown acts on the socket itself, so whoever holds the original descriptor sees
        // the connection end, yet still owns that descriptor and has to close it. Only the copy is
        // closed here.
        if (connectsTo(copy, bus, again) && std::find(kept.begin(), kept.end(), again) == kept.end())
            ::shutdown(copy, SHUT_RDWR);
        ::close(copy);
    }
}

} // namespace kyrozand::BusWire
