#include <QApplication>
#include <QTemporaryFile>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform's one 800 x 600 screen would cut every window of ours: a screen
    // larger than any of them first, and a laptop's 1280 x 800 ("small") that tests may use.
    QTemporaryFile screens;
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen" && screens.open()) {
        screens.write(R"({"screens": [
            {"name": "large", "x": 0, "y": 0, "width": 2560, "height": 1600, "logicalDpi": 96, "dpr": 1},
            {"name": "small", "x": 2560, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    }
    QApplication app(argc, argv);
    if (screens.isOpen())
        qputenv("QT_QPA_PLATFORM", "offscreen"); // what processes the tests start see
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
