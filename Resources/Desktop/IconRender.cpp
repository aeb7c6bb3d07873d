// Build step: renders the program's SVG icon into the PNG sizes of the hicolor theme,
// so the PNGs can never drift from the drawing.
//
//   kyrozand_icon_render ICON.svg OUTPUT.png SIZE

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QTextStream>

int main(int argc, char** argv) {
    // No display is needed to draw into an image.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool sizeOk = false;
    const int size = arguments.size() == 4 ? arguments.at(3).toInt(&sizeOk) : 0;
    if (!sizeOk || size < 8 || size > 1024) {
        QTextStream(stderr) << "usage: kyrozand_icon_render ICON.svg OUTPUT.png SIZE\n";
        return 2;
    }
    QImageReader reader(arguments.at(1), "svg");
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
        QTextStream(stderr) << "kyrozand_icon_render: " << arguments.at(1) << ": " << reader.errorString()
                            << '\n';
        return 1;
    }
    image = image.convertToFormat(QImage::Format_ARGB32);
    if (!image.save(arguments.at(2), "png")) {
        QTextStream(stderr) << "kyrozand_icon_render: cannot write " << arguments.at(2) << '\n';
        return 1;
    }
    return 0;
}
