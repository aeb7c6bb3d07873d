#include "Plugins/Views/PluginBundleChooser.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QMouseEvent>

namespace kyrozand {

PluginBundleChooser::PluginBundleChooser(QWidget* parent)
    : QFileDialog(parent, QStringLiteral("Choose a separately packaged plugin app.")) {
    setObjectName(QStringLiteral("pluginChooser"));
    setOption(QFileDialog::DontUseNativeDialog);
    // A link is chosen as the link, not as what it points to: the inspection refuses it
    // by what it is, rather than installing another bundle than the one shown.
    setOption(QFileDialog::DontResolveSymlinks);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, QStringLiteral("Review Plugin"));
    // The double click of the dialog's own views opens folders; a bundle's is ours.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        if (view->objectName() == QLatin1String("listView") ||
            view->objectName() == QLatin1String("treeView"))
            view->viewport()->installEventFilter(this);
}

bool PluginBundleChooser::isBundle(const QString& path) {
    return path.endsWith(QLatin1String(".app")) && QFileInfo(path).isDir();
}

void PluginBundleChooser::choose(const QString& path) {
    Q_EMIT bundleChosen(path);
    QDialog::accept();
}

void PluginBundleChooser::accept() {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && isBundle(files.front())) {
        choose(files.front());
        return;
    }
    if (files.size() == 1 && QFileInfo(files.front()).isFile()) {
        choose(files.front());
        return;
    }
    QFileDialog::accept();
}

bool PluginBundleChooser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view != nullptr) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view->indexAt(mouse->position().toPoint());
            const QString path = index.data(QFileSystemModel::FilePathRole).toString();
            if (index.isValid() && isBundle(path)) {
                choose(path);
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

} // namespace kyrozand
