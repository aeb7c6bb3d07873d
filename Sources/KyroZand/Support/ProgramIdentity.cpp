#include "Support/ProgramIdentity.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

#include <algorithm>
#include <utility>

#include "Support/AppPaths.h"

namespace kyrozand::ProgramIdentity {

namespace {

constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QString pngIn(const QString& themeFolder, int size) {
    return QStringLiteral("%1/%2x%2/apps/%3.png").arg(themeFolder).arg(size).arg(appId);
}

// Our icons are PNG files. A reader left to find the format itself loads every image
// plugin Qt has (SVG, JPEG, GIF, ICO and their libraries) to ask each in turn, which
// cost the start several milliseconds and kept those libraries in memory.
QPixmap readPng(const QString& file) {
    if (!QFileInfo::exists(file))
        return {};
    QImageReader reader(file, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// The program's icon, read from its PNG files whenever a size is asked for and kept
// nowhere. Qt asks for every size only when it makes a top-level window, to hand the X
// server a copy of each, and an icon of pixmaps would keep all eight sizes (some 360 KB,
// the 256 px size alone 256 KB) for the whole run for that moment. Reading them again
// costs about 2 ms for each window made.
class PngFilesIconEngine final : public QIconEngine {
public:
    explicit PngFilesIconEngine(QList<std::pair<int, QString>> files) : files_(std::move(files)) {}

    QIconEngine* clone() const override { return new PngFilesIconEngine(files_); }
    QString key() const override { return QStringLiteral("KyroZandPngFiles"); }
    bool isNull() override { return files_.isEmpty(); }

    QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        QList<QSize> sizes;
        for (const auto& [size, file] : files_)
            sizes.append(QSize(size, size));
        return sizes;
    }

    // As an icon of pixmaps answers: the nearest size at least as large, scaled down
    // into the box asked for, never up.
    QSize actualSize(const QSize& box, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
        const int side = sideFor(box);
        return side == 0 ? QSize() : QSize(side, side).boundedTo(box).expandedTo(QSize(1, 1));
    }

    QPixmap pixmap(const QSize& box, QIcon::Mode mode, QIcon::State /*state*/) override {
        const int side = sideFor(box);
        QPixmap pixmap;
        for (const auto& [size, file] : files_)
            if (size == side)
                pixmap = readPng(file);
        if (pixmap.isNull())
            return pixmap;
        if (pixmap.width() > box.width() || pixmap.height() > box.height())
            pixmap = pixmap.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            if (const auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
                pixmap = application->style()->generatedIconPixmap(mode, pixmap, nullptr);
        }
        return pixmap;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

private:
    // The smallest size that fills the box, else the largest there is.
    [[nodiscard]] int sideFor(const QSize& box) const {
        const int wanted = std::max(box.width(), box.height());
        int filling = 0;
        int largest = 0;
        for (const auto& [size, file] : files_) {
            largest = std::max(largest, size);
            if (size >= wanted && (filling == 0 || size < filling))
                filling = size;
        }
        return filling != 0 ? filling : largest;
    }

    QList<std::pair<int, QString>> files_;
};

QStringList dataFolders() {
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{QDir::cleanPath(home)};
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir))
            folders.append(QDir::cleanPath(dir));
    return folders;
}

} // namespace

QString iconTheme() {
    return QDir::cleanPath(AppPaths::resources() + QStringLiteral("/../icons/hicolor"));
}

QString installedDesktopEntry() {
    return QDir::cleanPath(AppPaths::resources() + QStringLiteral("/../applications/") + appId +
                           QStringLiteral(".desktop"));
}

bool isInstalled() {
    return QFileInfo::exists(installedDesktopEntry());
}

QIcon icon(const QString& themeFolder) {
    QList<std::pair<int, QString>> files;
    for (int size : kIconSizes) {
        if (QString file = pngIn(themeFolder, size); QFileInfo::exists(file))
            files.append({size, std::move(file)});
    }
    if (files.isEmpty())
        return QIcon::fromTheme(appId);
    return QIcon(new PngFilesIconEngine(std::move(files)));
}

QString autostartIcon() {
    const QString theme = iconTheme();
    const QString share = QDir::cleanPath(theme + QStringLiteral("/../.."));
    if (isInstalled() && dataFolders().contains(share))
        return appId;
    const QString file = pngIn(theme, 256);
    return QFileInfo::exists(file) ? file : appId;
}

void apply() {
    QGuiApplication::setDesktopFileName(appId);
}

void applyWindowIcon() {
    QGuiApplication::setWindowIcon(icon(iconTheme()));
}

QIcon smallIcon() {
    const QPixmap pixmap = readPng(pngIn(iconTheme(), kIconSizes[0]));
    return pixmap.isNull() ? QIcon::fromTheme(appId) : QIcon(pixmap);
}

} // namespace kyrozand::ProgramIdentity
