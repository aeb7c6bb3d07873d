#pragma once

// The Tray's preview window: one location at a time from a list, Left and Right to
// step, Space or Escape to close. Pictures are decoded after their type and size were
// checked, texts shown read-only (their first MiB, saying so when there is more, with
// lines longer than `kLineLimit` characters shown in parts), PDF documents paged, other
// files described by icon, name, type and size; a link shows its address and loads
// nothing.
//
// A file's content is read on a thread of its own (a pipe, or a file on a mount that
// stopped answering, may never give its bytes, and a quit does not wait for it): the
// window describes the file by its name at once and shows what the reading found when
// it is done. Only a regular file is read; anything else is described with the
// sentence `kNotRegular`.

#include <memory>

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

class QStackedWidget;
class QLabel;
class QPlainTextEdit;

namespace kyrozand {

class OffThreadRead;
class ShelfPdfPages;
struct ShelfPreviewContent;

class ShelfPreviewWindow final : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kTextLimit = 1024 * 1024;
    // A PDF is read whole before it is shown, so that drawing its pages never reads the
    // file on the main thread; a larger one is described.
    static constexpr qint64 kPdfLimit = 256LL * 1024 * 1024;
    // Laying out one line costs more than its length times as much (a line of a quarter
    // of a million characters took Qt 13 s), while many short lines are laid out only
    // as they come into view: text is shown in lines of at most this many characters.
    static constexpr int kLineLimit = 1000;
    // Shrinks to fit a smaller screen.
    static constexpr QSize preferredSize{720, 560};

    // `reading`: the file is described by its name while its content is read.
    // `notRegular`: a pipe, a device or a socket, described and never read.
    enum class Shown { none, reading, image, text, pdf, file, notRegular, link };

    static inline const QString kNotRegular =
        QStringLiteral("This item is not a regular file, so it cannot be previewed.");

    explicit ShelfPreviewWindow(QWidget* parent = nullptr);
    ~ShelfPreviewWindow() override;

    void setUrls(const QList<QUrl>& urls, int index);
    [[nodiscard]] const QList<QUrl>& urls() const { return urls_; }
    [[nodiscard]] int currentIndex() const { return index_; }
    [[nodiscard]] Shown shown() const { return shown_; }
    void step(int delta);

Q_SIGNALS:
    // The window left the screen (Space, Escape, its close button, a toggle);
    // `hadKeyboard` says whether it had the keyboard then.
    void closed(bool hadKeyboard);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showCurrent();
    void showFile(const QString& path);
    void showContent(const QString& path, ShelfPreviewContent content);
    // Icon, name and the type its name says, then each line of `more`.
    void showDescription(const QString& path, const QStringList& more);
    // The PDF pages, made at the first PDF; none while their module cannot be loaded.
    ShelfPdfPages* pdfPages();

    QList<QUrl> urls_;
    int index_ = 0;
    Shown shown_ = Shown::none;
    QLabel* title_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLabel* image_ = nullptr;
    QPlainTextEdit* text_ = nullptr;
    std::unique_ptr<ShelfPdfPages> pdf_;
    // The reading of the file shown; replaced (its outcome dropped) by the next one.
    std::unique_ptr<OffThreadRead> reading_;
    bool pdfTried_ = false;
    QWidget* aboutFile_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* description_ = nullptr;
    // Under a text shown only in part.
    QLabel* textNote_ = nullptr;
    // Closed while it had the keyboard: asked as it closes, since it stops being the
    // active window as it hides.
    bool closingWithKeyboard_ = false;
};

} // namespace kyrozand
