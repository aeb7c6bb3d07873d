/*
 * Connects a plugin process to a TCP port on the loopback address, sends a token line there and
 * then exchanges messages. The port and token come from environment variables, and without a valid
 * pair no channel is made. One thread does the socket work; send, stop and the destructor change
 * the shared State under its lock and wake that thread's poll through an eventfd. Messages sent
 * before start wait in the queue behind the token. The receiver runs on the channel's thread and
 * gets an empty optional when the channel ends, unless the channel was destroyed first.
 */
#include "zand/PluginApplicationChannel.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "zand/PluginLines.h"

extern char** environ;

namespace zand {

// Held by shared_ptr from both the channel and its thread's lambda, so it lives until the later of
// the two lets go.
struct PluginApplicationChannel::State {
    std::mutex lock;
    // Guarded by `lock`.
    bool started = false;
    bool stopRequested = false;
    bool ended = false;
    bool detached = false; // the owner went away: end without telling anyone
    std::size_t queuedBytes = 0;
    std::deque<std::string> outgoing; // the token line first, then messages
    Receiver receiver;
    // The channel's thread only.
    int socket = -1;
    int wake = -1;
    std::uint16_t port = 0;
    std::thread thread;

    // The wake descriptor is closed only here, not in end(), because send and stop may still
    // notify after the channel has ended.
    ~State() {
        if (wake >= 0)
            ::close(wake);
    }
    // An eventfd adds up what is written to it, so several calls before the thread wakes merge
    // into one wake-up.
    void notify() const {
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }
    void run();
    void end();
};

namespace {

// Decodes one UTF-8 code point; none for malformed input.
std::optional<char32_t> nextCodePoint(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // The lead byte's high bits give the length; 0 marks a continuation byte or another byte that
    // cannot start a sequence.
    int length = lead < 0x80           ? 1
                 : (lead >> 5) == 0x6  ? 2
                 : (lead >> 4) == 0xE  ? 3
                 : (lead >> 3) == 0x1E ? 4
                                       : 0;
    if (length == 0 || at + static_cast<std::size_t>(length) > text.size())
        return std::nullopt;
    // The mask keeps the lead byte's payload bits, and each following byte adds six. For EF BC 91
    // the length is 3, the lead gives 0xF, then 0x3FC, then 0xFF11, the full-width digit one.
    char32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + static_cast<std::size_t>(i));
        if ((next >> 6) != 0x2)
            return std::nullopt;
        value = (value << 6) | (next & 0x3F);
    }
    at += static_cast<std::size_t>(length);
    return value;
}

// Accepts a hyphen and hexadecimal digits in either case, both in ASCII and in their full-width
// forms from U+FF10, U+FF21 and U+FF41.
bool tokenCharacter(char32_t c) {
    const auto in = [c](char32_t low, char32_t high) { return c >= low && c <= high; };
    return c == U'-' || in(U'0', U'9') || in(U'a', U'f') || in(U'A', U'F') || in(0xFF10, 0xFF19) ||
           in(0xFF21, 0xFF26) || in(0xFF41, 0xFF46);
}

} // namespace

// Reads a decimal port from 1 to 65535 with an optional sign: "+8080" gives 8080, while "", "+",
// "0", "-80" and "80 " give nothing.
std::optional<std::uint16_t> PluginApplicationChannel::parsePort(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next step and 655359
        // after it, and a long string of digits cannot overflow 32 bits.
        if (value > 65'535)
            return std::nullopt;
    }
    // "-0" is zero; any other negative number is not a port.
    if (value == 0 || negative)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// The length is counted in code points, not bytes: a full-width digit takes three bytes but counts
// once. Malformed UTF-8 fails at once.
bool PluginApplicationChannel::isToken(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        const auto c = nextCodePoint(text, at);
        if (!c || !tokenCharacter(*c))
            return false;
        ++count;
    }
    return count == tokenLength;
}

PluginApplicationChannel::Environment PluginApplicationChannel::processEnvironment() {
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Split at the first "=", so a value may itself contain more of them; an entry without one
        // is skipped.
        const auto equals = text.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
    }
    return environment;
}

// Returns null, rather than an error, when the port is unset, empty or out of range, or the token
// is missing or malformed. Nothing is connected yet; that waits for start.
std::unique_ptr<PluginApplicationChannel> PluginApplicationChannel::make(const Environment& environment) {
    const auto port = environment.find(portVariable);
    if (port == environment.end() || port->second.empty())
        return nullptr;
    const auto number = parsePort(port->second);
    const auto token = environment.find(tokenVariable);
    if (!number || token == environment.end() || !isToken(token->second))
        return nullptr;
    return std::unique_ptr<PluginApplicationChannel>(new PluginApplicationChannel(*number, token->second));
}

PluginApplicationChannel::PluginApplicationChannel(std::uint16_t port, std::string token)
    : state_(std::make_shared<State>()) {
    state_->port = port;
    // Non-blocking, so neither notify nor the thread's read of the counter can hang.
    state_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The token line is not counted against the limit.
    state_->outgoing.push_back(std::move(token) + "\n");
}

PluginApplicationChannel::~PluginApplicationChannel() {
    {
        std::lock_guard guard(state_->lock);
        state_->detached = true;
        state_->receiver = nullptr;
    }
    // The flag must be set before this wake-up, or the thread could look, find nothing and sleep
    // on while join waits for it.
    state_->notify();
    if (state_->thread.joinable()) {
        // Destroyed from its own receiver: the thread finishes by itself.
        if (state_->thread.get_id() == std::this_thread::get_id())
            state_->thread.detach();
        else
            state_->thread.join();
    }
}

// Only the first call counts; a later one returns and its receiver is dropped.
void PluginApplicationChannel::start(Receiver receiver) {
    {
        std::lock_guard guard(state_->lock);
        if (state_->started)
            return;
        state_->started = true;
        state_->receiver = std::move(receiver);
    }
    state_->thread = std::thread([state = state_] { state->run(); });
}

// May be called before start, when lines simply queue up. Once the channel has ended, messages are
// silently discarded.
void PluginApplicationChannel::send(const PluginMessage& message) {
    std::string line = message.encoded();
    {
        std::lock_guard guard(state_->lock);
        if (state_->ended)
            return;
        if (state_->queuedBytes + line.size() > maximumQueuedBytes) {
            // Going over the limit ends the whole channel instead of losing one message from the
            // middle of the stream.
            state_->stopRequested = true;
        } else {
            state_->queuedBytes += line.size();
            state_->outgoing.push_back(std::move(line));
        }
    }
    state_->notify();
}

// Asks the thread to end and does not wait for it. Lines still queued are dropped. Called before
// start, it makes the thread end on its first pass, and the receiver is told then.
void PluginApplicationChannel::stop() {
    {
        std::lock_guard guard(state_->lock);
        state_->stopRequested = true;
    }
    state_->notify();
}

// Runs on the channel's thread only. The first call does the work and later ones return, so the
// receiver hears of the end at most once.
void PluginApplicationChannel::State::end() {
    Receiver told;
    {
        std::lock_guard guard(lock);
        if (ended)
            return;
        ended = true;
        // Moved out here and called after the lock is released, so the receiver may call send or
        // stop without deadlock.
        told = std::move(receiver);
        receiver = nullptr;
        outgoing.clear();
        queuedBytes = 0;
    }
    if (socket >= 0) {
        ::close(socket);
        socket = -1;
    }
    if (told)
        told(std::nullopt);
}

void PluginApplicationChannel::State::run() {
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool connected = false;
    // A non-blocking connect normally reports EINPROGRESS; the result is collected in the loop. On
    // a real failure end() sets `ended`, and the loop leaves on its first pass.
    if (socket < 0 || (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
                       errno != EINPROGRESS))
        end();

    PluginLines lines;
    bool tokenSent = false;
    std::size_t written = 0; // of the front of `outgoing`
    std::string buffer(receiveBytes, '\0');
    for (;;) {
        bool stopping, gone, pending;
        {
            std::lock_guard guard(lock);
            stopping = stopRequested;
            gone = detached;
            pending = !outgoing.empty();
        }
        // Looked at before the stop flag, so a channel both stopped and destroyed ends without
        // calling its receiver.
        if (gone) {
            {
                std::lock_guard guard(lock);
                receiver = nullptr;
            }
            end();
            break;
        }
        if (stopping)
            end();
        {
            std::lock_guard guard(lock);
            if (ended)
                break;
        }
        // Replies are not awaited until the token is out. POLLOUT is asked for only while
        // connecting or with lines queued, since an idle socket is nearly always writable and poll
        // would return without pause.
        pollfd fds[2] = {{wake, POLLIN, 0},
                         {socket,
                          static_cast<short>((connected && tokenSent ? POLLIN : 0) |
                                             (!connected || pending ? POLLOUT : 0)),
                          0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            end();
            break;
        }
        // Reading resets the counter; otherwise poll would return at once for ever. The flags are
        // read again after this, so a change made meanwhile is not missed.
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!::read(wake, &count, sizeof count);
        }
        const short events = fds[1].revents;
        // Writability or an error means the connect attempt is over, and SO_ERROR tells how it
        // went.
        if (!connected && (events & (POLLOUT | POLLERR | POLLHUP))) {
            int error = 0;
            socklen_t length = sizeof error;
            (void)::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
            if (error != 0) {
                end();
                continue;
            }
            connected = true;
        }
        if (connected && (events & POLLOUT)) {
            for (;;) {
                const std::string* front = nullptr;
                {
                    // Only this thread pops; `send` appends, which leaves the front in place.
                    std::lock_guard guard(lock);
                    if (outgoing.empty())
                        break;
                    front = &outgoing.front();
                }
                // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that
                // would kill the process.
                const ssize_t n =
                    ::send(socket, front->data() + written, front->size() - written, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR)
                    continue;
                // The socket's buffer is full. `written` keeps its value, so after 60 of 100 bytes
                // the next POLLOUT resumes with the last 40.
                if (n < 0 && errno == EAGAIN)
                    break;
                if (n < 0) {
                    end();
                    break;
                }
                written += static_cast<std::size_t>(n);
                if (written < front->size())
                    continue;
                written = 0;
                std::lock_guard guard(lock);
                // The first line popped is the token, which was never added to queuedBytes;
                // subtracting it would wrap the unsigned count.
                if (tokenSent)
                    queuedBytes -= front->size();
                outgoing.pop_front();
                tokenSent = true;
            }
        }
        if (connected && tokenSent && (events & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n > 0) {
                std::vector<PluginMessage> messages;
                try {
                    messages = lines.append(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
                } catch (const std::exception&) {
                    // A message stream that cannot be parsed ends the channel.
                    end();
                    continue;
                }
                for (auto& message : messages) {
                    Receiver deliver;
                    {
                        // Fetched anew for each message, because an earlier one may have made the
                        // receiver destroy the channel, and the rest must then not be delivered.
                        // The copy is called without the lock held.
                        std::lock_guard guard(lock);
                        deliver = receiver;
                    }
                    if (deliver)
                        deliver(std::move(message));
                }
                continue;
            }
            // Reached when the peer has closed the connection (recv returned 0) or on a lasting
            // read error.
            end();
        }
    }
}

} // namespace zand
