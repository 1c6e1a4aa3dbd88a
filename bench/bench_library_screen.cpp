// The library screen on folders of 1,000 and 10,000 recordings of mixed formats: time from
// creating the screen to its first rendered frame with rows (duration cache cold and warm),
// beside `ls -l` on the same folder and the 300 ms target; then, cache cold, the time until
// every length has filled in, per file against the 1,000 case (target <= 2x), and the main
// thread's longest stall meanwhile (target < 50 ms). Offscreen; a temporary home.
// Usage: bench_library_screen [folder-prefix]   (folders <prefix>-1000 and <prefix>-10000,
// made once, then reused)

#include "bench_listing_folder.h"

#include "app/ZWAppDelegate.h"
#include "library/AudioDirectory.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/app/Window.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace benchlisting;

namespace {

constexpr double kFirstFrameTargetMs = 300;
constexpr double kStallTargetMs = 50;
constexpr double kPerFileRatioTarget = 2;

struct Shown {
    int rows = 0;
    double fillMs = 0; // from the first frame until every length is in
    double longestStallMs = 0;
};

// Opens the screen in a new window and renders its first frame. The lengths not cached yet
// are found off the main thread; withLengths: runs the event loop until they are in, timing
// the longest gap between turns of a 1 ms timer.
Shown showScreen(const QString &folder, bool withLengths = false)
{
    Shown shown;
    auto *window = new ui::Window;
    auto *screen = new AudioDirectory(QStringLiteral("AudioDirectory"));
    screen->setCurrentPath(folder);
    screen->setIsSubFolder(true);
    screen->setIsDeletedSubFolder(true);
    auto *nav = new ui::NavigationController(screen);
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    QApplication::processEvents();
    const QPixmap frame = window->grab();
    shown.rows = frame.isNull() ? 0 : int(screen->tableViewFilesndFolder()->visibleCells().size());
    if (withLengths) {
        QElapsedTimer fill;
        fill.start();
        QElapsedTimer gap;
        gap.start();
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(1);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            shown.longestStallMs = std::max(shown.longestStallMs, gap.nsecsElapsed() / 1e6);
            gap.restart();
            if (screen->pendingDurations() == 0)
                loop.quit();
        });
        tick.start();
        loop.exec();
        shown.fillMs = fill.nsecsElapsed() / 1e6;
    }
    delete window;
    QApplication::processEvents();
    return shown;
}

struct Figures {
    int count = 0;
    int rows = 0;
    double ls = 0;
    double cold = 0;
    double warm = 0;
    double fill = 0;
    double stall = 0;
    double perFileUs() const { return fill * 1000 / count; }
};

Figures measure(const QString &folder, int count)
{
    Figures f;
    f.count = count;
    f.rows = showScreen(folder).rows; // warms the page cache and the fonts
    f.ls = lsMilliseconds(folder);
    f.cold = median(5, [&] {
        media::DurationProbe::clearCache();
        showScreen(folder);
    });
    std::vector<double> fills;
    std::vector<double> stalls;
    for (int i = 0; i < 3; ++i) {
        media::DurationProbe::clearCache();
        const Shown s = showScreen(folder, true);
        fills.push_back(s.fillMs);
        stalls.push_back(s.longestStallMs);
    }
    std::sort(fills.begin(), fills.end());
    f.fill = fills[fills.size() / 2];
    f.stall = *std::max_element(stalls.begin(), stalls.end());
    showScreen(folder, true);
    f.warm = median(9, [&] { f.rows = showScreen(folder).rows; });
    return f;
}

void print(const Figures &f)
{
    std::printf("%d recordings (%d rows on screen)\n", f.count, f.rows);
    std::printf("  ls -l:                  %8.2f ms\n", f.ls);
    std::printf("  first frame, cold:      %8.2f ms  ratio %.1fx to ls -l  (target < %.0f ms)\n", f.cold, f.cold / f.ls,
                kFirstFrameTargetMs);
    std::printf("  first frame, warm:      %8.2f ms  ratio %.1fx to ls -l  (target < %.0f ms)\n", f.warm, f.warm / f.ls,
                kFirstFrameTargetMs);
    std::printf("  lengths filled, cold:   %8.2f ms  %.1f us per file  (off the main thread)\n", f.fill, f.perFileUs());
    std::printf("  longest main-thread stall while filling: %.2f ms  (target < %.0f ms)\n", f.stall, kStallTargetMs);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString prefix = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/murmelo-bench-library");

    testsupport::TestEnvironment env;
    foundation::loadLocalizationTable();
    auto delegate = std::make_unique<ZWAppDelegate>();
    foundation::UserDefaults::standard().setInteger(SettingsKeys::Sort, 1);
    ui::Animations::setEnabled(false);

    std::vector<Figures> all;
    for (const int count : {1000, 10000}) {
        const QString folder = QStringLiteral("%1-%2").arg(prefix).arg(count);
        if (!makeFolder(folder, count))
            return 1;
        all.push_back(measure(folder, count));
        print(all.back());
    }
    const Figures &small = all.front();
    const Figures &large = all.back();
    std::printf("lengths per file, 10,000 against 1,000: %.2fx  (target <= %.0fx)\n",
                large.perFileUs() / small.perFileUs(), kPerFileRatioTarget);
    return small.rows > 0 && large.rows > 0 ? 0 : 1;
}
