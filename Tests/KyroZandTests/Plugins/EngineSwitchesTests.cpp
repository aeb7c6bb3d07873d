// The user's web engine switches, judged as the engine will read them: only the allowed
// rendering and GPU switches reach it, every other one is named in the log line, and
// the program's own network switches always come last. The engine's own reading of the
// result is tried in the plugins.web-switches entry.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "EngineSwitches.h"

namespace kyrozand::web {
namespace {

constexpr int kPort = 41234;

TEST(EngineSwitchesTest, OnlyAllowedSwitchesReachTheEngineAndEveryOtherIsNamed) {
    struct Row {
        const char* given;
        // The argument the engine gets for it, or nothing when it is left out.
        const char* kept;
    };
    const Row rows[] = {
        // Rendering and GPU choices, as written or as the engine also reads them.
        {"--disable-gpu", "--disable-gpu"},
        {"-disable-gpu-compositing", "--disable-gpu-compositing"},
        {"\t--disable-gpu-rasterization\r", "--disable-gpu-rasterization"},
        {"--enable-gpu-rasterization=anything", "--enable-gpu-rasterization"},
        {"--disable-software-rasterizer", "--disable-software-rasterizer"},
        {"--ignore-gpu-blocklist", "--ignore-gpu-blocklist"},
        {"--enable-zero-copy", "--enable-zero-copy"},
        {"--enable-webgl-software-rendering", "--enable-webgl-software-rendering"},
        {"--use-gl=egl", "--use-gl=egl"},
        {"--use-angle=swiftshader", "--use-angle=swiftshader"},
        {"--num-raster-threads=2", "--num-raster-threads=2"},
        {"--force-device-scale-factor=1.5", "--force-device-scale-factor=1.5"},
        {"--force-color-profile=srgb", "--force-color-profile=srgb"},
        // What the "turn off CORS" advice and its kin would open.
        {"--disable-web-security", nullptr},
        {"--disable-site-isolation-trials", nullptr},
        {"--allow-file-access-from-files", nullptr},
        {"--allow-universal-access-from-files", nullptr},
        {"--user-data-dir=/tmp/other", nullptr},
        {"--no-sandbox", nullptr},
        {"--single-process", nullptr},
        {"--disable-setuid-sandbox", nullptr},
        {"--remote-debugging-port=9", nullptr},
        {"-remote-debugging-pipe", nullptr},
        {"--proxy-server=direct://", nullptr},
        {"--no-proxy-server", nullptr},
        {"--proxy-bypass-list=*", nullptr},
        {"--host-resolver-rules=MAP * 127.0.0.1", nullptr},
        {"--force-webrtc-ip-handling-policy=default", nullptr},
        {"--enable-features=WebRtcHideLocalIpsWithMdns", nullptr},
        {"--disable-features=IsolateOrigins,site-per-process", nullptr},
        // An allowed name in another spelling or with a value it does not take.
        {"--Disable-Gpu", nullptr},
        {"--force-device-scale-factor=1e9", nullptr},
        {"--use-gl=egl --disable-web-security", nullptr},
        {"--disable-gpu --disable-web-security", nullptr},
        {"http://example.com/", nullptr},
    };
    QStringList given;
    for (const Row& row : rows)
        given.append(QString::fromUtf8(row.given));
    const EngineStart start = engineStart(given, kPort);
    const QStringList engine = engineArguments(QString::fromLocal8Bit(start.flags));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.given);
        const QString trimmed = engineTrimmed(QString::fromUtf8(row.given));
        if (row.kept != nullptr) {
            EXPECT_TRUE(engine.contains(QString::fromUtf8(row.kept))) << engine.join(' ').toStdString();
            EXPECT_FALSE(start.dropped.contains(trimmed));
        } else {
            EXPECT_TRUE(start.dropped.contains(trimmed)) << start.dropped.join(' ').toStdString();
        }
    }
    // Every switch the engine gets is an allowed one or the program's own, whose values
    // are the program's.
    const QStringList own = enginePeerSwitches(kPort);
    for (const QString& argument : engine) {
        const auto option = engineSwitch(argument);
        ASSERT_TRUE(option) << argument.toStdString();
        EXPECT_TRUE(allowedEngineSwitches().contains(option->key) || own.contains(argument) ||
                    option->key == QLatin1String("disable-features"))
            << argument.toStdString();
    }
    for (const QString& mine : own.mid(0, 3))
        EXPECT_EQ(engine.count(mine), 1) << mine.toStdString();
    EXPECT_EQ(engine.last(), QStringLiteral("--disable-features=WebRtcHideLocalIpsWithMdns"));
}

TEST(EngineSwitchesTest, FeaturesKeepOnlyTheGpusOwnAndJoinTheProgramsDisabledOnes) {
    const EngineStart start =
        engineStart({QStringLiteral("--disable-features=Vulkan,IsolateOrigins"),
                     QStringLiteral("--enable-features=VaapiVideoDecoder, NetworkServiceInProcess"),
                     QStringLiteral("--enable-features=VaapiIgnoreDriverChecks")},
                    kPort);
    const QStringList engine = engineArguments(QString::fromLocal8Bit(start.flags));
    EXPECT_EQ(engine.filter(QRegularExpression(QStringLiteral("^--disable-features="))),
              QStringList{QStringLiteral("--disable-features=Vulkan,WebRtcHideLocalIpsWithMdns")});
    EXPECT_EQ(engine.filter(QRegularExpression(QStringLiteral("^--enable-features="))),
              QStringList{QStringLiteral("--enable-features=VaapiVideoDecoder,VaapiIgnoreDriverChecks")});
    EXPECT_EQ(start.dropped, (QStringList{QStringLiteral("--disable-features=IsolateOrigins"),
                                          QStringLiteral("--enable-features=NetworkServiceInProcess")}));
}

// Nothing after the engine's terminator is a switch to it, and nothing there is taken.
TEST(EngineSwitchesTest, NothingAfterATerminatorIsTaken) {
    for (const QString& flags : {QStringLiteral("-- --disable-gpu"), QStringLiteral("\"-- \" --disable-gpu"),
                                 QStringLiteral("--\t --disable-gpu")}) {
        SCOPED_TRACE(flags.toStdString());
        const EngineStart start = engineStart(engineArguments(flags), kPort);
        const QStringList engine = engineArguments(QString::fromLocal8Bit(start.flags));
        EXPECT_FALSE(engine.contains(QStringLiteral("--disable-gpu")));
        EXPECT_TRUE(start.dropped.contains(QStringLiteral("--disable-gpu")));
        EXPECT_EQ(engine.size(), 4); // the program's own alone
    }
}

TEST(EngineSwitchesTest, TheUsersSwitchesComeFromTheVariableElseAfterTheMarker) {
    const QStringList program = {QStringLiteral("/usr/bin/KyroZand"), QStringLiteral("--webengineargs"),
                                 QStringLiteral("--disable-gpu"), QStringLiteral("--disable-web-security")};
    const UserEngineSwitches fromVariable =
        userEngineSwitches(QByteArray("--use-gl=egl \"--no-sandbox\""), program);
    EXPECT_EQ(fromVariable.source, QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_EQ(fromVariable.arguments,
              (QStringList{QStringLiteral("--use-gl=egl"), QStringLiteral("--no-sandbox")}));
    // Set but empty still replaces the program's arguments, as it does for the engine.
    EXPECT_TRUE(userEngineSwitches(QByteArray(), program).arguments.isEmpty());
    const UserEngineSwitches fromArguments = userEngineSwitches(std::nullopt, program);
    EXPECT_EQ(fromArguments.source, QStringLiteral("--webEngineArgs"));
    EXPECT_EQ(fromArguments.arguments, program.mid(2));
    EXPECT_TRUE(userEngineSwitches(std::nullopt, {QStringLiteral("--webEngineArgs"), QStringLiteral("--x")})
                    .arguments.isEmpty());
    EXPECT_TRUE(
        userEngineSwitches(std::nullopt, {QStringLiteral("KyroZand"), QStringLiteral("--disable-gpu")})
            .source.isEmpty());
}

TEST(EngineSwitchesTest, TheLogLineNamesWhereAndWhatOnOneLine) {
    EXPECT_TRUE(droppedSwitchesLine({QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), {}}, {}).isEmpty());
    const QString line =
        droppedSwitchesLine({QStringLiteral("--webEngineArgs"), {}},
                            {QStringLiteral("--disable-web-security"),
                             QStringLiteral("--x=\x1b[31m\nred") + QString(300, QLatin1Char('y'))});
    EXPECT_TRUE(line.startsWith(QStringLiteral("KyroZand: web pages start without these switches of the "
                                               "program's arguments after --webEngineArgs")))
        << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("--disable-web-security --x=?[31m?red")));
    EXPECT_FALSE(line.contains(QChar(0x1b)));
    EXPECT_FALSE(line.contains(QLatin1Char('\n')));
    EXPECT_LT(line.size(), 500);
}

} // namespace
} // namespace kyrozand::web
