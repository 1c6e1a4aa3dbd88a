// Shows the OneDrive browser signed in to a fake OneDrive with a few folders and recordings,
// for pictures taken under Xvfb (scripts/onedrive-shot). Not a test.
// Usage: murmelo_onedrive_shot [download|upload]
#include "cloud/CloudBrowsers.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/OneDriveClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeOneDrive.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    const bool upload = QApplication::arguments().value(1) == QLatin1String("upload");
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));

    services::fake::FakeOneDrive fake;
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "fake: %s\n", qPrintable(error));
        return 1;
    }
    const QDateTime day(QDate(2026, 11, 3), QTime(9, 41), Qt::UTC);
    fake.addFolder("root", "Interviews");
    fake.addFolder("root", "Lectures");
    fake.addFile("root", "Board meeting.m4a", QByteArray(3400000, 'a'), day);
    fake.addFile("root", "Voice memo 12.mp3", QByteArray(820000, 'b'), day.addDays(2));
    fake.addFile("root", "Notes.pdf", QByteArray(120000, 'c'), day.addDays(5));
    fake.addFile("root", "Rehearsal.wav", QByteArray(15600000, 'd'), day.addDays(9));

    // Signed in as after an earlier run: the token pair in a memory keychain.
    const auto grant = fake.auth().grant();
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    const QJsonObject credential{{"access_token", grant.accessToken}, {"refresh_token", grant.refreshToken}};
    keychain->insert("org.murmelo.onedrive", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "shot"}, {"name", "Shot"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    foundation::Environment::current().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::OneDriveClientId, fake.auth().clientId);
    config->set(services::config::OneDriveApiBase, fake.baseUrl().toString());
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    QTemporaryDir local;
    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *list = new ui::ViewController;
    list->setTitle(QStringLiteral("Cloud Drives"));
    auto *nav = new ui::NavigationController(list);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    nav->pushViewController(CloudBrowsers::makeOneDriveBrowser(local.path(), upload ? QStringList{local.path() + "/a.m4a"} : QStringList()),
                            false);
    return QApplication::exec();
}
