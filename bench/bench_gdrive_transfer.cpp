// Google Drive transfers through GoogleDriveClient against the fake Drive, and the same
// transfers with curl against the same fake, in the same run:
//  - 256 MiB (or the first argument, in MiB) up (resumable session) and down (alt=media):
//    both times and the ratio (curl's time / ours; the target is at least 0.8);
//  - 1 GiB (or the second argument) up and down, with this process's peak RSS afterwards
//    (target: under 64 MB).
// The fake runs in a child process (this executable with --serve), so its buffers are not
// counted.
//
//   bench_gdrive_transfer [ratio MiB] [memory MiB]
#include "bench_reference.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/net/OAuthCredential.h"
#include "platform/services/GoogleDriveClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeGoogleDrive.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Child: serve the fake until stdin closes; print the port and a token pair first.
int serve()
{
    services::fake::FakeGoogleDrive fake;
    fake.auth().accessTokenLifetime = 24 * 3600;
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "fake: %s\n", qPrintable(error));
        return 1;
    }
    const auto grant = fake.auth().grant();
    std::printf("%d %s %s\n", fake.baseUrl().port(), qPrintable(grant.accessToken), qPrintable(grant.refreshToken));
    std::fflush(stdout);
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, qApp, [] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            qApp->quit();
    });
    return qApp->exec();
}

struct Round {
    double up = -1;
    double down = -1;
    bool same = false;
    QString fileId;
};

Round ours(services::GoogleDriveClient &client, const QString &source, const QString &folder, const QString &name)
{
    Round r;
    std::optional<std::pair<services::DriveFile, services::DriveError>> uploaded;
    QElapsedTimer t;
    t.start();
    client.upload(source, name, QStringLiteral("application/octet-stream"), QStringLiteral("root"),
                  [&](const services::DriveFile &f, const services::DriveError &e) { uploaded = {f, e}; });
    benchref::runUntil([&] { return uploaded.has_value(); });
    r.up = t.elapsed() / 1000.0;
    if (!uploaded->second.ok()) {
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(uploaded->second.message));
        return r;
    }
    r.fileId = uploaded->first.id;
    std::optional<std::pair<QString, services::DriveError>> downloaded;
    t.restart();
    client.download(r.fileId, folder, name + ".down", false,
                    [&](const QString &path, const services::DriveError &e) { downloaded = {path, e}; });
    benchref::runUntil([&] { return downloaded.has_value(); });
    r.down = t.elapsed() / 1000.0;
    if (!downloaded->second.ok())
        std::fprintf(stderr, "download failed: %s\n", qPrintable(downloaded->second.message));
    r.same = downloaded->second.ok() && benchref::fileDigest(downloaded->first) == benchref::fileDigest(source);
    QFile::remove(downloaded->first);
    return r;
}

// curl: a session opened with a POST, the file in one PUT; then the media GET.
Round curl(const QString &base, const QByteArray &token, const QString &source, const QString &folder, qint64 size)
{
    Round r;
    const QString auth = "Authorization: Bearer " + QString::fromLatin1(token);
    QByteArray head;
    QElapsedTimer t;
    t.start();
    benchref::runCurl({"-s", "-D", "-", "-o", "/dev/null", "-X", "POST", "-H", auth, "-H", "Content-Type: application/json",
                       "-H", "X-Upload-Content-Length: " + QString::number(size), "--data", R"({"name":"curl.bin"})",
                       base + "/upload/drive/v3/files?uploadType=resumable"},
                      &head);
    QString session;
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("location:"))
            session = QString::fromLatin1(line.mid(9).trimmed());
    QByteArray answer;
    benchref::runCurl({"-s", "-X", "PUT", "-T", source, "-H", auth, "-H", "Expect:", "-H",
                       QStringLiteral("Content-Range: bytes 0-%1/%2").arg(size - 1).arg(size), session},
                      &answer);
    r.up = t.elapsed() / 1000.0;
    r.fileId = QJsonDocument::fromJson(answer).object().value("id").toString();
    const QString out = folder + "/curl-down.bin";
    r.down = benchref::runCurl({"-s", "-H", auth, "-o", out, base + "/drive/v3/files/" + r.fileId + "?alt=media"});
    r.same = benchref::fileDigest(out) == benchref::fileDigest(source);
    QFile::remove(out);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const qint64 ratioSize = qint64(argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;
    const qint64 memorySize = qint64(argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-gdrive-XXXXXX");

    QProcess fake;
    fake.start(QCoreApplication::applicationFilePath(), {"--serve"});
    if (!fake.waitForReadyRead(10000)) {
        std::fprintf(stderr, "fake did not start\n");
        return 1;
    }
    const QList<QByteArray> line = fake.readLine().trimmed().split(' ');
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.value(0)));
    const QByteArray token = line.value(1), refresh = line.value(2);

    // Signed in as a later run would be: the token pair in the keychain.
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    QJsonObject credential{{"access_token", QString::fromLatin1(token)}, {"refresh_token", QString::fromLatin1(refresh)}};
    keychain->insert("org.murmelo.google", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "bench"}, {"name", "bench"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    home.env().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::GoogleClientId, "fake-google-client.apps.googleusercontent.com");
    config->set(services::config::GoogleTokenUrl, base + "/oauth2/token");
    config->set(services::config::GoogleApiBase, base);
    home.env().set<services::ServiceConfiguration>(config);

    services::GoogleSignIn signIn;
    std::optional<services::SessionResult> loaded;
    signIn.loadAuthorization([&](const services::SessionResult &r) { loaded = r; });
    benchref::runUntil([&] { return loaded.has_value(); });
    services::GoogleDriveClient client;
    client.setAuthorizer(signIn.session().tokenSource());

    const QString source = work.path() + "/ratio.bin";
    benchref::makeRandomFile(source, ratioSize);
    const Round reference = curl(base, token, source, work.path(), ratioSize);
    const Round mine = ours(client, source, work.path(), "ratio.bin");
    QFile::remove(source);

    const QString large = work.path() + "/large.bin";
    benchref::makeRandomFile(large, memorySize);
    const Round big = ours(client, large, work.path(), "large.bin");
    QFile::remove(large);

    fake.closeWriteChannel();
    fake.waitForFinished(10000);

    const double mib = double(ratioSize) / (1 << 20);
    std::printf("Google Drive transfer of %.0f MiB against the fake Drive\n", mib);
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  (target >= 0.8)\n", reference.up, mine.up,
                mib / mine.up, reference.up / mine.up);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", reference.down, mine.down,
                mib / mine.down, reference.down / mine.down, mine.same && reference.same ? "bytes match" : "BYTES DIFFER");
    std::printf("%.0f MiB up %.2f s, down %.2f s, %s; peak RSS of this process: %.1f MB (target < 64 MB)\n",
                double(memorySize) / (1 << 20), big.up, big.down, big.same ? "bytes match" : "BYTES DIFFER",
                benchref::peakRssKb() / 1024.0);
    return mine.same && big.same ? 0 : 1;
}
