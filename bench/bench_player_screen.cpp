// The player screen playing a 10-minute MP3 into a sound device running in real time: the
// process's CPU share (and the main thread's: the screen's timers and repaints) over some
// seconds, beside the same window showing an idle screen; the screen's repaints per second.
// Usage: bench_player_screen [seconds measured, default 10]
// (offscreen unless QT_QPA_PLATFORM says otherwise; QT_QPA_PLATFORM=xcb under Xvfb flushes
// to an X server as the desktop does)

#include "audio/MusicPlayerView.h"
#include "platform/foundation/Localization.h"
#include "platform/media/output/CaptureAudioOutput.h"
#include "platform/media/playback/AudioPlayer.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "support/AudioFixtures.h"
#include "support/TestEnvironment.h"
#include "bench_reference.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

#include <time.h>

namespace {

// Counts the paint events of every widget of the application.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

struct Share {
    double process = 0, mainThread = 0, paintsPerSecond = 0;
};

Share measure(int ms, PaintCounter &counter)
{
    const double p0 = benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID), t0 = benchref::cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const int paints0 = counter.paints;
    benchref::runFor(ms);
    const double s = ms / 1000.0;
    return {(benchref::cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0) / s,
            (benchref::cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - t0) / s, (counter.paints - paints0) / s};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(2, atoi(argv[1])) : 10;

    testsupport::TestEnvironment home;
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    media::CaptureAudioOutputOptions options;
    options.speed = 1.0; // a device playing in real time
    options.keepAudio = false;
    home.env().set<media::AudioOutputProvider>(std::make_shared<media::CaptureAudioOutputProvider>(options));

    // Ten minutes of a tone whose loudness moves, as an MP3 take.
    const QString mp3 = home.doc(QStringLiteral("Talk.mp3"));
    if (!testsupport::makeAudio(mp3, QStringLiteral("(0.05+0.45*abs(sin(PI*t/2)))*sin(2*PI*220*t)"), 600, 16000, 1,
                                {"-c:a", "libmp3lame", "-b:a", "128k"})) {
        std::fprintf(stderr, "ffmpeg could not make the MP3\n");
        return 1;
    }

    PaintCounter counter;
    app.installEventFilter(&counter);
    const int ms = seconds * 1000;

    // The player screen, playing.
    auto *window = new ui::Window;
    auto *nav = new ui::NavigationController(new ui::ViewController);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    auto *screen = new MusicPlayerView;
    screen->setStrSong(QStringLiteral("Talk.mp3"));
    screen->setStrSongPath(mp3);
    nav->pushViewController(screen, false);
    if (!benchref::waitFor([&] { return screen->avPlayer() && screen->avPlayer()->isPlaying(); }, 30000)) {
        std::fprintf(stderr, "the player did not start\n");
        return 1;
    }
    benchref::runFor(1000);
    const Share playing = measure(ms, counter);
    const double position = screen->avPlayer()->currentTime();
    delete window;
    QApplication::processEvents();

    // The same kind of window, idle.
    auto *idleWindow = new ui::Window;
    auto *idleNav = new ui::NavigationController(new ui::ViewController);
    idleWindow->setRootViewController(idleNav);
    idleWindow->makeKeyAndVisible();
    benchref::runFor(1000);
    const Share idle = measure(ms, counter);
    delete idleWindow;
    QApplication::processEvents();

    std::printf("player screen playing a 10-min MP3 for %d s (position %.1f s):\n", seconds, position);
    std::printf("  CPU share:         %6.2f %% of a core (main thread %5.2f %%), %6.1f paints/s\n",
                playing.process * 100, playing.mainThread * 100, playing.paintsPerSecond);
    std::printf("  idle window:       %6.2f %% of a core (main thread %5.2f %%), %6.1f paints/s\n", idle.process * 100,
                idle.mainThread * 100, idle.paintsPerSecond);
    std::printf("  above idle:        %6.2f %% of a core   target <= 3.00 %%\n", (playing.process - idle.process) * 100);
    return 0;
}
