// Upload and download of one large file (1 GiB unless a size in MiB is given) through the
// Dropbox client against the fake Dropbox API, and the same transfers with curl against the
// same fake, in the same run. Prints both times and the ratio (curl's time / ours; the target
// is at least 0.8), and this process's peak RSS (target: under 64 MB). The fake runs in a
// child process (this executable with --serve), so its buffers are not counted.
//
//   bench_cloud_transfer [MiB]
#include "platform/keychain/MemoryKeychain.h"
#include "platform/net/OAuthCredential.h"
#include "platform/services/DropboxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeDropbox.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Child: serve the fake until stdin closes; print the port and a token pair first.
int serve(qint64 maxSimpleUpload)
{
    services::fake::FakeDropbox fake;
    fake.maxSimpleUpload = maxSimpleUpload;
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

void makeFile(const QString &path, qint64 size)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    std::mt19937_64 rng(11);
    QByteArray block(8 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size;) {
        auto *w = reinterpret_cast<quint64 *>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i)
            w[i] = rng();
        const qint64 n = std::min<qint64>(block.size(), size - written);
        f.write(block.constData(), n);
        written += n;
    }
}

QByteArray sha(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().left(16);
}

double runCurl(const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    curl.waitForFinished(-1);
    if (curl.exitCode() != 0)
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
    return t.elapsed() / 1000.0;
}

template <class Pred>
void runUntil(Pred done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

long peakRssKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--serve")
        return serve(QByteArray(argv[2]).toLongLong());
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-cloud-XXXXXX");
    const QString source = work.path() + "/bench.bin";
    makeFile(source, size);
    const QByteArray sourceSha = sha(source);

    QProcess fake;
    fake.start(QCoreApplication::applicationFilePath(), {"--serve", QString::number(size + 1)});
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
    keychain->insert("org.murmelo.dropbox", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "bench"}, {"name", "bench"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    home.env().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::DropboxAppKey, "fake-dropbox-app-key");
    config->set(services::config::DropboxApiBase, base);
    config->set(services::config::DropboxContentBase, base);
    home.env().set<services::ServiceConfiguration>(config);

    services::DropboxClient client;
    std::optional<services::SessionResult> loaded;
    client.loadAccount([&](const services::SessionResult &r) { loaded = r; });
    runUntil([&] { return loaded.has_value(); });

    const QString auth = "Authorization: Bearer " + QString::fromLatin1(token);
    const double curlUp = runCurl({"-s", "-o", "/dev/null", "-X", "POST", "-T", source, "-H", auth, "-H", "Expect:",
                                   "-H", "Content-Type: application/octet-stream", "-H",
                                   R"(Dropbox-API-Arg: {"path":"/curl.bin","mode":"overwrite"})", base + "/2/files/upload"});

    auto upload = [&](const QString &remote, qint64 threshold) {
        services::DropboxClient::Options o = client.options();
        o.uploadSessionThreshold = threshold;
        client.setOptions(o);
        std::optional<services::DropboxError> done;
        QElapsedTimer t;
        t.start();
        client.upload(source, remote, {}, [&](const services::DropboxEntry &, const services::DropboxError &e) { done = e; });
        runUntil([&] { return done.has_value(); });
        if (!done->ok())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(done->message));
        return t.elapsed() / 1000.0;
    };
    const double ourUp = upload("/ours.bin", size + 1);
    const double ourSessionUp = upload("/session.bin", 150LL << 20);

    const QString curlOut = work.path() + "/curl-down.bin";
    const double curlDown = runCurl({"-s", "-X", "POST", "-H", auth, "-H", R"(Dropbox-API-Arg: {"path":"/ours.bin"})",
                                     "-o", curlOut, base + "/2/files/download"});
    QFile::remove(curlOut);

    std::optional<services::DropboxError> downloaded;
    QString landed;
    QElapsedTimer t;
    t.start();
    client.download("/ours.bin", work.path(), "ours-down.bin", false,
                    [&](const QString &path, const services::DropboxEntry &, const services::DropboxError &e) {
                        landed = path;
                        downloaded = e;
                    });
    runUntil([&] { return downloaded.has_value(); });
    const double ourDown = t.elapsed() / 1000.0;
    const bool same = downloaded->ok() && sha(landed) == sourceSha;

    fake.closeWriteChannel();
    fake.waitForFinished(10000);

    const double mib = double(size) / (1 << 20);
    std::printf("cloud transfer of %.0f MiB against the fake Dropbox\n", mib);
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp, mib / ourUp, curlUp / ourUp);
    std::printf("  upload in an upload session (150 MiB threshold): %6.2f s  ratio %.2f\n", ourSessionUp, curlUp / ourSessionUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown, mib / ourDown,
                curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    std::printf("  peak RSS of this process: %.1f MB (target < 64 MB)\n", peakRssKb() / 1024.0);
    return same ? 0 : 1;
}
