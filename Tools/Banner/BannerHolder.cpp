#include "BannerHolder.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kPeerTimeoutMs = 3000;
constexpr int kNotifyTimeoutMs = 3000;
const QString kPath = QStringLiteral("/");
const QString kInterface = QStringLiteral("kyrozand.timers.Banner");
// The due instant came as decimal text with microseconds: this close is the same end.
constexpr double kSameInstant = 0.001;

double wallNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace

BannerHolder::BannerHolder(QDBusConnection bus, Request request, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), request_(std::move(request)), name_(request_.identifier) {
    connect(&wait_, &BannerWait::arrived, this, &BannerHolder::post);
}

bool BannerHolder::start() {
    if (!bus_.registerObject(kPath, this, QDBusConnection::ExportScriptableSlots)) {
        std::fprintf(stderr, "kyrozand-banner: could not register on the session bus\n");
        return false;
    }
    // Told by the bus itself, addressed to this connection alone.
    bus_.connect(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameLost"), this,
                 SLOT(nameLost(QString)));
    switch (claim()) {
    case Claim::yield:
        // Started so late that the next request already waits: its end came all the same.
        if (!endHasCome())
            return false;
        break;
    case Claim::failed:
        std::fprintf(stderr, "kyrozand-banner: the name %s could not be claimed\n", qPrintable(name_));
        return false;
    case Claim::ok:
        break;
    }
    if (!wait_.start(request_.due))
        return false;
    // The session bus ends at logout, and the banner with it.
    auto* watch = new QTimer(this);
    connect(watch, &QTimer::timeout, this, [this] {
        if (!bus_.isConnected())
            finish(0);
    });
    watch->start(5000);
    return true;
}

BannerHolder::Claim BannerHolder::claim() {
    // A newer request already holding the name wins.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(name_, kPath, kInterface, QStringLiteral("Stamp"));
    const QDBusReply<quint64> held = bus_.call(ask, QDBus::Block, kPeerTimeoutMs);
    if (held.isValid() && held.value() >= request_.stamp)
        return Claim::yield;
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        bus_.interface()->registerService(name_, QDBusConnectionInterface::ReplaceExistingService,
                                          QDBusConnectionInterface::AllowReplacement);
    if (!reply.isValid())
        return Claim::failed;
    return reply.value() == QDBusConnectionInterface::ServiceRegistered ? Claim::ok : Claim::yield;
}

bool BannerHolder::endHasCome() const {
    return ended_ || wallNow() >= request_.due;
}

void BannerHolder::nameLost(const QString& name) {
    if (name != name_ || posting_ || leaving_)
        return;
    // The newer request is the next one; this banner's end came and it is posted
    // still, without the name.
    if (endHasCome())
        return;
    // Taken by another helper: it stays when it is newer, else the name is taken back.
    if (claim() != Claim::ok)
        finish(0);
}

void BannerHolder::Withdraw(quint64 upTo, double endedUpTo) {
    if (request_.due <= endedUpTo + kSameInstant)
        ended_ = true;
    if (upTo >= request_.stamp && !posting_ && !endHasCome())
        finish(0);
}

void BannerHolder::post() {
    // Withdrawn in the same turn as the instant came: nothing is posted.
    if (leaving_)
        return;
    posting_ = true;
    QDBusMessage notify = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("suppress-sound"), true);
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.kyrozand.KyroZand"));
    notify << QStringLiteral("KyroZand") << 0u << request_.icon << request_.title << request_.body
           << QStringList() << hints << -1;
    const QDBusMessage reply = bus_.call(notify, QDBus::Block, kNotifyTimeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        std::fprintf(stderr, "kyrozand-banner: the banner could not be posted: %s\n",
                     qPrintable(reply.errorMessage()));
        finish(1);
        return;
    }
    finish(0);
}

void BannerHolder::finish(int code) {
    leaving_ = true;
    // Leaves once the current call has been answered.
    QTimer::singleShot(0, qApp, [code] { QCoreApplication::exit(code); });
}
