// Shows the PDF document list or the password overlay over sample documents, for pictures
// taken under Xvfb (scripts/documents-shot). Not a test.
// Usage: murmelo_documents_shot local|cloud|saveas|password
#include "cloud/LoadViewController.h"
#include "library/PasswordOverlay.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QLineEdit>
#include <QTemporaryDir>

#include <cstdio>

namespace {

void put(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::copy(QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures/pdf/plain.pdf"), path);
}

class SampleData : public LoadViewDelegate {
public:
    QByteArray dataToSave() override { return QByteArrayLiteral("%PDF-1.4 sample"); }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    const QString mode = QApplication::arguments().value(1);
    // Any other first argument, or none, exits with code 2 before any window or folder is made.
    if (!QStringList{"local", "cloud", "saveas", "password"}.contains(mode)) {
        std::fputs("usage: murmelo_documents_shot local|cloud|saveas|password\n", stderr);
        return 2;
    }
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    // With animations off, the window is already in its final state when the picture is taken.
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    // The font is applied only when the file loaded and names a family; otherwise the default
    // application font stays.
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));

    // Sample folders of its own, never the user's.
    QTemporaryDir container, home;
    auto &env = foundation::Environment::current();
    // Both folders are temporary directories that are removed when main returns, so every path in
    // the environment points into them.
    env.containerDir = container.path();
    env.documentsDir = home.path() + QStringLiteral("/Documents");
    env.defaultsFile = home.path() + QStringLiteral("/defaults.json");
    QDir().mkpath(env.documentsDir);
    const QString documents = env.documentsDir;
    // "Minutes 9" and "Minutes 10" show how the list orders numbered names. A folder named like a
    // PDF and an empty m4a file are made as well; the tests expect the list to leave out entries
    // of both kinds.
    for (const char *name : {"Minutes 9.pdf", "Minutes 10.pdf", "Invoice.pdf"})
        put(documents + QLatin1Char('/') + QLatin1String(name));
    QDir().mkpath(documents + QStringLiteral("/Folder.pdf"));
    for (const char *name : {"Contract.pdf", "Shared/Plan.pdf"})
        put(container.path() + QStringLiteral("/Documents/") + QLatin1String(name));
    QFile(container.path() + QStringLiteral("/Documents/take.m4a")).open(QIODevice::WriteOnly);
    // This is stored before the list is built, so the list opens on the cloud source only in cloud
    // mode.
    foundation::UserDefaults::standard().setBool(QStringLiteral("isCloud"), mode == QLatin1String("cloud"));

    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    SampleData data;
    PasswordOverlay *overlay = nullptr;
    // In password mode the overlay is shown over an empty titled root instead of the list. It is
    // given the encrypted fixture and some typed text, so the picture shows a filled-in field.
    if (mode == QLatin1String("password")) {
        auto *root = new ui::ViewController;
        auto *nav = new ui::NavigationController(root);
        root->setTitle(QStringLiteral("Documents"));
        window.setRootViewController(nav);
        window.makeKeyAndVisible();
        overlay = new PasswordOverlay(root->view());
        overlay->setDocument(QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures/pdf/aes256.pdf"));
        overlay->showOver(root->view());
        overlay->passwordTxtField()->setText(QStringLiteral("typed"));
    } else {
        auto *list = new LoadViewController;
        list->setIsSaveAs(mode == QLatin1String("saveas"));
        list->setDelegate(&data);
        window.setRootViewController(new ui::NavigationController(list));
        window.makeKeyAndVisible();
        // Only the save-as list has a name field, so the sample name is set only when a field
        // exists.
        if (list->textField())
            list->textField()->setText(QStringLiteral("Minutes 11"));
    }
    // exec runs until the application quits, and its result is the program's exit code.
    return QApplication::exec();
}
