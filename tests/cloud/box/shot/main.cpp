// Shows the Box browser over an empty screen, for pictures taken under Xvfb (scripts/box-shot):
// a fake Box with a few folders, recordings and a web link, a signed-in user, and the browser
// of the root with a download's banner. Not a test. Usage: murmelo_box_shot
#include "../../common/BrowserShot.h"

#include "cloud/CloudBrowsers.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleProgressView.h"
#include "platform/services/BoxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBox.h"
#include "platform/ui/table/TableView.h"

#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    browsershot::setUpApplication();

    services::fake::FakeBox box;
    if (!browsershot::start(box))
        return 1;
    box.addFolder(QStringLiteral("0"), QStringLiteral("Interviews"));
    box.addFolder(QStringLiteral("0"), QStringLiteral("Lectures 2026"));
    box.addFile(QStringLiteral("0"), QStringLiteral("Meeting notes.m4a"), QByteArray(3 * 1048576 + 400000, 'm'));
    box.addFile(QStringLiteral("0"), QStringLiteral("Voice memo 14.mp3"), QByteArray(812345, 'v'));
    box.addFile(QStringLiteral("0"), QStringLiteral("Transcript.pdf"), QByteArray(91234, 'p'));
    box.addWebLink(QStringLiteral("0"), QStringLiteral("Project site"));

    const auto grant = box.auth().grant();
    browsershot::storeAccount(QStringLiteral("box"), box.userId, box.userName,
                              {{"access_token", grant.accessToken}, {"refresh_token", grant.refreshToken}});
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::BoxClientId, box.auth().clientId);
    config->set(services::config::BoxClientSecret, box.auth().clientSecret);
    config->set(services::config::BoxApiBase, box.baseUrl().toString());
    config->set(services::config::BoxUploadBase, box.uploadBaseUrl().toString());
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *root = new ui::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    QTemporaryDir local;
    services::BoxClient client;
    client.loadUsers([&](const services::SessionResult &) {
        ui::ViewController *stack = CloudBrowsers::makeBoxBrowser(client.files(box.userId), local.path(), {}, [] {});
        root->presentViewController(stack, true);
        // The banner a download shows above the rows.
        QTimer::singleShot(800, stack, [stack] {
            for (auto *browser : stack->findChildren<BOXSampleFolderViewController *>())
                browser->tableView()->setTableHeaderView(
                    new BOXSampleProgressView(QRect(0, 0, browser->tableView()->width(), 50)));
        });
    });
    return QApplication::exec();
}
