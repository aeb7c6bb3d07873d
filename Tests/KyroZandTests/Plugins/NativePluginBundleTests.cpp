/*
 * Builds real plugin bundles on disk, breaks one thing in them and compares the exact sentence
 * that the inspection throws. failureOf turns success and refusal alike into a string, which lets
 * tables of cases hold a maker and its expected outcome side by side. Where a change alters sealed
 * files but another rule is under test, the case seals the bundle again, since a stale seal is a
 * refusal of its own. The other tests pin the digest, the limits on entries, depth and bytes, the
 * log line and the fingerprint, partly against Python, Qt and sha256sum as independent judges.
 */
#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Plugins/BundleFiles.h"
#include "Plugins/FileDigest.h"
#include "Plugins/NativePluginBundle.h"
#include "Plugins/PluginFixtures.h"
#include "Plugins/PluginStoreTestSupport.h"
#include "Shell/ShellTestSupport.h"
#include "Support/LogCapture.h"
#include "zand/ModuleProblem.h"

namespace kyrozand {
namespace {

namespace fs = std::filesystem;
using test::BundleLayout;
using test::makeBundle;

// Gives the refusal's sentence, or "passed" when inspect returns. Only ModuleProblem is caught, so
// an exception of another type escapes and fails the test instead of being compared as a sentence.
std::string failureOf(const fs::path& bundle) {
    try {
        (void)NativePluginBundle::inspect(bundle);
        return "passed";
    } catch (const zand::ModuleProblem& e) {
        return e.message();
    }
}

// Two lower-case digits for each byte, high half first, as Qt's toHex writes them. For 0xba the
// shift gives 11, which is 'b', and the mask gives 10, which is 'a'.
std::string hex(const FileDigest::Value& value) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : value) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Both implementations give Qt's digest whatever the length (around the 56 and 64 byte
// edges of the padding) and however the bytes arrive in pieces.
TEST(FileDigest, EveryImplementationAgreesAtThePaddingEdgesAndAcrossPieces) {
    {
        // A fixed answer for one short message ties the digest to SHA-256 without going through
        // Qt, which the comparisons below rely on.
        FileDigest abc;
        abc.update("abc");
        EXPECT_EQ(hex(abc.finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
    // The test still passes on such a processor, so the note is the only sign that the accelerated
    // code was not compared.
    if (!FileDigest().usesShaExtensions())
        std::printf("this processor has no SHA extensions: only the plain implementation is compared\n");
    // The fixed seed gives the same bytes in every run, so a failing length can be reproduced. The
    // 7 bytes past 3 MiB keep the longest message from ending on a 64 byte block.
    std::mt19937 random(51);
    std::string bytes(3 * 1024 * 1024 + 7, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    // SHA-256 appends at least one byte and an 8 byte length. 55 bytes therefore still fit one
    // block (55 + 1 + 8 = 64) while 56 need a second, and 119 and 120 are the same edge one block
    // later.
    const std::size_t lengths[] = {0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, bytes.size()};
    const std::size_t pieces[] = {1, 7, 63, 64, 65, 4096, bytes.size()};
    for (const std::size_t length : lengths) {
        const std::string_view message(bytes.data(), length);
        const std::string expected =
            QCryptographicHash::hash(QByteArrayView(message.data(), static_cast<qsizetype>(length)),
                                     QCryptographicHash::Sha256)
                .toHex()
                .toStdString();
        for (const auto implementation : {FileDigest::Implementation::Portable, FileDigest::Implementation::Fastest})
            for (const std::size_t piece : pieces) {
                // Only the message of 3,145,735 bytes is longer than 4096, so this leaves out just
                // its pieces of 1 and 7 bytes. Pieces of 1 alone would take over three million
                // update calls for each implementation.
                if (length > 4096 && piece < 63)
                    continue;
                FileDigest digest(implementation);
                // With length 0 the loop makes no update call, so finish has to give the digest of
                // empty input on its own. substr shortens the last piece: 65 bytes in pieces of 64
                // arrive as 64 and 1.
                for (std::size_t at = 0; at < length; at += piece)
                    digest.update(message.substr(at, piece));
                EXPECT_EQ(hex(digest.finish()), expected)
                    << length << " in pieces of " << piece
                    << (implementation == FileDigest::Implementation::Portable ? " (plain)" : " (fastest)");
            }
    }
}

// Each test gets its own temporary folder, removed with the fixture. Tests that need several
// bundles put each in a subfolder, because makeBundle uses the same folder name unless the layout
// changes it.
class NativePluginBundleTest : public ::testing::Test {
protected:
    fs::path dir() const { return fs::path(folder_.path().toStdString()); }
    QTemporaryDir folder_;
};

TEST_F(NativePluginBundleTest, AValidBundleGivesItsManifestFingerprintAndExecutable) {
    const fs::path bundle = makeBundle(dir());
    const auto inspected = NativePluginBundle::inspect(bundle);
    EXPECT_EQ(inspected.manifest.id, "com.example.sample");
    EXPECT_EQ(inspected.fingerprint.size(), 64u);
    EXPECT_EQ(inspected.fingerprint.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Expected with links resolved, so the comparison also holds where the temporary folder is
    // itself reached through a link.
    EXPECT_EQ(inspected.executable, fs::canonical(dir()) / "Sample.app/Contents/MacOS/sample");
    EXPECT_EQ(inspected.bundle, fs::canonical(dir()) / "Sample.app");
}

// `make` builds below the folder it is given and returns the path to inspect, which need not be
// the one makeBundle wrote: the symlinked case returns the link. `sentence` is what failureOf must
// give, "passed" included.
struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> make;
    std::string sentence;
};

// Puts spaces before the manifest's last character, where JSON ignores them, until it has exactly
// `size` bytes: a manifest of 200 bytes gets 7,992 spaces to reach 8,192. `size` must not be below
// the plain manifest's length, since the unsigned difference would wrap.
std::string manifestOfSize(std::size_t size) {
    std::string bytes = test::manifestJson({});
    bytes.insert(bytes.size() - 1, size - bytes.size(), ' ');
    return bytes;
}

// Lets a row state only the field it changes, as one expression, with the rest of the layout left
// at its defaults.
BundleLayout with(std::function<void(BundleLayout&)> change) {
    BundleLayout layout;
    change(layout);
    return layout;
}

// Some rows break more than one rule, so the expected sentence also fixes which check speaks
// first. Reordering the checks in inspect can fail a row although every rule is still enforced.
const std::vector<Case>& cases() {
    static const std::vector<Case> table{
        {"capitalised extension",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.folderName = "T.APP"; }));
         },
         NativePluginBundle::notABundle},
        {"symlinked bundle",
         [](const fs::path& d) {
             const fs::path real = makeBundle(d);
             fs::create_directory_symlink(real, d / "Link.app");
             return d / "Link.app";
         },
         NativePluginBundle::notABundle},
        {"manifest of 8,192 bytes",
         [](const fs::path& d) {
             // With the next row this marks the edge: 8,192 bytes are still read and one more is
             // refused.
             return makeBundle(d, with([](BundleLayout& s) { s.manifestBytes = manifestOfSize(8192); }));
         },
         "passed"},
        {"manifest of 8,193 bytes",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.manifestBytes = manifestOfSize(8193); }));
         },
         NativePluginBundle::manifestTooLarge},
        {"manifest that is a FIFO",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // Opening a FIFO to read normally blocks until a writer comes, so its type has to be
             // known before its contents are wanted; a mistake there could hang this row rather
             // than fail it. The seal is left stale, and the special file is still what gets
             // named.
             fs::remove(b / NativePluginBundle::manifestPath);
             ::mkfifo((b / NativePluginBundle::manifestPath).c_str(), 0644);
             return b;
         },
         NativePluginBundle::specialFile},
        {"manifest linked to /dev/zero",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             fs::remove(b / NativePluginBundle::manifestPath);
             // Reading this device never reaches an end, so following the link would give no size
             // to hold against the manifest's limit. The link has to be refused as a link.
             fs::create_symlink("/dev/zero", b / NativePluginBundle::manifestPath);
             return b;
         },
         NativePluginBundle::symlinkInside},
        {"manifest's folder linked to a folder inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // The manifest itself stays a regular file with the right bytes, and only a folder on
             // its path becomes a link. A check of the last part of the path alone would miss
             // this.
             fs::rename(b / "Contents/Resources", b / "Contents/Real");
             fs::create_directory_symlink("Real", b / "Contents/Resources");
             return b;
         },
         NativePluginBundle::symlinkInside},
        {"manifest missing",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // The expected text ends in the system's own words for a file that does not exist,
             // after the path relative to the bundle.
             fs::remove(b / NativePluginBundle::manifestPath);
             return b;
         },
         "Could not read Contents/Resources/ZandPlugin.json: No such file or directory."},
        {"no seal", [](const fs::path& d) { return makeBundle(d, {}, false); },
         NativePluginBundle::signatureInvalid},
        {"a changed byte",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             test::writeFile(b / "Contents/MacOS/sample", "#!/bin/sh\nexit 1\n");
             return b;
         },
         NativePluginBundle::signatureInvalid},
        {"an unlisted file",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             test::writeFile(b / "Contents/Resources/extra.txt", "x");
             return b;
         },
         NativePluginBundle::signatureInvalid},
        {"a path listed twice",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // The added line is correct by itself, with the right digest for a file that exists.
             // Only the repetition is wrong, so checking each line alone would not notice it.
             const std::string line = test::sha256Hex(b / "Contents/Info.plist") + "  Contents/Info.plist\n";
             std::ofstream(b / "Contents/_CodeSignature/SHA256SUMS", std::ios::app) << line;
             return b;
         },
         NativePluginBundle::signatureInvalid},
        {"a path climbing out of the seal",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // The line keeps the form of the others, a digest, two spaces and a path, so that the
             // path is what stands out.
             std::ofstream(b / "Contents/_CodeSignature/SHA256SUMS", std::ios::app)
                 << std::string(64, '0') << "  ../x\n";
             return b;
         },
         NativePluginBundle::signatureInvalid},
        {"a FIFO inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             ::mkfifo((b / "Contents/Resources/pipe").c_str(), 0644);
             return b;
         },
         NativePluginBundle::specialFile},
        {"a broken seal and a wrong identity",
         [](const fs::path& d) {
             // Two faults at once: the added file is not in the seal, and the identifier is not
             // the manifest's. Expecting the seal's sentence fixes the order, in which the
             // identity is not reported for a bundle whose seal is broken.
             const fs::path b =
                 makeBundle(d, with([](BundleLayout& s) { s.bundleIdentifier = "com.example.other"; }));
             test::writeFile(b / "Contents/Resources/extra.txt", "x");
             return b;
         },
         NativePluginBundle::signatureInvalid},
        {"identity differing in case",
         [](const fs::path& d) {
             // Differs from com.example.sample only in the capital S, so the two identifiers have
             // to be compared without folding case.
             return makeBundle(d, with([](BundleLayout& s) { s.bundleIdentifier = "com.example.Sample"; }));
         },
         NativePluginBundle::identityMismatch},
        {"executable ../x",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.executableName = "../x"; }));
         },
         NativePluginBundle::invalidExecutable},
        {"executable a/b",
         [](const fs::path& d) {
             // Unlike ../x this would stay below Contents/MacOS. It gets the same sentence and not
             // the one for a missing executable, so a name with a folder in it is refused as a
             // name.
             return makeBundle(d, with([](BundleLayout& s) { s.executableName = "a/b"; }));
         },
         NativePluginBundle::invalidExecutable},
        {"no executable name",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.executableName = std::nullopt; }));
         },
         NativePluginBundle::invalidExecutable},
        {"executable missing",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.writeExecutable = false; }));
         },
         NativePluginBundle::executableMissing},
        {"executable without its exec bit",
         [](const fs::path& d) {
             return makeBundle(d, with([](BundleLayout& s) { s.executableIsExecutable = false; }));
         },
         NativePluginBundle::executableNotExecutable},
        {"executable linked to an executable inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             fs::rename(b / "Contents/MacOS/sample", b / "Contents/MacOS/real");
             fs::create_symlink("real", b / "Contents/MacOS/sample");
             // The rename and the link change what the seal would cover. Sealing again leaves the
             // link as the only thing wrong.
             test::seal(b);
             return b;
         },
         NativePluginBundle::symlinkInside},
        {"Info.plist linked to a copy inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // The property list keeps its bytes and stays in the bundle under another path, so
             // neither damaged contents nor a target outside explain the refusal.
             fs::rename(b / "Contents/Info.plist", b / "Contents/Resources/Info.plist");
             fs::create_symlink("Resources/Info.plist", b / "Contents/Info.plist");
             test::seal(b);
             return b;
         },
         NativePluginBundle::symlinkInside},
        {"a link inside to a file inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // Nothing reads this link as a manifest, property list or executable, and its target
             // is an ordinary file of the bundle. It is refused all the same, so the rule covers
             // links that have no role.
             fs::create_symlink("../Info.plist", b / "Contents/Resources/info");
             return b;
         },
         NativePluginBundle::symlinkInside},
    };
    return table;
}

TEST_F(NativePluginBundleTest, EachRuleGivesItsSentenceInOrder) {
    for (const Case& c : cases()) {
        // A new folder for each row, since rows reuse the same bundle name and would otherwise
        // find files left by the row before.
        QTemporaryDir folder;
        const fs::path bundle = c.make(fs::path(folder.path().toStdString()));
        EXPECT_EQ(failureOf(bundle), c.sentence) << c.name;
    }
}

// The rows of the authors' reference's table of install refusals: each row's sentences
// (a row may give several, joined by " / "; "…" stands for the platform's words).
std::vector<std::vector<std::string>> referenceRefusalRows() {
    std::ifstream in(fs::path(ZAND_TEST_FIXTURES) / "../../../SDK/README.md");
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const auto start = all.find("## What an install refusal says");
    std::vector<std::vector<std::string>> rows;
    // An unreadable file gives empty text and ends here too. The caller requires a minimum number
    // of rows, so the empty result becomes a failure there.
    if (start == std::string::npos)
        return rows;
    std::istringstream lines(all.substr(start));
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
        // The separator under the column titles switches reading on, which skips the titles
        // themselves. The first later line that does not start as a row ends the table, so tables
        // further down are not mixed in.
        if (line.starts_with("|---")) {
            table = true;
            continue;
        }
        if (!table)
            continue;
        if (!line.starts_with("| "))
            break;
        // Takes the first column only, from after the opening "| " to the next " | ". The line "|
        // A / B | why |" has that bar at position 7, so 5 characters are kept, "A / B", and the
        // loop below splits them into "A" and "B".
        const std::string sentences = line.substr(2, line.find(" | ") - 2);
        std::vector<std::string> row;
        for (std::size_t at = 0;;) {
            const std::size_t next = sentences.find(" / ", at);
            row.push_back(sentences.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos)
                break;
            at = next + 3;
        }
        rows.push_back(row);
    }
    return rows;
}

// A sentence of the reference against one the host gave: "…" stands for any words.
bool saysAsListed(const std::string& listed, const std::string& given) {
    // Turns the listed sentence into a pattern that must match the whole of the given one. The
    // ellipsis takes three bytes in UTF-8, hence the step of 3, and needs at least one character
    // in its place. Other special characters are escaped: "Invalid plugin manifest." must end in a
    // real full stop, and "Could not read …: …" becomes "Could not read .+: .+".
    std::string pattern;
    for (std::size_t i = 0; i < listed.size();) {
        if (listed.compare(i, 3, "\u2026") == 0) {
            pattern += ".+";
            i += 3;
            continue;
        }
        if (std::string("\\^$.|?*+()[]{}").find(listed[i]) != std::string::npos)
            pattern += '\\';
        pattern += listed[i++];
    }
    return std::regex_match(given, std::regex(pattern));
}

// Every refusal the authors' reference lists is what its cause gets, made here as a
// plugin author would meet it: the bundle's own rows by the check a chosen bundle goes
// through, the install's and restore's rows by the store. Each row of the reference has
// a cause here (or is named below as made only by the store's own state), and every
// cause here is a row of the reference.
TEST_F(NativePluginBundleTest, EveryInstallRefusalOfTheReferenceIsTheSentenceOfItsCause) {
    using Made = std::function<std::string(const fs::path&)>;
    // The helpers build on each other: `manifest` is a `layout` that sets only the manifest's
    // bytes, and `layout` is a `bundle` that builds the changed layout. The returned functions
    // hold copies of their arguments, because they run in the loop at the end, long after the
    // helper call has returned.
    const auto bundle = [](std::function<fs::path(const fs::path&)> make) -> Made {
        return [make](const fs::path& d) { return failureOf(make(d)); };
    };
    const auto layout = [&](std::function<void(BundleLayout&)> change) {
        return bundle([change](const fs::path& d) { return makeBundle(d, with(change)); });
    };
    const auto manifest = [&](std::string json) {
        return layout([json](BundleLayout& l) { l.manifestBytes = json; });
    };
    // Gives each cause a new store in a Plugins folder beside the bundle. An action that returns
    // no sentence succeeded and is reported as "passed", just as failureOf does.
    const auto stored =
        [](std::function<std::optional<QString>(NativePluginStore&, const fs::path&)> act) -> Made {
        return [act](const fs::path& d) {
            NativePluginStore store(d / "Plugins");
            return act(store, d).value_or(QStringLiteral("passed")).toStdString();
        };
    };
    // Left without its closing brace on purpose: a row appends the one field it wants to get wrong
    // and then closes the object.
    const std::string valid = R"({"id":"com.example.sample","name":"Sample","version":"1.0.0","summary":"",)"
                              R"("capabilities":[])";
    // The key is the sentence as the reference writes it, ellipses included. Several causes may
    // share one, as the three for a path that is not a bundle do, hence a multimap. The text
    // beside each function only names the cause when a check fails.
    const std::multimap<std::string, std::pair<const char*, Made>> causes = {
        {NativePluginBundle::notABundle,
         {"a folder named Hello.APP", layout([](BundleLayout& l) { l.folderName = "Hello.APP"; })}},
        {NativePluginBundle::notABundle, {"a link to a bundle", bundle([](const fs::path& d) {
                                              // The real bundle goes into a subfolder so that the
                                              // link can carry a proper .app name. Its being a
                                              // link is then the only thing to refuse.
                                              fs::create_directory_symlink(makeBundle(d / "real"),
                                                                           d / "Hello.app");
                                              return d / "Hello.app";
                                          })}},
        {NativePluginBundle::notABundle, {"a plain file", bundle([](const fs::path& d) {
                                              test::writeFile(d / "Hello.zip", "PK");
                                              return d / "Hello.zip";
                                          })}},
        {NativePluginBundle::manifestTooLarge, {"a manifest of 8,193 bytes", layout([](BundleLayout& l) {
                                                    l.manifestBytes = manifestOfSize(8193);
                                                })}},
        {"The plugin manifest could not be read: \u2026",
         {"a manifest that is no JSON", manifest("not json")}},
        {"Invalid plugin manifest.",
         {"a version of two numbers", layout([](BundleLayout& l) { l.version = "1.0"; })}},
        {"Unsupported plugin launch mode.",
         {"another launch mode", manifest(valid + R"(,"apiVersion":1,"launchMode":"daemon"})")}},
        {"This plugin requires a different plugin interface version.",
         {"interface version 2", manifest(valid + R"(,"apiVersion":2})")}},
        {"Invalid module icon. Use a symbol name of lower-case letters and digits joined by dots "
         "(music.note) "
         "and a six-digit RGB color without #.",
         {"an icon named in capitals",
          layout([](BundleLayout& l) { l.icon = R"({"symbol":"Pin","color":"4F8EF7"})"; })}},
        {NativePluginBundle::signatureInvalid,
         {"no seal", bundle([](const fs::path& d) { return makeBundle(d, {}, false); })}},
        {NativePluginBundle::specialFile, {"a manifest that is a FIFO", bundle([](const fs::path& d) {
                                               const fs::path b = makeBundle(d);
                                               fs::remove(b / NativePluginBundle::manifestPath);
                                               ::mkfifo((b / NativePluginBundle::manifestPath).c_str(), 0644);
                                               return b;
                                           })}},
        {NativePluginBundle::specialFile, {"a FIFO beside the files", bundle([](const fs::path& d) {
                                               const fs::path b = makeBundle(d);
                                               ::mkfifo((b / "Contents/Resources/pipe").c_str(), 0644);
                                               return b;
                                           })}},
        {"The property list Contents/Info.plist could not be read: \u2026",
         {"an Info.plist that is no property list", bundle([](const fs::path& d) {
              const fs::path b = makeBundle(d);
              test::writeFile(b / "Contents/Info.plist", "not a plist");
              // The new seal matches the damaged property list, so its contents are the only thing
              // left to refuse.
              test::seal(b);
              return b;
          })}},
        {NativePluginBundle::identityMismatch, {"another identifier", layout([](BundleLayout& l) {
                                                    l.bundleIdentifier = std::string("com.example.other");
                                                })}},
        {NativePluginBundle::invalidExecutable,
         {"an executable in a subfolder", layout([](BundleLayout& l) { l.executableName = "a/b"; })}},
        {NativePluginBundle::executableMissing,
         {"no executable", layout([](BundleLayout& l) { l.writeExecutable = false; })}},
        {NativePluginBundle::executableNotExecutable,
         {"an executable without its permission",
          layout([](BundleLayout& l) { l.executableIsExecutable = false; })}},
        {NativePluginBundle::symlinkInside, {"an executable that is a link", bundle([](const fs::path& d) {
                                                 const fs::path b = makeBundle(d);
                                                 fs::rename(b / "Contents/MacOS/sample",
                                                            b / "Contents/MacOS/real");
                                                 fs::create_symlink("real", b / "Contents/MacOS/sample");
                                                 test::seal(b);
                                                 return b;
                                             })}},
        {NativePluginBundle::tooLarge, {"33 levels of folders", bundle([](const fs::path& d) {
                                            const fs::path b = makeBundle(d);
                                            fs::path deep = b / "Contents/Resources";
                                            // Contents and Resources are the first two levels and
                                            // the loop adds 31, which makes the 33 of the label.
                                            // Too much depth shares its sentence with too many
                                            // entries and too many bytes.
                                            for (int i = 0; i < 31; ++i)
                                                deep /= "d";
                                            fs::create_directories(deep);
                                            return b;
                                        })}},
        {"Could not read \u2026: \u2026", {"no manifest", bundle([](const fs::path& d) {
                                               const fs::path b = makeBundle(d);
                                               fs::remove(b / NativePluginBundle::manifestPath);
                                               return b;
                                           })}},
        {"This namespace is reserved for built-in services.",
         {"an id under local.kyrozand.", stored([](NativePluginStore& store, const fs::path& d) {
              BundleLayout l;
              l.id = "local.kyrozand.sample";
              return test::install(store, makeBundle(d, l));
          })}},
        {"The plugin changed after review. Review the new package.",
         {"a byte changed after the review", stored([](NativePluginStore& store, const fs::path& d) {
              // The last argument takes the place of the fingerprint that was reviewed. One that
              // is not the bundle's own gives the refusal of a package changed between review and
              // install, without touching a file.
              return test::install(store, makeBundle(d), std::string(64, '0'));
          })}},
        {"Recover plugin storage before installing.",
         {"an index that cannot be read",
          [](const fs::path& d) {
              // The index has to be broken before the store is constructed. That is why this row
              // makes its own store, as `stored` would hand over one built before the file
              // existed.
              test::writeFile(d / "Plugins/installed-v1.json", "[{");
              NativePluginStore store(d / "Plugins");
              return test::install(store, makeBundle(d)).value_or(QStringLiteral("passed")).toStdString();
          }}},
        {"This saved version is no longer available.",
         {"a saved version that is not there", stored([](NativePluginStore& store, const fs::path& d) {
              // Restoring needs an installed plugin first. If that install is refused, its
              // sentence is returned and fails the comparison, so the row cannot pass for the
              // wrong reason.
              if (auto failure = test::install(store, makeBundle(d)))
                  return failure;
              const auto review = test::reviewRestore(store, "com.example.sample", "not-a-folder");
              // The review holds a QString when it was refused. With anything else nothing is
              // returned, which `stored` turns into "passed" and the comparison rejects.
              const QString* sentence = std::get_if<QString>(&review);
              return sentence ? std::optional<QString>(*sentence) : std::nullopt;
          })}},
    };
    // Made only by the store's own state, not by anything an author can hand it: each in
    // the store's tests (PluginStoreTest).
    const std::set<std::string> theStoresOwn = {"Up to 20 plugins can be installed.",
                                                "Plugin copy failed verification."};

    const auto rows = referenceRefusalRows();
    // Without rows the loop below would check nothing. The lower bound also catches a table that
    // was read only in part.
    ASSERT_GT(rows.size(), 15u) << "the reference's table was not found";
    std::set<std::string> listed;
    for (const auto& row : rows) {
        listed.insert(row.begin(), row.end());
        // One sentence with a cause is enough for a row that lists alternatives. The loop after
        // this one looks the other way, from each cause to the table.
        const bool made = std::any_of(row.begin(), row.end(), [&](const std::string& sentence) {
            return causes.contains(sentence) || theStoresOwn.contains(sentence);
        });
        EXPECT_TRUE(made) << "no cause makes the row of \"" << row.front() << "\"";
    }
    for (const auto& [sentence, cause] : causes) {
        SCOPED_TRACE(cause.first);
        EXPECT_TRUE(listed.contains(sentence)) << "\"" << sentence << "\" is not in the reference";
        QTemporaryDir folder;
        // The key was looked up literally just above, ellipsis and all. The sentence that was
        // really given carries the platform's words in that place, so it is matched as a pattern
        // instead.
        const std::string given = cause.second(fs::path(folder.path().toStdString()));
        EXPECT_TRUE(saysAsListed(sentence, given)) << "got \"" << given << "\"";
    }
}

// The screen keeps the general sentence; the log says once which rule was broken and
// where, on one sanitized line, so the plugin's author knows what to mend.
TEST_F(NativePluginBundleTest, EachRefusalIsLoggedOnceWithItsRuleAndField) {
    // `rule` is only a fragment that must occur somewhere in the log line. `field` is matched
    // exactly, together with the sentence that follows it.
    struct Logged {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        std::string sentence;
        std::string rule;
        std::string field;
    };
    const std::vector<Logged> table{
        {"a FIFO inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             ::mkfifo((b / "Contents/Resources/pipe").c_str(), 0644);
             return b;
         },
         NativePluginBundle::specialFile, "no FIFO, socket or device anywhere in the bundle",
         "Contents/Resources/pipe"},
        {"a changed byte",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             test::writeFile(b / "Contents/MacOS/sample", "#!/bin/sh\nexit 1\n");
             return b;
         },
         NativePluginBundle::signatureInvalid, "the one in the seal", "Contents/MacOS/sample"},
        {"a version of two parts",
         [](const fs::path& d) { return makeBundle(d, with([](BundleLayout& s) { s.version = "1.0"; })); },
         "Invalid plugin manifest.", "three numbers joined by dots", "version"},
        {"an empty capability",
         [](const fs::path& d) {
             // The index in the field counts from 0, so the empty second entry is capabilities[1].
             return makeBundle(d, with([](BundleLayout& s) { s.capabilities = {"Shows", ""}; }));
         },
         "Invalid plugin manifest.", "each capability has 1 to", "capabilities[1]"},
        {"a name with an escape in it",
         [](const fs::path& d) {
             // The 81 letters already pass the limit of 80. The escape sequence behind them gives
             // the last check below something to find, should a name ever reach the log raw.
             return makeBundle(d, with([](BundleLayout& s) { s.name = std::string(81, 'n') + "\x1b[2J"; }));
         },
         "Invalid plugin manifest.", "name has 1 to 80 characters", "name"},
        {"an Info.plist that is no XML",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             test::writeFile(b / "Contents/Info.plist", "not a plist");
             test::seal(b);
             return b;
         },
         "The property list Contents/Info.plist could not be read: Start tag expected.",
         "Info.plist is an XML property list", "Contents/Info.plist"},
        {"a link inside",
         [](const fs::path& d) {
             const fs::path b = makeBundle(d);
             // Here the entry's own name carries control characters. The expected field has a
             // question mark for each of the two, and the printable "]0;title" between them stays.
             fs::create_symlink("../Info.plist", b / "Contents/Resources/info\x1b]0;title\x07");
             return b;
         },
         NativePluginBundle::symlinkInside, "no symbolic link", "Contents/Resources/info?]0;title?"},
    };
    for (const Logged& c : table) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const fs::path bundle = c.make(fs::path(folder.path().toStdString()));
        // Set up after the bundle is built, so that the single line required below is the
        // inspection's alone.
        LogCapture capture;
        EXPECT_EQ(failureOf(bundle), c.sentence);
        const QStringList lines = LogCapture::taken();
        ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
        const std::string line = lines.front().toStdString();
        EXPECT_NE(line.find("KyroZand: plugin bundle "), std::string::npos) << line;
        EXPECT_NE(line.find("(rule: "), std::string::npos) << line;
        EXPECT_NE(line.find(c.rule), std::string::npos) << line;
        // Field, closing bracket and sentence are looked for as one string, which fixes their
        // order as well, as in "; field: version): Invalid plugin manifest."
        EXPECT_NE(line.find("; field: " + c.field + "): " + c.sentence), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
    }
}

// Exactly `count` regular files in all, the four of every bundle included.
fs::path bundleWithFiles(const fs::path& dir, std::size_t count) {
    // Written as i + 4 < count because count - 4 would wrap for counts under 4. A count of 4,091
    // adds 4,087 files to the four that are there anyway.
    BundleLayout layout;
    for (std::size_t i = 0; i + 4 < count; ++i)
        layout.files["Contents/Resources/Many/f" + std::to_string(i)] = std::to_string(i);
    return makeBundle(dir, layout);
}

// Folders count as well as files, while the bundle's own folder does not, since the iterator
// starts with what lies inside it.
std::size_t entriesBelow(const fs::path& bundle) {
    return static_cast<std::size_t>(
        std::distance(fs::recursive_directory_iterator(bundle), fs::recursive_directory_iterator()));
}

// A bundle of `count` entries in all: its own files and folders, then empty folders
// (a seal lists files only, so these need no new one).
fs::path bundleWithEntries(const fs::path& dir, std::size_t count) {
    const fs::path bundle = makeBundle(dir);
    // Numbering starts at the present count, so a bundle with 9 entries and a target of 12 gets
    // d9, d10 and d11. Nothing is added when the target is already reached.
    for (std::size_t i = entriesBelow(bundle); i < count; ++i)
        fs::create_directory(bundle / "Contents/Resources" / ("d" + std::to_string(i)));
    return bundle;
}

// A bundle whose deepest entry has `depth` parts in its path.
fs::path bundleOfDepth(const fs::path& dir, std::size_t depth) {
    const fs::path bundle = makeBundle(dir);
    // These two folders are the first two parts, so a depth of 5 adds three more. The depth should
    // be at least 3, because the manifest in this folder already has three parts in its path.
    fs::path deep = bundle / "Contents/Resources";
    for (std::size_t parts = 2; parts < depth; ++parts)
        deep /= "d";
    fs::create_directories(deep);
    return bundle;
}

TEST_F(NativePluginBundleTest, EveryEntryFoldersIncludedCountsAgainstTheLimit) {
    // The files share the limit with five folders: Contents, MacOS, Resources, _CodeSignature and
    // Many. 4,091 files and 5 folders make 4,096, and the single extra file two checks below makes
    // 4,097.
    const fs::path files = bundleWithFiles(dir() / "files", 4096 - 5);
    // Counted without the code under test, so a change in what makeBundle writes fails here and
    // not as a puzzling verdict on the limit.
    ASSERT_EQ(entriesBelow(files), 4096u);
    EXPECT_EQ(failureOf(files), "passed");
    EXPECT_EQ(failureOf(bundleWithFiles(dir() / "moreFiles", 4096 - 4)), NativePluginBundle::tooLarge);

    const fs::path folders = bundleWithEntries(dir() / "folders", 4096);
    ASSERT_EQ(entriesBelow(folders), 4096u);
    EXPECT_EQ(failureOf(folders), "passed");
    EXPECT_EQ(failureOf(bundleWithEntries(dir() / "moreFolders", 4097)), NativePluginBundle::tooLarge);
    // Far past the limit the walk stops at it rather than listing everything.
    EXPECT_EQ(failureOf(bundleWithEntries(dir() / "many", 20'000)), NativePluginBundle::tooLarge);
}

// Nested folders are bounded in depth, and however deep the tree, the walk holds only a
// few descriptors: under a limit that leaves it 12, the deepest bundle allowed passes.
TEST_F(NativePluginBundleTest, DepthIsBoundedAndADeepTreeHoldsFewDescriptors) {
    // All three trees are made before the descriptor limit drops, so that only the inspections
    // have to live with it. The third is far deeper than allowed, to show that the walk gives up
    // by rule and not by running out of descriptors.
    const fs::path deepest = bundleOfDepth(dir() / "deepest", NativePluginBundle::maximumDepth);
    const fs::path deeper = bundleOfDepth(dir() / "deeper", NativePluginBundle::maximumDepth + 1);
    const fs::path nested = bundleOfDepth(dir() / "nested", 1000);

    const auto open = std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    // Set relative to what the program already holds, since that differs between runs: with 10
    // open the limit becomes 22.
    tight.rlim_cur = static_cast<rlim_t>(open + 12);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The limit applies to the whole process, so the results are only collected here and compared
    // once the old limit is back. Reporting a failure, and the tests that follow, then have their
    // usual number of descriptors.
    const std::string deepestResult = failureOf(deepest);
    const std::string deeperResult = failureOf(deeper);
    const std::string nestedResult = failureOf(nested);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

    EXPECT_EQ(deepestResult, "passed");
    EXPECT_EQ(deeperResult, NativePluginBundle::tooLarge);
    EXPECT_EQ(nestedResult, NativePluginBundle::tooLarge);
}

// A read takes the file's own size in memory, however high its limit, and still shows
// a file over the limit by the one byte past it.
TEST_F(NativePluginBundleTest, BundleFilesReadHoldsTheFileNotItsLimit) {
    const std::size_t limit = 8u << 20;
    struct Case {
        std::size_t size;
        std::size_t expected;
    };
    // The limit is 8,388,608 bytes. A file of exactly that size comes back whole, while one 4,096
    // bytes larger comes back as 8,388,609: enough for a caller to tell the two apart without
    // reading the rest.
    for (const Case& c : {Case{0, 0}, Case{300, 300}, Case{limit, limit}, Case{limit + 1, limit + 1},
                          Case{limit + 4096, limit + 1}}) {
        {
            std::ofstream out(dir() / "file", std::ios::binary | std::ios::trunc);
            out << std::string(c.size, 'x');
        }
        const std::string bytes = BundleFiles(dir()).read("file", limit);
        EXPECT_EQ(bytes.size(), c.expected) << c.size;
        if (c.size < 4096) {
            // The size alone would not show a buffer reserved at the full 8 MiB. The capacity
            // does.
            EXPECT_LT(bytes.capacity(), 4096u) << "no limit-sized buffer for a small file";
        }
    }
}

// A sparse file brings the bundle to `total` bytes of regular files.
fs::path bundleOfBytes(const fs::path& dir, std::uintmax_t total) {
    // Made without a seal, so that the loop adds up only the other files. The seal's bytes are
    // added once its length is final.
    fs::path bundle = makeBundle(dir, {}, false);
    std::uintmax_t have = 0;
    for (const auto& entry : fs::recursive_directory_iterator(bundle))
        if (entry.is_regular_file())
            have += entry.file_size();
    // The seal's own size is known before it is written: one line per file.
    const fs::path big = bundle / "Contents/Resources/big.bin";
    test::writeFile(big, "");
    // Sealing the still empty file serves to measure the seal. A digest has the same length
    // whatever the contents, so the seal keeps this size when the file grows.
    test::seal(bundle);
    have += fs::file_size(bundle / "Contents/_CodeSignature/SHA256SUMS");
    // Growing a file this way writes no data, yet its full length counts. With 1,000 bytes
    // elsewhere and a total of 134,217,728 it becomes 134,216,728 long. `total` must not be below
    // `have`, as both are unsigned.
    fs::resize_file(big, total - have);
    // The first seal holds the digest of the empty file, so the grown one needs a new seal or the
    // bundle would be refused for that.
    test::seal(bundle);
    return bundle;
}

// 134,217,728 is 128 times 1,048,576, and one byte more is refused. The totals include the seal,
// so a count that left it out would let the second bundle through.
TEST_F(NativePluginBundleTest, ByteLimitCountsEveryRegularFile) {
    EXPECT_EQ(failureOf(bundleOfBytes(dir() / "a", 134'217'728)), "passed");
    EXPECT_EQ(failureOf(bundleOfBytes(dir() / "b", 134'217'729)), NativePluginBundle::tooLarge);
}

// The fingerprint as the bundle's authors would compute it, by a program of its own.
std::string pythonFingerprint(const fs::path& bundle) {
    // For each regular file in the order of the sorted paths, the hash takes a slash and the
    // relative path, a zero byte, the 32 raw bytes of the contents' digest and another zero byte.
    // The seal is among these files. Python sorts by code point, which for UTF-8 is the same order
    // as comparing bytes.
    const char* script = R"(
import hashlib, os, sys
root = sys.argv[1]
paths = []
for base, dirs, files in os.walk(root):
    for f in files:
        p = os.path.join(base, f)
        if os.path.isfile(p) and not os.path.islink(p):
            paths.append('/' + os.path.relpath(p, root))
h = hashlib.sha256()
for p in sorted(paths):
    h.update(p.encode('utf-8') + b'\0')
    h.update(hashlib.sha256(open(root + p, 'rb').read()).digest() + b'\0')
print(h.hexdigest())
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromUtf8(script), QString::fromStdString(bundle.string())});
    kyrozand::testing::finishesWithinEntry(python);
    return python.readAllStandardOutput().trimmed().toStdString();
}

TEST_F(NativePluginBundleTest, FingerprintMatchesAnIndependentReadingAndFollowsOnlyPathsAndContents) {
    BundleLayout layout;
    // The names separate byte order from friendlier ones: capitals come before small letters, so
    // A, B/x and a stand in that order, while a sort without regard to case would put a next to A.
    // The empty file covers contents of no bytes.
    layout.files = {{"Contents/A", "upper"},
                    {"Contents/B/x", "inner"},
                    {"Contents/a", "lower"},
                    {"Contents/Resources/empty", ""}};
    const fs::path bundle = makeBundle(dir() / "one", layout);
    const std::string fingerprint = NativePluginBundle::inspect(bundle).fingerprint;
    EXPECT_EQ(fingerprint, pythonFingerprint(bundle));

    const fs::path copy = dir() / "two" / "Sample.app";
    fs::create_directories(copy.parent_path());
    fs::copy(bundle, copy, fs::copy_options::recursive);
    // The copy lies under another folder and was written later, so neither the bundle's location
    // nor its file times may enter the fingerprint. The next check adds permissions to that list.
    EXPECT_EQ(NativePluginBundle::inspect(copy).fingerprint, fingerprint);
    ::chmod((copy / "Contents/A").c_str(), 0600);
    EXPECT_EQ(NativePluginBundle::inspect(copy).fingerprint, fingerprint);

    fs::rename(copy / "Contents/a", copy / "Contents/c");
    // Needed because inspect throws for a file the seal does not list and would then give no
    // fingerprint to compare.
    test::seal(copy);
    const std::string renamed = NativePluginBundle::inspect(copy).fingerprint;
    EXPECT_NE(renamed, fingerprint);
    EXPECT_EQ(renamed, pythonFingerprint(copy));
}

TEST_F(NativePluginBundleTest, TheSealAuthorsMakeWithCoreutilsIsAccepted) {
    BundleLayout layout;
    // The space in the last name tests both ends: find must hand it to sha256sum as one argument,
    // and the seal's reader must not split the path at a blank.
    layout.files = {{"Contents/Resources/Views/index.html", "<p>hi</p>"},
                    {"Contents/Resources/with space", "x"}};
    const fs::path bundle = makeBundle(dir(), layout, false);
    QProcess shell;
    // Run from the bundle itself, so the paths in the seal begin with Contents/. The list is
    // gathered beside the bundle and moved in last, because a temporary file inside Contents would
    // be found and listed too.
    shell.setWorkingDirectory(QString::fromStdString(bundle.string()));
    shell.start(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("mkdir -p Contents/_CodeSignature && find Contents -type f ! -path "
                        "Contents/_CodeSignature/SHA256SUMS -exec sha256sum {} + > ../SHA256SUMS.tmp && "
                        "mv ../SHA256SUMS.tmp Contents/_CodeSignature/SHA256SUMS")});
    ASSERT_TRUE(kyrozand::testing::finishesWithinEntry(shell));
    ASSERT_EQ(shell.exitCode(), 0);
    EXPECT_EQ(failureOf(bundle), "passed");
}

TEST_F(NativePluginBundleTest, CancelledInspectionStopsWithTheReadingSentence) {
    const fs::path bundle = makeBundle(dir());
    // Set before the call, so the outcome does not depend on timing. A bundle that would otherwise
    // pass must now end in the sentence for reading, which shows that the flag is looked at.
    std::atomic<bool> cancelled{true};
    try {
        (void)NativePluginBundle::inspect(bundle, &cancelled);
        FAIL() << "passed";
    } catch (const zand::ModuleProblem& e) {
        EXPECT_EQ(e.message(), NativePluginBundle::cannotRead);
    }
}

} // namespace
} // namespace kyrozand
