// Shows the OneDrive browser signed in to a fake OneDrive with a few folders and recordings,
// for pictures taken under Xvfb (scripts/onedrive-shot). Not a test.
// Usage: murmelo_onedrive_shot [download|upload]
#include "../../common/BrowserShot.h"

#include "cloud/CloudBrowsers.h"
#include "platform/services/OneDriveClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeOneDrive.h"

#include <QTemporaryDir>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    browsershot::setUpApplication();
    const bool upload = QApplication::arguments().value(1) == QLatin1String("upload");

    services::fake::FakeOneDrive fake;
    if (!browsershot::start(fake))
        return 1;
    const QDateTime day(QDate(2026, 11, 3), QTime(9, 41), Qt::UTC);
    fake.addFolder("root", "Interviews");
    fake.addFolder("root", "Lectures");
    fake.addFile("root", "Board meeting.m4a", QByteArray(3400000, 'a'), day);
    fake.addFile("root", "Voice memo 12.mp3", QByteArray(820000, 'b'), day.addDays(2));
    fake.addFile("root", "Notes.pdf", QByteArray(120000, 'c'), day.addDays(5));
    fake.addFile("root", "Rehearsal.wav", QByteArray(15600000, 'd'), day.addDays(9));

    // Signed in as after an earlier run: the token pair in a memory keychain.
    const auto grant = fake.auth().grant();
    browsershot::storeAccount(QStringLiteral("onedrive"), QStringLiteral("shot"), QStringLiteral("Shot"),
                              {{"access_token", grant.accessToken}, {"refresh_token", grant.refreshToken}});
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::OneDriveClientId, fake.auth().clientId);
    config->set(services::config::OneDriveApiBase, fake.baseUrl().toString());
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    QTemporaryDir local;
    ui::Window window;
    ui::NavigationController *nav = browsershot::showServiceList(window);
    nav->pushViewController(
        CloudBrowsers::makeOneDriveBrowser(local.path(), upload ? QStringList{local.path() + "/a.m4a"} : QStringList()),
        false);
    return QApplication::exec();
}
