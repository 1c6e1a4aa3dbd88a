// Time from creating the library screen on a folder of 1,000 recordings of mixed formats to
// its first rendered frame with rows, with the duration cache cold and warm, beside `ls -l`
// on the same folder and the 300 ms target. Offscreen; a temporary home.
// Usage: bench_library_screen [folder]   (the folder of bench_listing; made once, then reused)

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
#include <QPixmap>

#include <cstdio>
#include <memory>

using namespace benchlisting;

namespace {

constexpr double kTargetMs = 300;

// Opens the screen in a new window, renders its first frame; answers the rows on screen. The
// lengths not cached yet are found off the main thread; withLengths: waits until they are in.
int showScreen(const QString &folder, bool withLengths = false)
{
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
    const int rows = int(screen->tableViewFilesndFolder()->visibleCells().size());
    while (withLengths && screen->pendingDurations() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    delete window;
    QApplication::processEvents();
    return frame.isNull() ? 0 : rows;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : defaultFolder();
    if (!makeFolder(folder))
        return 1;

    testsupport::TestEnvironment env;
    foundation::loadLocalizationTable();
    auto delegate = std::make_unique<ZWAppDelegate>();
    foundation::UserDefaults::standard().setInteger(SettingsKeys::Sort, 1);
    ui::Animations::setEnabled(false);

    int rows = showScreen(folder);   // warms the page cache and the fonts
    const double ls = lsMilliseconds(folder);
    const double cold = median(5, [&] {
        media::DurationProbe::clearCache();
        rows = showScreen(folder);
    });
    const double filled = median(5, [&] {
        media::DurationProbe::clearCache();
        rows = showScreen(folder, true);
    });
    showScreen(folder, true);
    const double warm = median(9, [&] { rows = showScreen(folder); });

    std::printf("rows on screen:        %d\n", rows);
    std::printf("ls -l:                 %8.2f ms\n", ls);
    std::printf("first frame, cold:     %8.2f ms  ratio %.1fx to ls -l  (target < %.0f ms)\n", cold, cold / ls, kTargetMs);
    std::printf("first frame, warm:     %8.2f ms  ratio %.1fx to ls -l  (target < %.0f ms)\n", warm, warm / ls, kTargetMs);
    std::printf("lengths filled, cold:  %8.2f ms  ratio %.1fx to ls -l  (off the main thread)\n", filled, filled / ls);
    return rows > 0 ? 0 : 1;
}
