/*
 * Starts the desktop application. It refuses to run without a display and sets Qt's application
 * identity. It then clears what earlier runs left behind and loads configuration, localisation and
 * an optional bundled font. Finally it either hands the arguments to an instance already running,
 * or launches with them and runs the event loop.
 */
#include "app/AppConfiguration.h"
#include "app/ZWAppDelegate.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/mail/MailSpool.h"
#include "platform/ui/picker/DocumentPicker.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QIcon>

#include <cstdio>
#include <cstring>

namespace {

// Qt aborts when it finds no display; tell the user what is missing instead.
bool displayAvailable(int argc, char **argv)
{
    // An explicit -platform or --platform option counts as a display even when no environment
    // variable names one.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-platform") || !std::strcmp(argv[i], "--platform"))
            return true;
    }
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
           || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char **argv)
{
    if (!displayAvailable(argc, argv)) {
        std::fputs("murmelo: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set).\n"
                   "Start it from a desktop session, or on a machine without one under Xvfb:\n"
                   "  xvfb-run -a scripts/run\n",
                   stderr);
        // Leaves with code 1 before any Qt object exists, so Qt never reaches its own abort.
        return 1;
    }
    ui::DocumentPicker::preferPortalChooser();
    QApplication qtApp(argc, argv);
    // No organisation name: data lives in ~/.local/share/Murmelo, settings in ~/.config/Murmelo.
    QApplication::setOrganizationDomain(QStringLiteral("murmelo.org"));
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    QApplication::setApplicationVersion(QStringLiteral(MURMELO_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("murmelo"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/murmelo.svg")));

    foundation::Environment::installDefault();
    ui::MailSpool::removeStale();
    foundation::Paths::removeStaleTemporaryFolders(); // what killed runs left behind
    AppConfiguration::applyContainerFolder();
    AppConfiguration::installServiceConfiguration();
    foundation::loadLocalizationTable();

    // A missing font file gives a negative id and leaves the platform font in place. On success
    // the new family keeps the default font's point size.
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    if (fontId >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(fontId);
        if (!families.isEmpty()) {
            QFont font(families.first());
            font.setPointSize(QApplication::font().pointSize());
            QApplication::setFont(font);
        }
    }

    ui::Application application;
    // From argv's bytes (Qt's own options already taken out): a file name need not be UTF-8.
    QList<QByteArray> nativeArguments;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        nativeArguments << QByteArray(argv[i]);
    const QStringList arguments = ui::Application::argumentsFromNative(nativeArguments);
    // The decoded arguments serve twice: here to reach a running instance, and below as the URLs
    // to launch with.
    if (!application.claimSingleInstance(arguments))
        return 0; // a running instance took the files

    ZWAppDelegate delegate;
    application.setDelegate(&delegate);
    application.launch(ui::Application::urlsFromArguments(arguments));
    const int result = QApplication::exec();
    // The delegate is a local destroyed before application, so it is detached while both still
    // exist.
    application.setDelegate(nullptr);
    return result;
}
