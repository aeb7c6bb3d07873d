// The reference: the least a Qt Widgets program does to show one frameless window at
// the top of the screen.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.setGeometry(588, 0, 336, 28);
    window.show();
    return app.exec();
}
