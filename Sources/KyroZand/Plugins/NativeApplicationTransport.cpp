#include "Plugins/NativeApplicationTransport.h"

#include <QDebug>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <unistd.h>
#include <utility>

#include "Plugins/PluginChildWatch.h"
#include "Plugins/PluginLog.h"
#include "Support/ChildOutputLog.h"
#include "Support/ChildProcess.h"
#include "zand/LogBudget.h"
#include "zand/PeerAccount.h"
#include "zand/PluginLines.h"

extern char** environ;

namespace kyrozand {

namespace {

std::string freshToken() {
    const auto part = [] {
        return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    };
    return part() + part();
}

} // namespace

// Everything that touches sockets or the process runs here, on the transport's thread.
class ApplicationEndpoint final : public QObject {
public:
    ApplicationEndpoint(std::string token, std::shared_ptr<PluginWorkerReports> reports, std::string pluginID,
                        std::shared_ptr<std::atomic<bool>> connected)
        : token_(std::move(token)), reports_(std::move(reports)), pluginID_(std::move(pluginID)),
          connected_(std::move(connected)) {}
    ~ApplicationEndpoint() override {
        if (!stopped_)
            stop();
    }

    // On the transport's thread: the port, or the error text.
    std::variant<quint16, QString> listen(const std::string& hello) {
        hello_ = hello;
        server_ = new QTcpServer(this);
        server_->setMaxPendingConnections(NativeApplicationTransport::maximumPending);
        if (!server_->listen(QHostAddress::LocalHost, 0))
            return server_->errorString();
        connect(server_, &QTcpServer::newConnection, this, &ApplicationEndpoint::accept);
        connect(server_, &QTcpServer::acceptError, this, [this] {
            if (!stopped_ && connection_ == nullptr)
                reports_->failure(
                    {{}, "the loopback listener failed: " + server_->errorString().toStdString(), {}});
        });
        return server_->serverPort();
    }

    void open(const std::string& executable, const std::string& pluginID,
              const NativeApplicationTransport::Environment& environment) {
        if (stopped_)
            return;
        ChildProcess::SpawnRequest request;
        request.executable = executable;
        request.arguments = {executable, NativeApplicationTransport::argument};
        std::vector<std::string> variables;
        for (const auto& [name, value] : environment)
            variables.push_back(name + "=" + value);
        request.environment = std::move(variables);
        const auto errorPath = ChildOutputLog::pluginFile(pluginID);
        auto errors = errorPath ? ChildOutputLog::start(*errorPath) : nullptr;
        request.standardError = errors ? errors->childEnd() : ChildProcess::nullDevice;
        // The application's end shows through its connection; its guard ends what it
        // started with it, also when this program dies. Whether it could start is known
        // now (no process) or later, from the watching thread; either is told alike.
        const auto notStarted = [reports = reports_](const std::string& error) {
            reports->failure({{}, "the application could not be started: " + error, {}});
        };
        try {
            application_ =
                PluginChildWatch::start(std::move(request), {{}, {}, notStarted}, std::move(errors));
        } catch (const std::system_error& e) {
            notStarted(e.what());
        }
    }

    void send(const QByteArray& bytes) {
        if (stopped_)
            return;
        if (connection_ == nullptr ||
            connection_->bytesToWrite() + bytes.size() > NativeApplicationTransport::maximumQueuedBytes) {
            reports_->failure({{},
                               connection_ == nullptr ? "a message was sent before the plugin connected"
                                                      : "more than 8,388,608 bytes waited to be sent",
                               "connection"});
            return;
        }
        connection_->write(bytes);
    }

    void stop() {
        stopped_ = true;
        if (server_ != nullptr)
            server_->close();
        for (auto* socket : findChildren<QTcpSocket*>())
            socket->abort();
        pending_.clear();
        if (application_)
            application_->terminate();
        application_.reset();
    }

private:
    struct Pending {
        QByteArray buffer;
    };

    void accept() {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            // The port is open to every account of the machine; only this account's
            // processes may wait for a place, so another account can neither keep the
            // plugin from connecting nor slow it.
            if (accounts_.foreign(int(socket->socketDescriptor()))) {
                // Their own log budget: they cannot crowd out the lines about the plugin.
                if (!stopped_)
                    logRefused("it came from another account of this computer", "connection",
                               foreignBudget_);
                socket->abort();
                socket->deleteLater();
                continue;
            }
            if (stopped_ || connection_ != nullptr ||
                static_cast<int>(pending_.size()) >= NativeApplicationTransport::maximumPending) {
                if (connection_ != nullptr && !stopped_)
                    logRefused("another connection had proved itself already, and a launch accepts one",
                               "connection");
                else if (!stopped_)
                    logRefused("4 connections were already waiting to send their token", "connection");
                socket->abort();
                socket->deleteLater();
                continue;
            }
            socket->setReadBufferSize(static_cast<qint64>(NativeApplicationTransport::handshakeBytes));
            pending_[socket] = Pending{};
            QPointer<QTcpSocket> guarded(socket);
            QTimer::singleShot(NativeApplicationTransport::tokenTime, this, [this, guarded] {
                if (guarded && pending_.contains(guarded.data()))
                    reject(guarded.data(), "it sent no token line within 3 s of connecting", "token line");
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handshake(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                if (pending_.contains(socket))
                    reject(socket, "it closed the connection before its token line", "token line");
            });
            handshake(socket);
        }
    }

    // The screen learns nothing of a refused connection (the plugin only stays silent,
    // and its status follows the health watch); the log tells its author why. The token
    // itself is never written, and a process that keeps connecting costs the log a few
    // lines a minute.
    void logRefused(const char* rule, const char* field) { logRefused(rule, field, budget_); }
    void logRefused(const char* rule, const char* field, zand::LogBudget& budget) {
        const auto take = budget.take(zand::LogBudget::Clock::now());
        if (take.leftOut > 0)
            qWarning().noquote() << QStringLiteral(
                                        "KyroZand: plugin %1: %2 more loopback connections were refused")
                                        .arg(QString::fromStdString(pluginID_))
                                        .arg(take.leftOut);
        if (take.write)
            PluginLog::refusal(pluginID_, QStringLiteral("refused a loopback connection"), rule, field);
    }

    void reject(QTcpSocket* socket, const char* rule, const char* field) {
        logRefused(rule, field);
        pending_.erase(socket);
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }

    void handshake(QTcpSocket* socket) {
        const auto it = pending_.find(socket);
        if (stopped_ || it == pending_.end())
            return;
        QByteArray& buffer = it->second.buffer;
        // Reads of up to 256 bytes: a token line with messages behind it fits the first
        // read, and a buffer past 256 bytes has had its chance to hold a line feed.
        buffer += socket->read(static_cast<qint64>(NativeApplicationTransport::handshakeBytes));
        if (buffer.size() > static_cast<qsizetype>(NativeApplicationTransport::handshakeBytes)) {
            reject(socket, "no line feed within its first 256 bytes", "token line");
            return;
        }
        const qsizetype end = buffer.indexOf('\n');
        if (end < 0)
            return;
        // Nothing is trimmed: a carriage return or a change of case fails.
        const std::string line = buffer.left(end).toStdString();
        if (line == token_ + "\r") {
            reject(socket, "its token line ends in a carriage return: send the token and one line feed only",
                   "token line");
            return;
        }
        if (line != token_) {
            reject(socket, "its first line is not the token that this launch gave in KYROZAND_PLUGIN_TOKEN",
                   "token line");
            return;
        }
        if (connection_ != nullptr) {
            reject(socket, "another connection had proved itself already, and a launch accepts one",
                   "connection");
            return;
        }
        const QByteArray rest = buffer.mid(end + 1);
        pending_.erase(it);
        for (auto& [other, state] : pending_) {
            logRefused("another connection proved itself first, and a launch accepts one", "connection");
            other->disconnect(this);
            other->abort();
            other->deleteLater();
        }
        pending_.clear();
        // The listener stays: a later connection is cut at once, and the log says why
        // (closed, it would only be refused without a word).
        connection_ = socket;
        connected_->store(true);
        socket->disconnect(this);
        socket->setReadBufferSize(static_cast<qint64>(zand::PluginLines::maximumBytes));
        connect(socket, &QTcpSocket::disconnected, this, &ApplicationEndpoint::ended);
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                ended();
        });
        socket->write(QByteArray::fromStdString(hello_));
        if (!rest.isEmpty() && !deliver(rest))
            return;
        connect(socket, &QTcpSocket::readyRead, this, [this] { receive(); });
        receive();
    }

    bool deliver(const QByteArray& bytes) {
        try {
            lines_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), decoded_,
                          &sizes_);
        } catch (const std::exception& e) {
            failed_ = true;
            reports_->failure(lines_.refusal(e));
            return false;
        }
        for (std::size_t i = 0; i < decoded_.size(); ++i)
            reports_->message(std::move(decoded_[i]), sizes_[i]);
        decoded_.clear();
        return true;
    }

    // `all`: also what the host has no room for yet, once the plugin has gone (what
    // the socket kept for us is bounded by its read buffer).
    void receive(bool all = false) {
        while (!stopped_ && !failed_ && connection_ != nullptr && connection_->bytesAvailable() > 0) {
            // What the host has not taken in is over its budget: the socket's buffer
            // fills, then the kernel's, and the plugin's writes wait.
            if (!all && !reports_->mayRead()) {
                paused_ = true;
                return;
            }
            const QByteArray chunk = connection_->read(static_cast<qint64>(zand::PluginLines::maximumBytes));
            if (chunk.isEmpty() || !deliver(chunk))
                return;
        }
    }

public:
    void resumeReading() {
        if (!std::exchange(paused_, false) || endedReported_)
            return;
        receive();
    }

private:
    void ended() {
        if (stopped_ || endedReported_)
            return;
        endedReported_ = true;
        receive(true);
        reports_->exit();
    }

    std::string token_;
    std::shared_ptr<PluginWorkerReports> reports_;
    std::string hello_;
    QTcpServer* server_ = nullptr;
    QTcpSocket* connection_ = nullptr;
    std::map<QTcpSocket*, Pending> pending_;
    zand::PluginLines lines_;
    std::vector<zand::PluginMessage> decoded_; // kept from read to read, with its memory
    std::vector<std::size_t> sizes_;
    std::shared_ptr<PluginChildWatch> application_;
    std::string pluginID_;
    std::shared_ptr<std::atomic<bool>> connected_;
    zand::LogBudget budget_;
    zand::LogBudget foreignBudget_;
    zand::PeerAccounts accounts_;
    bool stopped_ = false;
    bool failed_ = false;
    bool endedReported_ = false;
    bool paused_ = false; // reading waits for the host
};

NativeApplicationTransport::NativeApplicationTransport()
    : token_(freshToken()), reports_(std::make_shared<PluginWorkerReports>(PluginWorkerCallbacks{})) {
    thread_.setObjectName(QStringLiteral("KyroZand.application-plugin"));
}

NativeApplicationTransport::~NativeApplicationTransport() {
    stop();
    thread_.quit();
    thread_.wait();
}

void NativeApplicationTransport::setCallbacks(PluginWorkerCallbacks callbacks) {
    reports_ = std::make_shared<PluginWorkerReports>(std::move(callbacks));
}

void NativeApplicationTransport::listen(const zand::PluginMessage& hello,
                                        std::function<void(Environment)> ready) {
    const std::string line = hello.encoded();
    endpoint_ = new ApplicationEndpoint(token_, reports_, hello.pluginID, connected_);
    endpoint_->moveToThread(&thread_);
    QObject::connect(&thread_, &QThread::finished, endpoint_, &QObject::deleteLater);
    thread_.start();
    // A thread the system refused never runs what is handed to it: nothing waits on it.
    if (!thread_.isRunning()) {
        delete std::exchange(endpoint_, nullptr);
        throw std::runtime_error("The system refused a new thread.");
    }
    std::variant<quint16, QString> listened;
    // Binding a loopback port is local work that ends at once; nothing waits on a peer.
    QMetaObject::invokeMethod(
        endpoint_, [this, &line, &listened] { listened = endpoint_->listen(line); },
        Qt::BlockingQueuedConnection);
    if (const QString* error = std::get_if<QString>(&listened))
        throw std::runtime_error(error->toStdString());
    ready(Environment{{portVariable, std::to_string(std::get<quint16>(listened))}, {tokenVariable, token_}});
}

void NativeApplicationTransport::start(const std::filesystem::path& executable,
                                       const zand::PluginMessage& hello) {
    listen(hello, [this, executable, id = hello.pluginID](Environment variables) {
        Environment environment = sessionEnvironment();
        environment.insert(variables.begin(), variables.end());
        ApplicationEndpoint* endpoint = endpoint_;
        const std::string path = executable.string();
        QMetaObject::invokeMethod(
            endpoint, [endpoint, path, id, environment] { endpoint->open(path, id, environment); });
    });
}

void NativeApplicationTransport::send(const zand::PluginMessage& message) {
    const std::string line = message.encoded();
    if (endpoint_ == nullptr || stopped_) {
        reports_->failure({{}, "a message was sent before the plugin connected", "connection"});
        return;
    }
    ApplicationEndpoint* endpoint = endpoint_;
    QMetaObject::invokeMethod(endpoint,
                              [endpoint, bytes = QByteArray::fromStdString(line)] { endpoint->send(bytes); });
}

void NativeApplicationTransport::resumeReading() {
    if (endpoint_ == nullptr || stopped_)
        return;
    ApplicationEndpoint* endpoint = endpoint_;
    QMetaObject::invokeMethod(endpoint, [endpoint] { endpoint->resumeReading(); });
}

void NativeApplicationTransport::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    reports_->clear();
    if (endpoint_ != nullptr) {
        ApplicationEndpoint* endpoint = endpoint_;
        QMetaObject::invokeMethod(endpoint, [endpoint] { endpoint->stop(); });
    }
}

NativeApplicationTransport::Environment NativeApplicationTransport::sessionEnvironment() {
    static const char* const named[] = {
        "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "HOME", "USER", "LANG", "TZ", "PATH", "TMPDIR"};
    Environment environment;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string name = text.substr(0, equals);
        bool wanted = name.starts_with("XDG_") || name.starts_with("LC_");
        for (const char* candidate : named)
            wanted = wanted || name == candidate;
        if (wanted)
            environment[name] = text.substr(equals + 1);
    }
    return environment;
}

} // namespace kyrozand
