// A keystroke in the search field of a 96-file collection: the query changes, the
// listed items are worked out for the list, the detail panel and the footer, and the
// view is drawn again. Beside it, the same redraw with an empty query. Both keep all
// 96 files listed, so the difference is the search itself.

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

#include <benchmark/benchmark.h>

#include "zand/widgets/PluginCollectionView.h"
#include "../BenchRun.h"

using namespace zand;

namespace {

PluginCollection files() {
    std::vector<PluginCollectionItem> items;
    const char* symbols[] = {"doc", "tablecells", "rectangle.on.rectangle", "folder.fill", "doc.richtext"};
    for (int i = 1; i <= 96; ++i)
        items.emplace_back("f" + std::to_string(i), "file" + std::to_string(i) + " quarterly figures.ods",
                           "Shared by Ada", "", "Spreadsheet document", std::string(symbols[i % 5]),
                           Date{Date::now().secondsSinceReference - i * 3600.0}, false, false, std::nullopt);
    return PluginCollection(PluginCollection::Layout::files, "Files", "Home folder", "No files",
                            std::move(items), std::nullopt, std::nullopt, {});
}

struct Fixture {
    Fixture() : view(files(), nullptr), image(640, 420, QImage::Format_ARGB32_Premultiplied) {
        view.resize(640, 420);
        view.show();
        QApplication::processEvents();
        search = view.findChild<QLineEdit*>(QStringLiteral("collectionSearch"));
    }
    void redraw() {
        QPainter painter(&image);
        view.render(&painter);
    }
    PluginCollectionView view;
    QImage image;
    QLineEdit* search = nullptr;
};

void BM_RedrawEmptyQuery(benchmark::State& state) {
    Fixture f;
    const PluginCollection same = f.view.collection();
    for (auto _ : state) {
        f.view.setCollection(same);
        f.redraw();
    }
}
BENCHMARK(BM_RedrawEmptyQuery)->Unit(benchmark::kMillisecond);

void BM_SearchKeystroke(benchmark::State& state) {
    Fixture f;
    bool longer = false;
    for (auto _ : state) {
        f.search->setText(longer ? QStringLiteral("file") : QStringLiteral("fil"));
        longer = !longer;
        f.redraw();
    }
}
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
