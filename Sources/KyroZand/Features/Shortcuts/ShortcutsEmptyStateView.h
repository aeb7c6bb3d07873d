#pragma once

// The shortcuts widget's full-area state: a symbol, a title, a message of at most three
// lines and an optional action button, centred. Where the area is too short for all of
// it (the home view gives the widget 90 points), the symbol goes first, then message
// lines, then the title: the action stays whole and reachable. A state whose message is
// its reason (a failure) keeps one line of it and lets the title go instead; the whole
// message is the view's tooltip.

#include <QString>
#include <QWidget>

#include <functional>

namespace kyrozand {

class PanelButton;

class ShortcutsEmptyStateView final : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutsEmptyStateView(QWidget* parent = nullptr);

    // The button shows only with both a title and an action.
    void show(const QString& icon, const QString& title, const QString& message, const QString& actionTitle,
              std::function<void()> action, bool messageIsReason = false);

    [[nodiscard]] const QString& icon() const { return icon_; }
    [[nodiscard]] const QString& title() const { return title_; }
    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] PanelButton* actionButton() const { return button_; }

    // What is drawn at the present height.
    struct Shown {
        bool icon = true;
        bool title = true;
        QStringList messageLines;
        double lineHeight = 0;
    };
    [[nodiscard]] Shown shown() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    [[nodiscard]] double contentHeight(const Shown& parts) const;
    void placeButton();

    QString icon_;
    QString title_;
    QString message_;
    bool messageIsReason_ = false;
    std::function<void()> action_;
    PanelButton* button_;
};

} // namespace kyrozand
