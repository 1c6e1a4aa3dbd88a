// Shows the Box browser over an empty screen, for pictures taken under Xvfb (scripts/box-shot):
// a fake Box with a few folders, recordings and a web link, a signed-in user, and the browser
// of the root with a download's banner. Not a test. Usage: murmelo_box_shot
#include "cloud/CloudBrowsers.h"
#include "cloud/box/BOXSampleFolderViewController.h"
#include "cloud/box/BOXSampleProgressView.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/BoxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBox.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/table/TableView.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));

    services::fake::FakeBox box;
    QString error;
    if (!box.start(&error)) {
        std::fprintf(stderr, "fake: %s\n", qPrintable(error));
        return 1;
    }
    box.addFolder(QStringLiteral("0"), QStringLiteral("Interviews"));
    box.addFolder(QStringLiteral("0"), QStringLiteral("Lectures 2026"));
    box.addFile(QStringLiteral("0"), QStringLiteral("Meeting notes.m4a"), QByteArray(3 * 1048576 + 400000, 'm'));
    box.addFile(QStringLiteral("0"), QStringLiteral("Voice memo 14.mp3"), QByteArray(812345, 'v'));
    box.addFile(QStringLiteral("0"), QStringLiteral("Transcript.pdf"), QByteArray(91234, 'p'));
    box.addWebLink(QStringLiteral("0"), QStringLiteral("Project site"));

    const auto grant = box.auth().grant();
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    QJsonObject credential{{"access_token", grant.accessToken}, {"refresh_token", grant.refreshToken}};
    keychain->insert("org.murmelo.box", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", box.userId}, {"name", box.userName}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    foundation::Environment::current().set<keychain::Keychain>(keychain);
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
