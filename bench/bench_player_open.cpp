// From the tap on a library row to the first buffer the player hands to the sound device, for a
// short WAV and an hour of AAC, against the ffmpeg command line decoding its first 50 ms of the
// same files in the same run. The device is a capture output running at real time.
// Set MURMELO_BENCH_DIR to keep the generated files between runs.
#include "app/ZWAppDelegate.h"
#include "library/AudioDirectory.h"
#include "platform/foundation/Localization.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRuns = 7;

bool ffmpeg(const QStringList &args)
{
    QProcess p;
    p.start("ffmpeg", QStringList{"-nostdin", "-v", "error", "-y"} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

ui::IndexPath rowNamed(ui::TableView *table, const QString &name)
{
    for (int section = 0; section < table->numberOfSections(); ++section)
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table, {section, row});
            auto *label = cell ? cell->findChild<QLabel *>(QStringLiteral("nameLabel")) : nullptr;
            if (label && label->text() == name)
                return {section, row};
        }
    return {};
}

void settle()
{
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
    ui::Animations::waitForIdle(1000);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testsupport::TestEnvironment home;
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    ui::TableView::setAnimationsEnabled(false);
    media::CaptureAudioOutputOptions options;
    options.speed = 1;
    options.keepAudio = false;
    auto outputs = std::make_shared<media::CaptureAudioOutputProvider>(options);
    home.env().set<media::AudioOutputProvider>(outputs);

    QTemporaryDir temp;
    const QString dir = qEnvironmentVariableIsSet("MURMELO_BENCH_DIR") ? qEnvironmentVariable("MURMELO_BENCH_DIR") : temp.path();
    QDir().mkpath(dir);
    const QString hour = dir + "/hour.mp4";
    if (!QFile::exists(hour)) {
        std::printf("making an hour of AAC...\n");
        std::fflush(stdout);
        if (!ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=44100:duration=3600", "-ac", "2", "-c:a",
                     "aac", "-b:a", "128k", hour}))
            return 1;
    }
    home.makeFolder("Deleted");
    home.makeFolder("ICloud");
    const QString shortWav = home.doc("Short.wav");
    if (!ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=180", "-c:a", "pcm_s16le", shortWav}) ||
        !QFile::link(hour, home.doc("Hour.m4a")))
        return 1;

    ZWAppDelegate delegate;
    std::printf("%-10s %14s %14s %8s\n", "file", "ours (ms)", "ffmpeg (ms)", "ratio");
    for (const QString &name : {QStringLiteral("Short.wav"), QStringLiteral("Hour.m4a")}) {
        QList<double> ours, reference;
        for (int run = 0; run < kRuns; ++run) {
            ui::Window window;
            auto *root = new AudioDirectory(QStringLiteral("AudioDirectory"));
            root->setCurrentPath(home.documents());
            auto *nav = new ui::NavigationController(root);
            delegate.viewController = root;
            delegate.navController = nav;
            window.setRootViewController(nav);
            window.makeKeyAndVisible();
            settle();
            const ui::IndexPath row = rowNamed(root->tableViewFilesndFolder(), name);
            if (!row.isValid()) {
                std::fprintf(stderr, "no row %s\n", qPrintable(name));
                return 1;
            }
            const int made = outputs->created();
            QElapsedTimer clock;
            clock.start();
            ui::testing::tapRow(root->tableViewFilesndFolder(), row);
            while (outputs->created() == made || outputs->last()->playedFrames() == 0) {
                QApplication::processEvents();
                if (clock.elapsed() > 10000) {
                    std::fprintf(stderr, "nothing played for %s\n", qPrintable(name));
                    return 1;
                }
            }
            ours << clock.nsecsElapsed() / 1e6;
            delegate.viewController = nullptr;
            delegate.navController = nullptr;

            clock.restart();
            ffmpeg({"-i", home.doc(name), "-t", "0.05", "-f", "null", "-"});
            reference << clock.nsecsElapsed() / 1e6;
        }
        const double o = median(ours), r = median(reference);
        std::printf("%-10s %14.1f %14.1f %8.2f\n", qPrintable(name), o, r, o / r);
        std::fflush(stdout);
    }
    return 0;
}
