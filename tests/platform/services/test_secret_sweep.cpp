/*
 * Runs one whole session per cloud service against its fake, faults included, while capturing
 * every logged message. It then searches the home folder's files, the user defaults and the
 * captured log for each secret the session handled. SweptService splits the session into steps
 * that the parameterised test calls in a fixed order: failSignIn, signIn, list, transfer, signOut.
 * Each subclass owns its service's test world and supplies the secrets to look for and a keychain
 * check. The SweptLog must exist before the first step, so that messages from the whole session
 * are caught.
 */
#include "BoxTestSupport.h"
#include "GoogleTestSupport.h"
#include "OneDriveTestSupport.h"
#include "SugarSyncTestSupport.h"

#include "platform/foundation/UserDefaults.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QMutex>

using namespace cloudtest;

namespace {

// Everything the process logs while it lives, our debug categories included.
class SweptLog {
public:
    // s_self is set before the handler is installed, so the first message delivered already finds
    // this instance. The filter rule turns on debug output for the murmelo categories, so debug
    // lines are swept too.
    SweptLog()
    {
        s_self = this;
        QLoggingCategory::setFilterRules(QStringLiteral("murmelo.*.debug=true"));
        // The previous handler is kept only so that the destructor can put it back.
        m_previous = qInstallMessageHandler(&SweptLog::handle);
    }
    // The previous handler is restored before s_self is cleared. After that, handle is no longer
    // called for this instance.
    ~SweptLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_self = nullptr;
    }
    // Returns a copy taken under the mutex, because messages can be appended from other threads
    // while the test reads.
    QByteArray text() const
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }

private:
    // Appends each message as UTF-8 followed by a newline, whatever its type or context. Messages
    // are not passed on to the previous handler while a SweptLog is installed.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (SweptLog *self = s_self) {
            QMutexLocker lock(&self->m_mutex);
            self->m_text += message.toUtf8() + '\n';
        }
    }
    // A single static slot, so only the most recently constructed SweptLog receives messages.
    static inline SweptLog *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QByteArray m_text;
};

// One service's whole session against its fake, faults included: a refused sign-in, a
// sign-in, a listing (with a refresh after expiry), an upload and a download (with a failed
// try on the way) and a sign-out.
class SweptService {
public:
    virtual ~SweptService() = default;
    // The environment whose root folder is scanned for secrets after the session.
    virtual testsupport::TestEnvironment &home() = 0;
    virtual void failSignIn() = 0;
    virtual void signIn() = 0;
    virtual void list() = 0;
    // take is the local file to upload; folder is where downloads are written, inside the scanned
    // home.
    virtual void transfer(const QString &take, const QString &folder) = 0;
    virtual void signOut() = 0;
    // What must not leave the keychain and the configuration: every token issued, client
    // secrets, the password.
    virtual QStringList secrets() = 0;
    // Checked only after signOut, when the service's stored account must be gone.
    virtual bool keychainHoldsNothing() = 0;
};

class GoogleSweep : public SweptService {
public:
    // The client secret is set both in the fake authorization server and in the configuration, so
    // sign-in can use it and it is also one of the secrets swept.
    GoogleSweep()
    {
        w.drive.auth().clientSecret = ClientSecret;
        w.config->set(services::config::GoogleClientSecret, ClientSecret);
    }
    testsupport::TestEnvironment &home() override { return w.home; }
    void failSignIn() override
    {
        w.makeClient();
        // ForeignCode consent makes the fake return a code that the sign-in is expected to reject.
        // Consent is set back to Approve so that the next step can sign in.
        w.drive.auth().consent = services::fake::FakeAuthorizationServer::Consent::ForeignCode;
        std::optional<services::SessionResult> r;
        w.signIn->signIn([&](const services::GoogleSignIn::User &, const services::SessionResult &x) { r = x; });
        ASSERT_TRUE(await(r));
        EXPECT_FALSE(r->ok());
        w.drive.auth().consent = services::fake::FakeAuthorizationServer::Consent::Approve;
    }
    void signIn() override { w.signedInClient(); }
    void list() override
    {
        // Tokens are expired first, so the listing must refresh once, and exactly one refresh is
        // expected.
        w.drive.auth().expireAccessTokens();
        EXPECT_TRUE(w.list(services::GoogleDriveClient::childrenQuery("root", true)).second.ok());
        EXPECT_EQ(w.drive.auth().refreshes, 1);
    }
    void transfer(const QString &take, const QString &folder) override
    {
        auto o = w.client->options();
        // With 256 KiB chunks the 600 KiB take needs three chunks. The injected fault cuts a chunk
        // upload after 1000 bytes, and the upload must still end without error.
        o.chunkSize = 256 * 1024;
        w.client->setOptions(o);
        services::fake::FakeGoogleDrive::Fault cut;
        cut.cutUploadAfterBytes = 1000;
        w.drive.inject("chunk", cut);
        const auto [file, uploadError] = w.upload(take);
        ASSERT_TRUE(uploadError.ok()) << uploadError.message.toStdString();

        services::fake::FakeGoogleDrive::Fault shortBody;
        shortBody.cutAfterBodyBytes = 10;
        // The download is expected to fail while the short-body fault is in place, and to succeed
        // once clearFaults removes it.
        w.drive.inject("media", shortBody, -1);
        EXPECT_FALSE(w.download(file.id, folder, "copy.m4a").second.ok());
        w.drive.clearFaults();
        EXPECT_TRUE(w.download(file.id, folder, "copy.m4a").second.ok());

        // A refused create adds one more error response to the session, so its handling is covered
        // by the sweep as well.
        services::fake::FakeGoogleDrive::Fault refused;
        refused.status = 403;
        w.drive.inject("create", refused);
        std::optional<services::DriveError> created;
        w.client->createFile("x", services::GoogleDriveClient::FolderMimeType, "root",
                             [&](const services::DriveFile &, const services::DriveError &e) { created = e; });
        ASSERT_TRUE(await(created));
        EXPECT_FALSE(created->ok());
    }
    void signOut() override
    {
        std::optional<services::SessionResult> out;
        w.signIn->disconnect([&](const services::SessionResult &r) { out = r; });
        ASSERT_TRUE(await(out));
        // Disconnecting must revoke at the authorization server, not just forget locally.
        EXPECT_GT(w.drive.auth().revocations, 0);
    }
    // Every token the fake issued, plus the configured client secret.
    QStringList secrets() override { return w.drive.auth().issuedSecrets() << ClientSecret; }
    bool keychainHoldsNothing() override { return !w.keychain->contains("org.murmelo.google", "accounts"); }

private:
    static inline const QString ClientSecret = QStringLiteral("sweep-client-secret-5f1c");
    GoogleWorld w;
};

class OneDriveSweep : public SweptService {
public:
    testsupport::TestEnvironment &home() override { return w.home; }
    void failSignIn() override
    {
        w.makeClient();
        w.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::ForeignCode;
        std::optional<services::OneDriveError> r;
        w.client->signIn([&](const services::OneDriveError &e) { r = e; });
        ASSERT_TRUE(await(r));
        EXPECT_FALSE(r->ok());
        w.onedrive.auth().consent = services::fake::FakeAuthorizationServer::Consent::Approve;
    }
    void signIn() override { w.signedInClient(); }
    void list() override
    {
        w.onedrive.auth().expireAccessTokens();
        std::optional<services::OneDriveError> r;
        w.client->listChildren(
            "root", [](const QList<services::OneDriveItem> &) {}, [&](const services::OneDriveError &e) { r = e; });
        ASSERT_TRUE(await(r));
        EXPECT_TRUE(r->ok()) << r->message.toStdString();
        EXPECT_EQ(w.onedrive.auth().refreshes, 1);
    }
    void transfer(const QString &take, const QString &folder) override
    {
        auto o = w.client->options();
        // A 64 KiB simple-upload limit sends the 600 KiB take through a fragmented upload with
        // fragments of one FragmentUnit. Two fragment faults are queued, one of them cutting a
        // request after 1000 bytes, and the upload must still succeed.
        o.simpleUploadLimit = 64 * 1024;
        o.fragmentSize = services::OneDriveClient::FragmentUnit;
        w.client->setOptions(o);
        services::fake::FakeOneDrive::Fault cut;
        cut.cutAfterRequestBytes = 1000;
        w.onedrive.inject(services::fake::FakeOneDrive::Route::Fragment, services::fake::FakeOneDrive::Fault(), 1);
        w.onedrive.inject(services::fake::FakeOneDrive::Route::Fragment, cut, 2);
        std::optional<std::pair<services::OneDriveItem, services::OneDriveError>> up;
        w.client->upload(take, "root", "take.m4a", [&](const services::OneDriveItem &i, const services::OneDriveError &e) {
            up = {i, e};
        });
        // The fragmented upload, with its faulted requests, gets a longer wait than the default.
        ASSERT_TRUE(await(up, 60000));
        ASSERT_TRUE(up->second.ok()) << up->second.message.toStdString();

        services::fake::FakeOneDrive::Fault shortBody;
        shortBody.cutAfterBodyBytes = 10;
        w.onedrive.inject(services::fake::FakeOneDrive::Route::DownloadHost, shortBody, 8);
        EXPECT_FALSE(download(up->first.id, folder).ok());
        w.onedrive.clearFaults();
        EXPECT_TRUE(download(up->first.id, folder).ok());
    }
    void signOut() override
    {
        std::optional<services::OneDriveError> out;
        w.client->signOut([&](const services::OneDriveError &e) { out = e; });
        ASSERT_TRUE(await(out));
        EXPECT_TRUE(out->ok());
    }
    // Only the tokens the fake issued; no client secret is configured for this service.
    QStringList secrets() override { return w.onedrive.auth().issuedSecrets(); }
    bool keychainHoldsNothing() override { return !w.keychain->contains("org.murmelo.onedrive", "accounts"); }

private:
    // Downloads id as copy.m4a into folder and waits. A failed wait is recorded, and a default
    // error is returned.
    services::OneDriveError download(const QString &id, const QString &folder)
    {
        std::optional<services::OneDriveError> r;
        w.client->download(id, -1, folder, "copy.m4a", false,
                           [&](const QString &, const services::OneDriveError &e) { r = e; });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(services::OneDriveError{});
    }
    OneDriveWorld w;
};

class BoxSweep : public SweptService {
public:
    testsupport::TestEnvironment &home() override { return w.home; }
    void failSignIn() override
    {
        // A fresh client that has not signed in, so the refused consent meets an unauthenticated
        // session.
        w.client = std::make_unique<services::BoxClient>();
        w.box.auth().consent = services::fake::FakeAuthorizationServer::Consent::ForeignCode;
        std::optional<services::SessionResult> r;
        w.client->authenticate([&](const services::BoxClient::User &, const services::SessionResult &x) { r = x; });
        ASSERT_TRUE(await(r));
        EXPECT_FALSE(r->ok());
        w.box.auth().consent = services::fake::FakeAuthorizationServer::Consent::Approve;
    }
    void signIn() override
    {
        // The file API for the signed-in user is kept for the later steps; a null result stops the
        // test here.
        m_files = w.signIn(*w.client);
        ASSERT_NE(m_files, nullptr);
    }
    void list() override
    {
        w.box.auth().expireAccessTokens();
        std::optional<services::BoxError> r;
        // "0" is Box's root folder id. The tokens are expired beforehand, so one refresh is
        // expected.
        m_files->folderItems("0", [&](const QList<services::BoxItem> &, const services::BoxError &e) { r = e; });
        ASSERT_TRUE(await(r));
        EXPECT_TRUE(r->ok());
        EXPECT_EQ(w.box.auth().refreshes, 1);
    }
    void transfer(const QString &take, const QString &folder) override
    {
        auto o = m_files->options();
        // The take is above the 64 KiB threshold, so it goes through chunked upload with the
        // fake's 256 KiB parts.
        o.chunkedUploadThreshold = 64 * 1024;
        m_files->setOptions(o);
        w.box.partSize = 256 * 1024;
        std::optional<std::pair<services::BoxItem, services::BoxError>> up;
        m_files->uploadFile(take, "0", "take.m4a", [&](const services::BoxItem &i, const services::BoxError &e) {
            up = {i, e};
        });
        ASSERT_TRUE(await(up, 60000));
        ASSERT_TRUE(up->second.ok());

        // The download is expected to fail while a 500 fault is injected on the download route,
        // and to succeed after the faults are cleared.
        w.box.inject(services::fake::FakeBox::Route::Download, boxFault(500), 8);
        EXPECT_FALSE(download(up->first.id, folder).ok());
        w.box.clearFaults();
        EXPECT_TRUE(download(up->first.id, folder).ok());
    }
    void signOut() override
    {
        std::optional<services::SessionResult> out;
        // Logs out the user id the fake signed in, and expects a revocation at the authorization
        // server.
        w.client->logout(w.box.userId, [&](const services::SessionResult &r) { out = r; });
        ASSERT_TRUE(await(out));
        EXPECT_TRUE(out->ok());
        EXPECT_GT(w.box.auth().revocations, 0);
    }
    // Every token the fake issued, plus the fake's client secret.
    QStringList secrets() override { return w.box.auth().issuedSecrets() << w.box.auth().clientSecret; }
    bool keychainHoldsNothing() override { return !w.keychain->contains("org.murmelo.box", "accounts"); }

private:
    services::BoxError download(const QString &id, const QString &folder)
    {
        std::optional<services::BoxError> r;
        m_files->downloadFile(id, -1, folder, "copy.m4a", {},
                              [&](const QString &, const services::BoxError &e) { r = e; });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(services::BoxError{});
    }
    BoxWorld w;
    services::BoxFiles *m_files = nullptr;
};

class SugarSyncSweep : public SweptService {
public:
    testsupport::TestEnvironment &home() override { return w.home; }
    // Signs in with the correct user and the password with "x" appended, which must be refused.
    void failSignIn() override { EXPECT_FALSE(w.signIn(SugarSyncWorld::User, SugarSyncWorld::Password + "x").ok()); }
    void signIn() override { ASSERT_TRUE(w.signIn().ok()); }
    void list() override
    {
        w.sugarsync.expireAccessTokens();
        std::optional<services::SugarSyncError> r;
        // Lists the briefcase's contents URL after expiring the tokens. Unlike the other services,
        // no refresh count is checked here.
        w.client().listFolder(QUrl(briefcase().toString() + "/contents"),
                              [&](const QList<services::SugarSyncItem> &, const services::SugarSyncError &e) { r = e; });
        ASSERT_TRUE(await(r));
        EXPECT_TRUE(r->ok()) << r->description.toStdString();
    }
    void transfer(const QString &take, const QString &folder) override
    {
        std::optional<std::pair<QUrl, services::SugarSyncError>> created;
        // A file entry is created first, and its returned URL is where the data is uploaded. The
        // data URL is that URL with "/data" appended.
        w.client().createFile(briefcase(), "take.m4a", "m4a", [&](const QUrl &u, const services::SugarSyncError &e) {
            created = {u, e};
        });
        ASSERT_TRUE(await(created));
        ASSERT_TRUE(created->second.ok());
        std::optional<services::SugarSyncError> put;
        w.client().uploadData(created->first, take, [&](const services::SugarSyncError &e) { put = e; });
        ASSERT_TRUE(await(put, 60000));
        ASSERT_TRUE(put->ok());

        const QUrl data(created->first.toString() + "/data");
        w.sugarsync.inject(services::fake::FakeSugarSync::Route::GetData,
                           services::fake::FakeSugarSync::Fault::cutAfter(10), 8);
        EXPECT_FALSE(download(data, folder).ok());
        w.sugarsync.clearFaults();
        EXPECT_TRUE(download(data, folder).ok());
    }
    void signOut() override
    {
        std::optional<services::SugarSyncError> out;
        w.client().signOut([&](const services::SugarSyncError &e) { out = e; });
        ASSERT_TRUE(await(out));
        EXPECT_TRUE(out->ok());
    }
    QStringList secrets() override
    {
        // The tokens the fake issued, the account password and the fake's private access key.
        return w.sugarsync.issuedSecrets() << SugarSyncWorld::Password << w.sugarsync.privateAccessKey;
    }
    // Stricter than the other services: the whole keychain must be empty, not just one account
    // entry.
    bool keychainHoldsNothing() override { return w.keychain->keys().isEmpty(); }

private:
    // Reference URL of the fake's magic briefcase folder, used as both list and upload target.
    QUrl briefcase() const { return w.sugarsync.folderRef(w.sugarsync.magicBriefcase()); }
    services::SugarSyncError download(const QUrl &data, const QString &folder)
    {
        std::optional<services::SugarSyncError> r;
        w.client().downloadData(data, -1, folder, "copy.m4a", false,
                                [&](const QString &, const services::SugarSyncError &e) { r = e; });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(services::SugarSyncError{});
    }
    SugarSyncWorld w;
};

// name also becomes the suffix of the instantiated test's name.
struct Service {
    const char *name;
    std::function<std::unique_ptr<SweptService>()> make;
};

class SecretSweep : public testing::TestWithParam<Service> { };

// After a whole session, and after a refused sign-in before it, no token, refresh token,
// client secret or password is in any file of the home folder (the defaults included), in
// the defaults or in anything logged; signed out, the keychain holds nothing either.
TEST_P(SecretSweep, NoSecretInTheHomeFolderTheDefaultsOrTheLog)
{
    // Created first, so that the refused sign-in's messages are captured as well.
    SweptLog log;
    std::unique_ptr<SweptService> service = GetParam().make();
    service->failSignIn();
    service->signIn();
    service->list();
    // The take is 600 KiB of random bytes inside the home folder. The downloaded copy.m4a lands
    // beside it, within the folder that is scanned.
    const QString folder = service->home().makeFolder("Documents/Takes");
    const QString take = folder + "/take.m4a";
    writeFile(take, randomBytes(600 * 1024));
    service->transfer(take, folder);
    service->signOut();
    EXPECT_TRUE(service->keychainHoldsNothing());

    // Synchronized first, so that defaults written to disk are part of the file scan. The
    // in-memory dictionary is also serialized to JSON and searched as text.
    foundation::UserDefaults::standard().synchronize();
    const QByteArray defaults =
        QJsonDocument::fromVariant(foundation::UserDefaults::standard().dictionaryRepresentation()).toJson();
    const QStringList secrets = service->secrets();
    // A service that reports fewer than three secrets fails here, before any searching.
    ASSERT_GE(secrets.size(), 3);
    const QByteArray logged = log.text();
    for (const QString &secret : secrets) {
        ASSERT_FALSE(secret.isEmpty());
        // Names the secret in any failure below, so the message shows which one leaked.
        SCOPED_TRACE(secret.toStdString());
        EXPECT_TRUE(filesContaining(service->home().root(), secret.toUtf8()).isEmpty()) << "a file holds a secret";
        EXPECT_FALSE(defaults.contains(secret.toUtf8())) << "the defaults hold a secret";
        EXPECT_FALSE(logged.contains(secret.toUtf8())) << "the log holds a secret";
    }
}

// One instance per service; the last lambda turns each Service's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(Services, SecretSweep,
                         testing::Values(Service{"Google", [] { return std::make_unique<GoogleSweep>(); }},
                                         Service{"OneDrive", [] { return std::make_unique<OneDriveSweep>(); }},
                                         Service{"Box", [] { return std::make_unique<BoxSweep>(); }},
                                         Service{"SugarSync", [] { return std::make_unique<SugarSyncSweep>(); }}),
                         [](const testing::TestParamInfo<Service> &info) { return std::string(info.param.name); });

} // namespace
