#include "GoogleTestSupport.h"

#include <QMutex>

using namespace cloudtest;

namespace {

// Everything the process logs while it lives, as written.
class LogCapture {
public:
    LogCapture()
    {
        s_self = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_self = nullptr;
    }
    QByteArray text() const
    {
        QMutexLocker lock(&m_mutex);
        return m_text;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message)
    {
        if (LogCapture *self = s_self) {
            QMutexLocker lock(&self->m_mutex);
            self->m_text += message.toUtf8() + '\n';
        }
    }
    static inline LogCapture *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QByteArray m_text;
};

} // namespace

// A whole session against the fakes, faults included (a refresh after expiry, failed and cut
// transfers, a refused folder): afterwards no token, code or client secret is in any file of
// the home folder or in anything logged.
TEST(GoogleSecretSweep, NoTokenOrSecretInTheHomeFolderOrTheLog)
{
    LogCapture log;
    GoogleWorld w;
    const QString clientSecret = QStringLiteral("sweep-client-secret-5f1c");
    w.drive.auth().clientSecret = clientSecret;
    w.config->set(services::config::GoogleClientSecret, clientSecret);
    auto &client = w.signedInClient();

    const QString folder = w.home.makeFolder("Documents/Takes");
    const QString take = folder + "/take.m4a";
    writeFile(take, randomBytes(600 * 1024));
    auto o = client.options();
    o.chunkSize = 256 * 1024;
    client.setOptions(o);
    services::fake::FakeGoogleDrive::Fault cut;
    cut.cutUploadAfterBytes = 1000;
    w.drive.inject("chunk", cut);
    const auto [file, uploadError] = w.upload(take);
    ASSERT_TRUE(uploadError.ok()) << uploadError.message.toStdString();

    w.drive.auth().expireAccessTokens();
    const auto [files, listError] = w.list(services::GoogleDriveClient::childrenQuery("root", true));
    ASSERT_TRUE(listError.ok());
    EXPECT_EQ(w.drive.auth().refreshes, 1);

    services::fake::FakeGoogleDrive::Fault shortBody;
    shortBody.cutAfterBodyBytes = 10;
    w.drive.inject("media", shortBody, -1);
    EXPECT_FALSE(w.download(file.id, folder, "copy.m4a").second.ok());
    w.drive.clearFaults();
    EXPECT_TRUE(w.download(file.id, folder, "copy.m4a").second.ok());
    services::fake::FakeGoogleDrive::Fault refused;
    refused.status = 403;
    w.drive.inject("create", refused);
    std::optional<services::DriveError> created;
    client.createFile("x", services::GoogleDriveClient::FolderMimeType, "root",
                      [&](const services::DriveFile &, const services::DriveError &e) { created = e; });
    ASSERT_TRUE(await(created));

    std::optional<services::SessionResult> out;
    w.signIn->disconnect([&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_GT(w.drive.auth().revocations, 0);

    QStringList secrets = w.drive.auth().issuedSecrets();
    ASSERT_GE(secrets.size(), 3);   // the first pair and the refreshed token
    secrets << clientSecret;
    const QByteArray logged = log.text();
    for (const QString &secret : secrets) {
        EXPECT_TRUE(filesContaining(w.home.root(), secret.toUtf8()).isEmpty()) << "a file holds a secret";
        EXPECT_FALSE(logged.contains(secret.toUtf8())) << "the log holds a secret";
    }
    // The keychain held them while signed in; signed out, it holds nothing.
    EXPECT_FALSE(w.keychain->contains("org.murmelo.google", "accounts"));
}
