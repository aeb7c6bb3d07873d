#pragma once

// The display panel as the panel views see it: the state they show and the few
// operations their buttons call. The display panel's controller stands behind it;
// views keep no copy of this state and redraw on its signals.

#include <QObject>
#include <QString>

class QScreen;

namespace kyrozand {

class PanelHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    [[nodiscard]] virtual QScreen* screen() const = 0;
    // The display's appearance key (its UUID text), which keys per-display data.
    [[nodiscard]] virtual QString appearanceKey() const = 0;
    // The display's name as the user knows it.
    [[nodiscard]] virtual QString displayName() const = 0;

    [[nodiscard]] virtual bool isExpanded() const = 0;
    [[nodiscard]] virtual bool isPinned() const = 0;
    virtual void setPinned(bool pinned) = 0;
    [[nodiscard]] virtual QString tab() const = 0;
    virtual void setTab(const QString& tab) = 0;
    [[nodiscard]] virtual double wingWidth() const = 0;
    virtual void setWingWidth(double width) = 0;
    // How far the open content starts below the panel's top edge.
    [[nodiscard]] virtual double contentTopInset() const = 0;

    virtual void reposition(bool animated) = 0;
    virtual void expand(bool focus) = 0;
    virtual void collapse() = 0;

Q_SIGNALS:
    void screenChanged();
    void expandedChanged();
    void pinnedChanged();
    void tabChanged();
    void contentTopInsetChanged();
};

} // namespace kyrozand
