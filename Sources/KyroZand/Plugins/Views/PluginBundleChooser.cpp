#include "Plugins/Views/PluginBundleChooser.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace kyrozand {

namespace {

const QString kReview = QStringLiteral("Review Plugin");

bool isItemView(const QObject* object) {
    return object->objectName() == QLatin1String("listView") ||
           object->objectName() == QLatin1String("treeView");
}

} // namespace

PluginBundleChooser::PluginBundleChooser(QWidget* parent)
    : FileChooser(parent, QStringLiteral("Choose a separately packaged plugin app.")) {
    setObjectName(QStringLiteral("pluginChooser"));
    // A link is chosen as the link, not as what it points to: the inspection refuses it
    // by what it is, rather than installing another bundle than the one shown.
    setOption(QFileDialog::DontResolveSymlinks);
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setLabelText(QFileDialog::Accept, kReview);
    // The dialog's own views open a folder on a double click or Return; a bundle's are
    // ours. Its button says "Open" for any folder; for a bundle it reviews.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        if (!isItemView(view))
            continue;
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        // Made after the dialog's own, so these run after it has named its button.
        if (view->selectionModel() != nullptr) {
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &PluginBundleChooser::nameButton);
            connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                    &PluginBundleChooser::nameButton);
        }
    }
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, &PluginBundleChooser::nameButton);
    connect(this, &QFileDialog::currentChanged, this, &PluginBundleChooser::nameButton);
    connect(this, &QFileDialog::directoryEntered, this, &PluginBundleChooser::nameButton);
}

bool PluginBundleChooser::isBundle(const QString& path) {
    // Any letter case: a bundle named "Hello.APP" is taken whole too, so the inspection
    // can say why it is refused rather than the chooser opening it as a folder.
    return path.endsWith(QLatin1String(".app"), Qt::CaseInsensitive) && QFileInfo(path).isDir();
}

void PluginBundleChooser::choose(const QString& path) {
    Q_EMIT bundleChosen(path);
    QDialog::accept();
}

std::optional<QString> PluginBundleChooser::selectedBundle() const {
    const QStringList files = selectedFiles();
    if (files.size() == 1 && isBundle(files.front()))
        return files.front();
    return std::nullopt;
}

void PluginBundleChooser::nameButton() {
    auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* button = box != nullptr ? box->button(QDialogButtonBox::Open) : nullptr;
    if (button == nullptr || !selectedBundle())
        return;
    button->setText(kReview);
    button->setEnabled(true);
}

void PluginBundleChooser::accept() {
    if (const auto bundle = selectedBundle()) {
        choose(*bundle);
        return;
    }
    const QStringList files = selectedFiles();
    if (files.size() == 1 && QFileInfo(files.front()).isFile()) {
        choose(files.front());
        return;
    }
    FileChooser::accept();
}

bool PluginBundleChooser::eventFilter(QObject* watched, QEvent* event) {
    QString path;
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent())) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QModelIndex index = view->indexAt(mouse->position().toPoint());
            if (index.isValid())
                path = index.data(QFileSystemModel::FilePathRole).toString();
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        if (view != nullptr && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            view->currentIndex().isValid())
            path = view->currentIndex().data(QFileSystemModel::FilePathRole).toString();
    }
    if (!path.isEmpty() && isBundle(path)) {
        // Taken whole, on the next turn of the loop: the dialog closes outside its view's
        // event, and not at all if it was closed another way meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, path] {
                if (isVisible())
                    choose(path);
            },
            Qt::QueuedConnection);
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

} // namespace kyrozand
