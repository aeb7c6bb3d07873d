#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace kyrozand {

// Tells the user about trouble with one of the program's own files (the settings, the
// notes, the to-dos, the Tray): the sentence is shown in a line of the feature's own
// window or view, and each distinct sentence once as a desktop notification, when one
// can be shown. An empty sentence means all is well and hides the line. The modules,
// the plugin index and the workflows show their own recovery sentence in their views;
// their notice carries it with the file's name (`aboutFile`) for the notification.
class FileNotice : public QObject {
    Q_OBJECT
public:
    // Posts one desktop notification; the default sends it to
    // org.freedesktop.Notifications without waiting for an answer.
    using Notifier = std::function<void(const QString& summary, const QString& body)>;

    // `text` is what is known already; it is posted by `announce`, not at once.
    explicit FileNotice(QString summary, QString text = {}, Notifier notifier = {},
                        QObject* parent = nullptr);

    // The sentence to show, empty when all is well.
    [[nodiscard]] const QString& text() const { return text_; }
    [[nodiscard]] const QString& summary() const { return summary_; }

    void setNotifier(Notifier notifier);

    // A sentence shown at once and posted by the next `announce`, for trouble found
    // before the desktop can be told.
    void hold(const QString& text);
    // Posts the sentence known so far, once. Called when the desktop can show it.
    void announce();
    // A new sentence (or none): shown at once, and posted unless it was posted before.
    void report(const QString& text);
    // While the file is still being read: `sentence` shows in the views and is never
    // posted; an `announce` asked for meanwhile waits for what the reading finds.
    void loading(const QString& sentence);
    // What the reading found (empty when all is well): shown, and posted when an
    // announce waited for it.
    void loadEnded(const QString& text);
    [[nodiscard]] bool isLoading() const { return loading_; }
    // The same while the program quits: the notification is on its way before this
    // returns, since nothing is left to send it afterwards.
    void reportAtQuit(const QString& text);

    // The notification of a store whose view words its trouble without the file's name
    // (its recovery sentence): the file first, then that sentence.
    [[nodiscard]] static QString aboutFile(const QString& path, const QString& sentence);

    // Sends one notification through the session bus, asynchronously unless `wait`.
    static void notifyDesktop(const QString& summary, const QString& body, bool wait = false);

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    QString summary_;
    Notifier notifier_;
    QString text_;
    QSet<QString> notified_;
    bool quitting_ = false;
    bool loading_ = false;
    bool announceWanted_ = false;
};

} // namespace kyrozand
