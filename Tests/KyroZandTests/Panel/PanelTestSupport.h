/*
 * Lets tests run panel views against a host that merely remembers and announces, and against
 * settings kept in a temporary folder. A state change a view asks for is logged in calls, written
 * to the public field that the matching getter reads and, for tab, pin and expansion, signalled,
 * so a test can check both the request and how the views react. Tests may also assign the fields
 * directly, but that emits nothing, so a view built earlier isn't told.
 */
#pragma once

// A display panel that records what the views ask of it, and the settings the views
// read, on a private defaults file.

#include <QGuiApplication>

#include <QImage>
#include <QScreen>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <ostream>

#include "Panel/PanelHost.h"
#include "Support/LoginItem.h"
#include "Support/SettingsStore.h"
#include "Support/UserDefaults.h"

// Readable failures for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace kyrozand::test {

class FakePanelHost final : public PanelHost {
public:
    QScreen* screen_ = QGuiApplication::primaryScreen();
    QString appearanceKey_ = QStringLiteral("4C6F7265-6D20-4970-7375-6D20646F6C6F");
    QString displayName_ = QStringLiteral("Built-in Display");
    bool expanded_ = false;
    bool pinned_ = false;
    QString tab_ = QStringLiteral("Zand");
    double wingWidth_ = 70;
    double contentTopInset_ = 0;
    // Every call, in order: "expand(focus)", "expand", "collapse", "reposition(animated)",
    // "reposition", "setTab(X)", "setPinned(true)", "setWingWidth(N)".
    QStringList calls;

    QScreen* screen() const override { return screen_; }
    QString appearanceKey() const override { return appearanceKey_; }
    QString displayName() const override { return displayName_; }
    bool isExpanded() const override { return expanded_; }
    bool isPinned() const override { return pinned_; }
    // The field is written before the signal, so a slot that calls isPinned() sees the new value.
    // The signal goes out even when the value stays the same.
    void setPinned(bool pinned) override {
        calls << QStringLiteral("setPinned(%1)").arg(pinned ? "true" : "false");
        pinned_ = pinned;
        Q_EMIT pinnedChanged();
    }
    QString tab() const override { return tab_; }
    void setTab(const QString& tab) override {
        calls << QStringLiteral("setTab(%1)").arg(tab);
        tab_ = tab;
        Q_EMIT tabChanged();
    }
    double wingWidth() const override { return wingWidth_; }
    // Emits nothing, unlike the other setters. A whole number is logged without decimals, so 60.0
    // gives "setWingWidth(60)".
    void setWingWidth(double width) override {
        calls << QStringLiteral("setWingWidth(%1)").arg(width);
        wingWidth_ = width;
    }
    double contentTopInset() const override { return contentTopInset_; }
    void setContentTopInset(double inset) {
        contentTopInset_ = inset;
        Q_EMIT contentTopInsetChanged();
    }
    void reposition(bool animated) override {
        calls << (animated ? QStringLiteral("reposition(animated)") : QStringLiteral("reposition"));
    }
    void expand(bool focus) override {
        calls << (focus ? QStringLiteral("expand(focus)") : QStringLiteral("expand"));
        expanded_ = true;
        Q_EMIT expandedChanged();
    }
    // Both flags are cleared before either signal, so a slot on the first one already finds the
    // panel closed and unpinned.
    void collapse() override {
        calls << QStringLiteral("collapse");
        expanded_ = false;
        pinned_ = false;
        Q_EMIT expandedChanged();
        Q_EMIT pinnedChanged();
    }
};

// Settings on a defaults file of their own.
struct TestSettings {
    // Order matters: the paths below are built from this folder, and as the first member it is
    // destroyed last, after the objects that use it.
    QTemporaryDir dir;
    UserDefaults defaults{dir.path() + QStringLiteral("/config/KyroZand/defaults.json")};
    LoginItem loginItem{dir.path() + QStringLiteral("/config/autostart/kyrozand.desktop"),
                        QStringLiteral("/usr/bin/KyroZand")};
    SettingsStore store{defaults, loginItem};
};

// The widget as it would appear on a transparent window.
inline QImage renderWidget(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps pixels the widget doesn't paint at alpha 0.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace kyrozand::test
