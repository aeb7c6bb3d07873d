// Inspecting a plugin bundle at its limits (4,096 entries, folders included; 134,217,728 bytes),
// which hashes every file once, beside coreutils' `sha256sum` over the same files in
// the same run. Both read from the page cache once the first repetition has run.
// BM_PlainDigestOfSameFiles: the same files through the digest a processor without SHA
// extensions uses.
//
// The bundle is built in a temporary folder under the current folder, so run it from
// a folder on the disk the user's data would live on.

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "Plugins/FileDigest.h"
#include "Plugins/NativePluginBundle.h"
#include "../BenchRun.h"

namespace fs = std::filesystem;
using namespace kyrozand;

namespace {

std::string hex(const FileDigest::Value& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto byte : digest) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0xF]);
    }
    return out;
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

struct Bundle {
    QTemporaryDir folder{QStringLiteral("plugin-bench-XXXXXX")};
    fs::path root;
    std::vector<std::string> files; // relative, every regular file but the seal

    Bundle() {
        root = fs::absolute(fs::path(folder.path().toStdString())) / "Bench.app";
        write(
            root / "Contents/Resources/ZandPlugin.json",
            R"({"id":"com.example.bench","name":"Bench","version":"1.0.0","apiVersion":1,"summary":"","capabilities":[]})");
        write(root / "Contents/Info.plist",
              "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
              "<string>com.example.bench</string><key>CFBundleExecutable</key><string>bench</string>"
              "</dict></plist>");
        write(root / "Contents/MacOS/bench", "#!/bin/sh\n");
        ::chmod((root / "Contents/MacOS/bench").c_str(), 0755);
        files = {"Contents/Resources/ZandPlugin.json", "Contents/Info.plist", "Contents/MacOS/bench"};
        // The rest of the 4,096 entries (folders count, the seal is one of them) are
        // files of 64 a folder that share what is left of the 128 MiB, less room for
        // the seal itself.
        const std::size_t folders = 5; // Contents, MacOS, Resources, Data, _CodeSignature
        const std::size_t room = 4096 - files.size() - 1 - folders;
        std::size_t count = room;
        while (count + (count + 63) / 64 > room)
            --count;
        const std::size_t used = 400 + 300 * 4096;
        const std::size_t each = (134'217'728 - used) / count;
        std::mt19937_64 random(42);
        std::string bytes(each, '\0');
        for (std::size_t i = 0; i < count; ++i) {
            for (auto& c : bytes)
                c = static_cast<char>(random());
            const std::string name =
                "Contents/Resources/Data/d" + std::to_string(i / 64) + "/f" + std::to_string(i);
            write(root / name, bytes);
            files.push_back(name);
        }
        std::string seal;
        for (const auto& name : files) {
            FileDigest::Value digest{};
            std::ifstream in(root / name, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            FileDigest d;
            d.update(content);
            digest = d.finish();
            seal += hex(digest) + "  " + name + "\n";
        }
        write(root / "Contents/_CodeSignature/SHA256SUMS", seal);
    }
};

Bundle& bundle() {
    static Bundle instance;
    return instance;
}

void BM_InspectBundleAtLimits(benchmark::State& state) {
    Bundle& b = bundle();
    for (auto _ : state)
        benchmark::DoNotOptimize(NativePluginBundle::inspect(b.root).fingerprint);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 134'217'728);
}
BENCHMARK(BM_InspectBundleAtLimits)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a processor without SHA extensions pays: every file of the bundle read and
// hashed by the plain implementation, in one thread, as the inspection hashes them.
void BM_PlainDigestOfSameFiles(benchmark::State& state) {
    Bundle& b = bundle();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        for (const auto& name : b.files) {
            std::ifstream in(b.root / name, std::ios::binary);
            FileDigest digest(FileDigest::Implementation::Portable);
            while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0)
                digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
            benchmark::DoNotOptimize(digest.finish());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 134'217'728);
}
BENCHMARK(BM_PlainDigestOfSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sumSameFiles(benchmark::State& state) {
    Bundle& b = bundle();
    QStringList arguments;
    for (const auto& name : b.files)
        arguments << QString::fromStdString(name);
    arguments << QStringLiteral("Contents/_CodeSignature/SHA256SUMS");
    for (auto _ : state) {
        QProcess sha;
        sha.setWorkingDirectory(QString::fromStdString(b.root.string()));
        sha.setStandardOutputFile(QProcess::nullDevice());
        sha.start(QStringLiteral("sha256sum"), arguments);
        sha.waitForFinished(-1);
        if (sha.exitCode() != 0)
            state.SkipWithError("sha256sum failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 134'217'728);
}
BENCHMARK(BM_Sha256sumSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    bundle();
    const int status = benchrun::run(argv[0]);
    benchmark::Shutdown();
    return status;
}
