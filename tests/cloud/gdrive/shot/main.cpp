// Shows the Google Drive browser over a fake Drive with a few folders and recordings, signed in,
// for pictures taken under Xvfb (scripts/gdrive-shot). Not a test.
// Usage: murmelo_gdrive_shot [upload]
#include "cloud/CloudBrowsers.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/net/OAuthCredential.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeGoogleDrive.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationController.h"
#include "shared/ProgressPresenter.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    const bool upload = QApplication::arguments().contains(QStringLiteral("upload"));
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));

    services::fake::FakeGoogleDrive drive;
    QString error;
    if (!drive.start(&error)) {
        std::fprintf(stderr, "fake Drive: %s\n", qPrintable(error));
        return 1;
    }
    const QString interviews = drive.addFolder(QStringLiteral("Interviews"));
    drive.addFolder(QStringLiteral("Lectures"));
    drive.addFile(QStringLiteral("Meeting notes.m4a"), QByteArray(1363148, 'm'));
    drive.addFile(QStringLiteral("Voice memo.mp3"), QByteArray(412000, 'v'));
    drive.addFile(QStringLiteral("Lecture 3.wav"), QByteArray(5600000, 'w'));
    drive.addFile(QStringLiteral("Slides.pdf"), QByteArray(90000, 'p'));
    drive.addFile(QStringLiteral("Guest.m4a"), QByteArray(800000, 'g'), interviews);

    const auto grant = drive.auth().grant();
    net::OAuthCredential credential;
    credential.accessToken = grant.accessToken;
    credential.refreshToken = grant.refreshToken;
    credential.expiresAt = grant.expiresAt;
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    keychain->insert(QStringLiteral("org.murmelo.google"), QStringLiteral("accounts"),
                     QJsonDocument(QJsonArray{QJsonObject{{"id", drive.auth().accountId},
                                                          {"name", "Fake User"},
                                                          {"credential", QJsonDocument::fromJson(credential.toJson()).object()}}})
                         .toJson(QJsonDocument::Compact));
    foundation::Environment::current().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    const QString base = drive.baseUrl().toString();
    config->set(services::config::GoogleClientId, drive.auth().clientId);
    config->set(services::config::GoogleTokenUrl, base + "/oauth2/token");
    config->set(services::config::GoogleApiBase, base);
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    ui::Window window;
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *list = new ui::ViewController;
    list->setTitle(QStringLiteral("Cloud Drives"));
    auto *nav = new ui::NavigationController(list);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    ProgressPresenter presenter;
    presenter.setHost([&window] { return static_cast<QWidget *>(&window); });
    ProgressPresenter::install(&presenter);
    const QString documents = QDir::homePath();
    const QStringList paths = upload ? QStringList{documents + "/Take 1.m4a"} : QStringList();
    nav->pushViewController(CloudBrowsers::makeGoogleDriveBrowser(documents, paths), false);
    return QApplication::exec();
}
