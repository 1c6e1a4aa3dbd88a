// Upload and download of one large file (256 MiB unless a size in MiB is given) through the
// OneDrive client against the fake Microsoft Graph, and the same transfers with curl against
// the same fake, in the same run: a simple PUT and an upload session of 10 MiB fragments
// against curl's one PUT, and the download through /content's redirect against curl -L.
// Prints the times and the ratios (curl's time / ours; the target is at least 0.8) and this
// process's peak RSS (target with 1024 MiB: under 64 MB). The fake runs in a child process
// (this executable with --serve), so its buffers are not counted. Times are medians of 3.
//
//   bench_onedrive_transfer [MiB]
#include "bench_reference.h"

#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/OneDriveClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeOneDrive.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include <sys/resource.h>
#include <optional>
#include <unistd.h>

namespace {

// Child: serve the fake until stdin closes; print the port and a token pair first.
int serve()
{
    services::fake::FakeOneDrive fake;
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

// Seconds curl took with args (-1 when it failed).
double curlSeconds(const QStringList &args)
{
    QElapsedTimer t;
    t.start();
    return benchref::runCommand(QStringLiteral("curl"), args) ? t.nsecsElapsed() / 1e9 : -1;
}

void makeRandomFile(const QString &path, qint64 size)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return;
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

QByteArray digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().left(16);
}

void runUntil(const std::function<bool()> &done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-onedrive-XXXXXX");
    const QString source = work.path() + "/bench.bin";
    makeRandomFile(source, size);
    const QByteArray sourceSha = digest(source);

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
    keychain->insert("org.murmelo.onedrive", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "bench"}, {"name", "bench"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    home.env().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::OneDriveClientId, "00000000-fake-onedrive-client");
    config->set(services::config::OneDriveApiBase, base);
    home.env().set<services::ServiceConfiguration>(config);

    services::OneDriveClient client;
    std::optional<services::OneDriveError> loaded;
    client.loadCurrentClient([&](const services::OneDriveError &e) { loaded = e; });
    runUntil([&] { return loaded.has_value(); });

    const QString auth = "Authorization: Bearer " + QString::fromLatin1(token);
    const int runs = 3;   // medians, ours and curl's runs taking turns
    QString uploadedId;
    auto upload = [&](const QString &name, qint64 simpleLimit) {
        services::OneDriveClient::Options o = client.options();
        o.simpleUploadLimit = simpleLimit;
        client.setOptions(o);
        std::optional<services::OneDriveError> done;
        client.upload(source, "root", name, [&](const services::OneDriveItem &item, const services::OneDriveError &e) {
            done = e;
            uploadedId = item.id;
        });
        runUntil([&] { return done.has_value(); });
        if (!done->ok())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(done->message));
        return done->ok();
    };
    std::vector<double> curlUps, ourUps, sessionUps;
    for (int i = 0; i < runs; ++i) {
        curlUps.push_back(curlSeconds({"-s", "-o", "/dev/null", "-T", source, "-H", auth, "-H", "Expect:", "-H",
                                                 "Content-Type: application/octet-stream",
                                                 base + "/v1.0/me/drive/root:/curl.bin:/content"}));
        ourUps.push_back(benchref::medianSeconds(1, [&] { return upload("ours.bin", size + 1); }));
        sessionUps.push_back(benchref::medianSeconds(1, [&] { return upload("session.bin", 4LL << 20); }));
    }
    const QString sessionId = uploadedId;
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.front() < 0 ? -1.0 : v[v.size() / 2];
    };
    const double curlUp = median(curlUps), ourUp = median(ourUps), ourSessionUp = median(sessionUps);

    const QString curlOut = work.path() + "/curl-down.bin";
    const QString contentUrl = base + "/v1.0/me/drive/items/" + QString::fromLatin1(QUrl::toPercentEncoding(sessionId)) + "/content";
    std::vector<double> curlDowns, ourDowns;
    bool same = true;
    for (int i = 0; i < runs; ++i) {
        curlDowns.push_back(curlSeconds({"-s", "-L", "-H", auth, "-o", curlOut, contentUrl}));
        QFile::remove(curlOut);
        QString landed;
        ourDowns.push_back(benchref::medianSeconds(1, [&] {
            std::optional<services::OneDriveError> downloaded;
            client.download(sessionId, work.path(), "ours-down.bin", false,
                            [&](const QString &path, const services::OneDriveError &e) {
                                landed = path;
                                downloaded = e;
                            });
            runUntil([&] { return downloaded.has_value(); });
            return downloaded->ok();
        }));
        same = same && !landed.isEmpty() && digest(landed) == sourceSha;
        QFile::remove(landed);
    }
    const double curlDown = median(curlDowns), ourDown = median(ourDowns);

    fake.closeWriteChannel();
    fake.waitForFinished(10000);

    const double mib = double(size) / (1 << 20);
    std::printf("OneDrive transfer of %.0f MiB against the fake Graph\n", mib);
    std::printf("  upload    curl %6.2f s  ours (one PUT) %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp, mib / ourUp,
                curlUp / ourUp);
    std::printf("  upload in an upload session (10 MiB fragments): %6.2f s  ratio %.2f\n", ourSessionUp, curlUp / ourSessionUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown, mib / ourDown,
                curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    std::printf("  peak RSS of this process: %.1f MB (target < 64 MB)\n", peakRssMb());
    return same && curlUp > 0 && curlDown > 0 ? 0 : 1;
}
