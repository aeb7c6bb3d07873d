#pragma once

// One pending banner: it holds the session-bus name of its identifier, so the app can
// withdraw it by identifier (also after the app restarted), waits for its instant and
// posts it. Of two helpers for the same identifier the newer request wins, whichever
// started first: each carries a stamp, and one that finds a newer stamp on the name
// gives up. Once its end has come, by the wall clock or by the app's word, a banner is
// posted whatever happens to the name: an end that happened gets its banner.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include "BannerWait.h"

class BannerHolder final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "kyrozand.timers.Banner")
public:
    struct Request {
        QString identifier;
        double due = 0;
        QString title;
        QString body;
        quint64 stamp = 0;
        // The notification's app_icon: an icon name of the theme or an image file.
        QString icon;
    };

    BannerHolder(QDBusConnection bus, Request request, QObject* parent = nullptr);

    // Claims the name and starts waiting; false when this helper has nothing to do.
    [[nodiscard]] bool start();

public Q_SLOTS:
    // The request stamp, so a newer helper can tell whether it may take the name.
    Q_SCRIPTABLE quint64 Stamp() const { return request_.stamp; }
    // Withdraws this banner unless it was requested after `upTo` or its end has come:
    // a due instant at or before `endedUpTo` (wall clock) is an end that happened.
    Q_SCRIPTABLE void Withdraw(quint64 upTo, double endedUpTo);

private Q_SLOTS:
    void nameLost(const QString& name);

private:
    // Ok: the name is ours. Yield: a newer request holds it.
    enum class Claim { ok, yield, failed };
    [[nodiscard]] Claim claim();
    void post();
    void finish(int code);
    [[nodiscard]] bool endHasCome() const;

    QDBusConnection bus_;
    Request request_;
    QString name_;
    BannerWait wait_;
    bool posting_ = false;
    bool leaving_ = false;
    // The app said the end came: nothing withdraws or displaces the banner any more.
    bool ended_ = false;
};
