// Another application for the Tray's drag-and-drop tests, talking XDND with it through
// the X server.
//
//   shelf_drag_helper source FILE... [--text TEXT] [--png PATH NAME] [--type MIME]...
//       a window that starts one drag of the given data when pressed (each --type
//       adds a format of that name holding a few bytes);
//   shelf_drag_helper target copy|move
//       a window that takes drops, answering with the given action, and prints the
//       formats and the text and URIs it received.
//
// Prints "ready X Y WIDTH HEIGHT" (the window's place on the screen) once shown.

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class Source final : public QWidget {
public:
    explicit Source(QStringList arguments) : arguments_(std::move(arguments)) {}

protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (int i = 0; i < arguments_.size(); ++i) {
            const QString& a = arguments_.at(i);
            if (a == QLatin1String("--text")) {
                data->setText(arguments_.value(++i));
            } else if (a == QLatin1String("--type")) {
                data->setData(arguments_.value(++i), "data");
            } else if (a == QLatin1String("--png")) {
                QFile file(arguments_.value(++i));
                file.open(QIODevice::ReadOnly);
                data->setData(QStringLiteral("image/png"), file.readAll());
                data->setData(QStringLiteral("application/x-kde-suggestedfilename"),
                              arguments_.value(++i).toUtf8());
            } else {
                urls.append(QUrl::fromLocalFile(a));
            }
        }
        if (!urls.isEmpty())
            data->setUrls(urls);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
        say(QStringLiteral("done %1").arg(int(action)));
    }

private:
    QStringList arguments_;
};

class Target final : public QWidget {
public:
    explicit Target(Qt::DropAction answer) : answer_(answer) { setAcceptDrops(true); }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* event) override {
        event->setDropAction(answer_);
        event->accept();
    }
    void dropEvent(QDropEvent* event) override {
        event->setDropAction(answer_);
        event->accept();
        const QMimeData* data = event->mimeData();
        QStringList formats = data->formats();
        formats.sort();
        say(QStringLiteral("formats ") + formats.join(QLatin1Char(' ')));
        for (const QUrl& url : data->urls())
            say(QStringLiteral("uri ") + url.toString(QUrl::FullyEncoded));
        say(QStringLiteral("text ") + data->text().replace(QLatin1Char('\n'), QLatin1String("\\n")));
    }

private:
    Qt::DropAction answer_;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    if (arguments.isEmpty())
        return 2;
    const QString mode = arguments.takeFirst();
    QWidget* window = nullptr;
    if (mode == QLatin1String("source"))
        window = new Source(arguments);
    else if (mode == QLatin1String("target"))
        window = new Target(arguments.value(0) == QLatin1String("move") ? Qt::MoveAction : Qt::CopyAction);
    else
        return 2;
    window->setWindowTitle(QStringLiteral("shelf drag helper"));
    window->setGeometry(60, 600, 300, 200);
    window->show();
    QTimer::singleShot(300, window, [window] {
        const QRect frame(window->mapToGlobal(QPoint(0, 0)), window->size());
        say(QStringLiteral("ready %1 %2 %3 %4")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height()));
    });
    return app.exec();
}
