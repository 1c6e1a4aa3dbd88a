// The recording screen while it records M4A from a fake microphone (offscreen):
// - main-thread time of one 0.1 s meter tick and of one strip repaint of the level meter,
//   beside the repaint of an idle QWidget of the same size;
// - the process's CPU share over some seconds of recording, beside an idle QWidget window;
// - a long take fed faster than real time: peak and current RSS after 1 min and after the
//   whole take (60 min unless given), which should stay flat.
// Usage: bench_recording_screen [minutes of the long take] [pace, times real time]

#include "audio/RecordingController.h"
#include "audio/ReloadTableDataDelegate.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/input/FakeAudioInput.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/navigation/NavigationController.h"
#include "shared/SettingsKeys.h"
#include "support/AudioSignals.h"
#include "support/TestEnvironment.h"
#include "bench_reference.h"

#include <QApplication>
#include <QEventLoop>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

class Folder : public ui::ViewController, public ReloadTableDataDelegate {
public:
    void refreshTableData() override { }
};

double peakRssMb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

double currentRssMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : -1;
}

// Median microseconds of n calls of fn, each after an untimed call of before.
double medianMicros(int n, const std::function<void()> &fn, const std::function<void()> &before = {})
{
    std::vector<double> us;
    for (int i = 0; i < n; ++i) {
        if (before)
            before();
        QElapsedTimer t;
        t.start();
        fn();
        us.push_back(t.nsecsElapsed() / 1e3);
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

// The screen recording in a window of its own; answers it once it records.
RecordingController *openRecording(ui::Window *window, const QString &folder)
{
    auto *below = new Folder;
    auto *nav = new ui::NavigationController(below);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto *screen = new RecordingController;
    screen->setStrCurrentPathFull(folder);
    screen->setRecorderDelegate(below);
    nav->pushViewController(screen, false);
    return benchref::waitFor([&] { return screen->isRecording(); }, 5000) ? screen : nullptr;
}

void installMicrophone(testsupport::TestEnvironment &home, const QString &wav, double pace)
{
    media::FakeAudioInputOptions options;
    options.wavPath = wav;
    options.realtime = true;
    options.pace = pace;
    options.loop = true;
    home.env().set<media::AudioInputProvider>(std::make_shared<media::FakeAudioInputProvider>(options));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int longMinutes = argc > 1 ? std::max(2, atoi(argv[1])) : 60;
    const double pace = argc > 2 ? std::max(1.0, atof(argv[2])) : 60.0;

    testsupport::TestEnvironment home;
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    home.env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(true));
    auto &defaults = foundation::UserDefaults::standard();
    defaults.setObject(SettingsKeys::AudioSegmentCount, QStringLiteral("0"));
    defaults.setObject(SettingsKeys::AudioFileType, QStringLiteral("m4a"));
    defaults.setObject(SettingsKeys::AudioQualityType, QStringLiteral("High"));
    defaults.setBool(SettingsKeys::AUDIO, true);

    // Speech-like level changes: a tone whose loudness moves over a few seconds.
    const QString wav = home.root() + QStringLiteral("/voice.wav");
    testsupport::writeWav(wav, 16000 * 4, 1, 16000, [](qint64 i, int) {
        const double t = double(i) / 16000;
        return (0.05 + 0.45 * std::fabs(std::sin(M_PI * t / 2))) * std::sin(2 * M_PI * 220 * t);
    });
    const QString folder = home.makeFolder(QStringLiteral("Bench"));

    // 1. Tick and repaint cost on the main thread.
    installMicrophone(home, wav, 1.0);
    auto *window = new ui::Window;
    RecordingController *screen = openRecording(window, folder);
    if (!screen) {
        std::fprintf(stderr, "the screen did not start recording\n");
        return 1;
    }
    benchref::runFor(500);
    ui::WaveView *meter = screen->waveViewMirror();
    const double tick = medianMicros(400, [&] { screen->waveViewUpdate(); });
    // The strip a new value marks, painted at once, as the event loop would paint it.
    const double repaint = medianMicros(
        400, [&] { meter->repaint(meter->markedRect().toAlignedRect()); }, [&] { meter->startWavingWithValue(-20); });
    const QRect strip = meter->markedRect().toAlignedRect();
    auto *idle = new QWidget(meter->parentWidget());
    idle->setGeometry(meter->geometry());
    idle->show();
    const double idleRepaint = medianMicros(400, [&] { idle->repaint(strip); });
    idle->hide();

    // 2. CPU share while recording, against an idle window.
    constexpr int kShareMs = 5000;
    double cpu0 = benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    benchref::runFor(kShareMs);
    const double recordingShare = (benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / (kShareMs / 1000.0);
    screen->btnRecordClicked(); // Stop/Save: the screen leaves
    benchref::waitFor([&] { return !screen->isRecording(); }, 2000);
    delete window;
    QApplication::processEvents();

    auto *idleWindow = new ui::Window;
    auto *nav = new ui::NavigationController(new Folder);
    idleWindow->setRootViewController(nav);
    idleWindow->makeKeyAndVisible();
    benchref::runFor(300);
    cpu0 = benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    benchref::runFor(kShareMs);
    const double idleShare = (benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0) / (kShareMs / 1000.0);
    delete idleWindow;
    QApplication::processEvents();

    std::printf("meter tick (main thread):   %8.1f us  (%.3f%% of its 0.1 s)\n", tick, tick / 1000.0);
    std::printf("strip repaint:              %8.1f us  idle QWidget repaint %.1f us  ratio %.1fx\n", repaint,
                idleRepaint, repaint / std::max(idleRepaint, 0.01));
    std::printf("CPU share recording M4A:    %8.2f %%  idle window %.2f %%  ratio %.1fx\n", recordingShare * 100,
                idleShare * 100, recordingShare / std::max(idleShare, 1e-4));

    // 3. A long take, fed faster than real time.
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
    installMicrophone(home, wav, pace);
    auto provider = std::dynamic_pointer_cast<media::FakeAudioInputProvider>(media::AudioInputProvider::current());
    window = new ui::Window;
    screen = openRecording(window, folder);
    if (!screen) {
        std::fprintf(stderr, "the long take did not start\n");
        return 1;
    }
    const qint64 bytesPerMinute = 60LL * 44100 * 2 * 2; // High: 44.1 kHz stereo 16-bit
    auto minutesCaptured = [&] { return double(provider->monitor()->bytesDelivered()) / bytesPerMinute; };
    QElapsedTimer wall;
    wall.start();
    benchref::waitFor([&] { return minutesCaptured() >= 1; }, 3600 * 1000);
    const double peak1 = peakRssMb(), now1 = currentRssMb();
    std::printf("long take at %.0fx: after %5.1f min  peak RSS %7.1f MB  RSS %7.1f MB\n", pace, minutesCaptured(),
                peak1, now1);
    std::fflush(stdout);
    benchref::waitFor([&] { return minutesCaptured() >= longMinutes; }, 3600 * 1000);
    const double peakN = peakRssMb(), nowN = currentRssMb();
    std::printf("long take at %.0fx: after %5.1f min  peak RSS %7.1f MB  RSS %7.1f MB  (%.0f s wall)\n", pace,
                minutesCaptured(), peakN, nowN, wall.elapsed() / 1000.0);
    screen->btnRecordClicked();
    benchref::waitFor([&] { return !screen->isRecording(); }, 2000);
    QApplication::processEvents();
    const QStringList takes = QDir(folder).entryList(QDir::Files);
    const qint64 size = takes.isEmpty() ? 0 : QFileInfo(QDir(folder).filePath(takes.first())).size();
    std::printf("take file: %.1f MB; peak RSS growth from 1 min to the end: %+.1f MB\n", size / 1e6, peakN - peak1);
    delete window;
    return 0;
}
