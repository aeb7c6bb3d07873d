// The reference: the least a Qt Widgets program does to show one frameless window at
// the top of the screen. With --bars it also draws four bars that move 20 times a
// second in an 18 × 13 corner of it, repainting only them, which is what the closed
// panel's media bars cost Qt itself on this machine.
#include <QApplication>
#include <QDateTime>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <cstring>

namespace {

class Bars final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        const double time = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
        for (int index = 0; index < 4; ++index) {
            const double height = 2.86 + 10.14 * (0.5 + 0.5 * std::sin(3.1 * time + index));
            painter.drawRoundedRect(QRectF(0.25 + index * 5.0, 6.5 - height / 2, 2.5, height), 1.25, 1.25);
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    const bool bars = argc > 1 && std::strcmp(argv[1], "--bars") == 0;
    if (bars)
        // The same image transport as the program it stands beside (see its main.cpp).
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window.setWindowTitle(QStringLiteral("minimal window"));
    window.setGeometry(588, 0, 336, 28);
    QTimer frames;
    if (bars) {
        auto* row = new Bars(&window);
        row->setGeometry(300, 7, 18, 13);
        frames.setTimerType(Qt::PreciseTimer);
        QObject::connect(&frames, &QTimer::timeout, row, [row] { row->repaint(); });
        frames.start(50);
    }
    window.show();
    return app.exec();
}
