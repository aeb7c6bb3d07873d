#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>

namespace kyrozand {

// The desktop's "reduce motion" wish: on when the user has switched animations off
// (org.gnome.desktop.interface enable-animations, read through the desktop portal's
// Settings interface, asynchronously, and followed on change). Off until the portal
// answers, and off where there is no portal.
class ReduceMotion : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static ReduceMotion& shared();
    explicit ReduceMotion(QDBusConnection bus, QObject* parent = nullptr);

    [[nodiscard]] bool isOn() const { return on_; }

Q_SIGNALS:
    void changed(bool on);

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void apply(const QVariant& enableAnimations);

    bool on_ = false;
};

} // namespace kyrozand
