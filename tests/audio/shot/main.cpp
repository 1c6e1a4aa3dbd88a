// Shows the trim screen for one recording over an empty screen, for pictures taken under Xvfb
// (scripts/trim-shot). Not a test. Usage: murmelo_trim_shot [--range] RECORDING
// --range: the range-slider trim screen, its left thumb held while dragged.
#include "audio/AudioTrim.h"
#include "audio/AudioTrimmerViewController.h"
#include "audio/RangeSlider.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLabel>
#include <QFontDatabase>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    QStringList args = QApplication::arguments().mid(1);
    // Only the first argument is checked for --range; the next one left is the recording.
    const bool range = !args.isEmpty() && args.first() == QLatin1String("--range");
    if (range)
        args.removeFirst();
    // Exits with status 2 and a usage line when no recording is given.
    if (args.isEmpty()) {
        std::fputs("usage: murmelo_trim_shot [--range] RECORDING\n", stderr);
        return 2;
    }
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    // Animations off so the picture shows the final layout.
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    // The font is used only if the file loaded and has a family; otherwise the default font stays.
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));

    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *root = new ui::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    const QFileInfo file(args.first());
    if (range) {
        AudioTrim *trim = AudioTrim::present(root, file.absoluteFilePath(), file.absolutePath(), nullptr);
        // After 500 ms the range slider's left thumb is grabbed at its centre and moved 50 points
        // right; tracking is never ended, so the thumb stays held in the picture.
        QTimer::singleShot(500, trim, [trim] {
            RangeSlider *slider = trim->rangeSlider();
            const QPointF grab = QRectF(slider->minThumb()->geometry()).center();
            slider->beginTrackingWithTouch(grab);
            slider->continueTrackingWithTouch(grab + QPointF(50, 0));
        });
        return QApplication::exec();
    }
    // No close call-back is passed.
    AudioTrimmerViewController::presentAudioTrimmerController(root, QUrl::fromLocalFile(file.absoluteFilePath()), {},
                                                              file.fileName(), file.absolutePath(), {});
    // Runs until the application quits.
    return QApplication::exec();
}
