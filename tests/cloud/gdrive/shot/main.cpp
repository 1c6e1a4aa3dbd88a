// Shows the Google Drive browser over a fake Drive with a few folders and recordings, signed in,
// for pictures taken under Xvfb (scripts/gdrive-shot). Not a test.
// Usage: murmelo_gdrive_shot [upload]
#include "../../common/BrowserShot.h"

#include "cloud/CloudBrowsers.h"
#include "platform/net/OAuthCredential.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeGoogleDrive.h"
#include "shared/ProgressPresenter.h"

#include <QDir>

int main(int argc, char **argv)
{
    // setUpApplication runs after QApplication exists, and only the literal "upload" argument
    // switches modes.
    QApplication app(argc, argv);
    browsershot::setUpApplication();
    const bool upload = QApplication::arguments().contains(QStringLiteral("upload"));

    services::fake::FakeGoogleDrive drive;
    // Exits with status 1 if the fake Drive cannot start, before any window is created.
    if (!browsershot::start(drive))
        return 1;
    const QString interviews = drive.addFolder(QStringLiteral("Interviews"));
    drive.addFolder(QStringLiteral("Lectures"));
    // Each file's content is filler of a chosen length, so the listing shows differing sizes.
    // Guest.m4a goes into Interviews, so that folder has content when opened.
    drive.addFile(QStringLiteral("Meeting notes.m4a"), QByteArray(1363148, 'm'));
    drive.addFile(QStringLiteral("Voice memo.mp3"), QByteArray(412000, 'v'));
    drive.addFile(QStringLiteral("Lecture 3.wav"), QByteArray(5600000, 'w'));
    drive.addFile(QStringLiteral("Slides.pdf"), QByteArray(90000, 'p'));
    drive.addFile(QStringLiteral("Guest.m4a"), QByteArray(800000, 'g'), interviews);

    // The fake's grant is stored as a keychain account under "google", so the browser opens
    // already signed in without a sign-in flow.
    const auto grant = drive.auth().grant();
    net::OAuthCredential credential;
    credential.accessToken = grant.accessToken;
    credential.refreshToken = grant.refreshToken;
    credential.expiresAt = grant.expiresAt;
    browsershot::storeAccount(QStringLiteral("google"), drive.auth().accountId, QStringLiteral("Fake User"),
                              QJsonDocument::fromJson(credential.toJson()).object());
    auto config = std::make_shared<services::MapServiceConfiguration>();
    const QString base = drive.baseUrl().toString();
    // The client id, token URL and API base all point at the fake server; this configuration
    // replaces the current environment's one.
    config->set(services::config::GoogleClientId, drive.auth().clientId);
    config->set(services::config::GoogleTokenUrl, base + "/oauth2/token");
    config->set(services::config::GoogleApiBase, base);
    foundation::Environment::current().set<services::ServiceConfiguration>(config);

    ui::Window window;
    ui::NavigationController *nav = browsershot::showServiceList(window);
    ProgressPresenter presenter;
    // Progress alerts are hosted over this window; the presenter must be installed before the
    // browser pushes any work.
    presenter.setHost([&window] { return static_cast<QWidget *>(&window); });
    ProgressPresenter::install(&presenter);
    const QString documents = QDir::homePath();
    // A non-empty path list opens the browser in upload mode for "Take 1.m4a" in the home folder.
    // An empty list gives download mode.
    const QStringList paths = upload ? QStringList{documents + "/Take 1.m4a"} : QStringList();
    nav->pushViewController(CloudBrowsers::makeGoogleDriveBrowser(documents, paths, false), false);
    return QApplication::exec();
}
