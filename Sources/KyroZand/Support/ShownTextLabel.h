#pragma once

// A module's text on screen, wrapped to the width it gets (a word longer than a line
// breaks anywhere) and selectable with the mouse. Laying a text out is the costly part:
// for a character that no installed font has, Qt asks every fallback font again each
// time the text is shaped, about a tenth of a second per thousand such characters. So
// the laid-out text (its lines and shaped glyphs) is kept per text, font and width, and
// a card built again for the same module (on every switch of the workspace) draws from
// what the first one laid out.

#include <QLabel>

#include <memory>

class QTextLayout;

namespace kyrozand {

class ShownTextLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ShownTextLabel(const QString& text, QWidget* parent = nullptr);

    // Whether the mouse selects text (and Ctrl+C copies it); on at first.
    void setSelectable(bool selectable);
    // A rounded fill behind the text, inside the label's margins.
    void setBackground(const QColor& fill, double radius);
    // Asks for the width of the text on one line (a badge), rather than taking the
    // width it is given; it still wraps where it gets less.
    void setHugsText(bool hugs);

    [[nodiscard]] QString selectedText() const;

    [[nodiscard]] bool hasHeightForWidth() const override;
    [[nodiscard]] int heightForWidth(int width) const override;
    [[nodiscard]] QSize sizeHint() const override;
    [[nodiscard]] QSize minimumSizeHint() const override;

    // How many laid-out texts the process keeps now (for tests and benchmarks).
    [[nodiscard]] static int keptLayouts();

    struct Laid;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    [[nodiscard]] std::shared_ptr<const Laid> laid(int textWidth) const;
    [[nodiscard]] int textWidthFor(int width) const;
    [[nodiscard]] int cursorAt(QPoint point) const;
    void copy() const;

    bool selectable_ = true;
    bool hugsText_ = false;
    QColor fill_;
    double radius_ = 0;
    int anchor_ = 0;
    int cursor_ = 0;
    mutable std::shared_ptr<const Laid> drawn_;
};

} // namespace kyrozand
