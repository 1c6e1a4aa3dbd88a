// Upload and download of one large file (1 GiB unless a size in MiB is given) through the
// SugarSync client against the fake SugarSync API, and the same transfers with curl against
// the same fake, in the same run. Prints both times and the ratio (curl's time / ours; the
// target is at least 0.8), and this process's peak RSS (target: under 64 MB). The fake runs in
// a child process (this executable with --serve), so its buffers are not counted.
//
//   bench_sugarsync_transfer [MiB]
#include "bench_reference.h"

#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/services/fake/FakeSugarSync.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

const QString kUser = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench <&> password");

// Child: serve the fake until stdin closes; print the port, a file entry for curl and an
// access token first.
int serve()
{
    services::fake::FakeSugarSync fake;
    fake.addAccount(kUser, kPassword);
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "fake: %s\n", qPrintable(error));
        return 1;
    }
    const QString curlEntry = fake.addEmptyEntry(fake.magicBriefcase(), QStringLiteral("curl.bin"));
    std::printf("%d %s %s %s\n", fake.baseUrl().port(), qPrintable(fake.fileRef(curlEntry).toString()),
                qPrintable(fake.issueAccessToken()), qPrintable(fake.folderRef(fake.magicBriefcase()).toString()));
    std::fflush(stdout);
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, qApp, [] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            qApp->quit();
    });
    return qApp->exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-sugarsync-XXXXXX");
    const QString source = work.path() + "/bench.bin";
    if (!benchref::makeRandomFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(source));
        return 1;
    }
    const QByteArray sourceDigest = benchref::fileDigest(source);

    QProcess fake;
    fake.start(QCoreApplication::applicationFilePath(), {"--serve"});
    if (!fake.waitForReadyRead(10000)) {
        std::fprintf(stderr, "fake did not start\n");
        return 1;
    }
    const QList<QByteArray> line = fake.readLine().trimmed().split(' ');
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(line.value(0)));
    const QString curlRef = QString::fromLatin1(line.value(1));
    const QString auth = QStringLiteral("Authorization: ") + QString::fromLatin1(line.value(2));
    const QUrl briefcase(QString::fromLatin1(line.value(3)));

    home.env().set<keychain::Keychain>(std::make_shared<keychain::MemoryKeychain>());
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::SugarSyncApiBase, base);
    home.env().set<services::ServiceConfiguration>(config);
    services::fake::FakeSugarSync defaults;   // the fake's credentials, not started
    services::SugarSyncClient client(defaults.applicationId, defaults.accessKeyId, defaults.privateAccessKey,
                                     QStringLiteral("Jakarta Commons-HttpClient/3.1"));
    std::optional<services::SugarSyncError> signedIn;
    client.signIn(kUser, kPassword, [&](const services::SugarSyncError &e) { signedIn = e; });
    benchref::runUntil([&] { return signedIn.has_value(); });
    if (!signedIn->ok()) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(signedIn->description));
        return 1;
    }

    const double curlUp = benchref::commandSeconds(
        "curl", {"-sf", "-o", "/dev/null", "-X", "PUT", "-T", source, "-H", auth, "-H", "Expect:", "-H",
                 "Content-Type: application/octet-stream", curlRef + "/data"});

    // Ours: the file entry, then its data, as the browser uploads.
    QElapsedTimer t;
    t.start();
    std::optional<std::pair<QUrl, services::SugarSyncError>> created;
    client.createFile(briefcase, "ours.bin", "bin",
                      [&](const QUrl &ref, const services::SugarSyncError &e) { created = {ref, e}; });
    benchref::runUntil([&] { return created.has_value(); });
    std::optional<services::SugarSyncError> uploaded;
    client.uploadData(created->first, source, [&](const services::SugarSyncError &e) { uploaded = e; });
    benchref::runUntil([&] { return uploaded.has_value(); });
    const double ourUp = t.nsecsElapsed() / 1e9;
    if (!uploaded->ok())
        std::fprintf(stderr, "upload failed: %s\n", qPrintable(uploaded->description));

    const QString curlOut = work.path() + "/curl-down.bin";
    const double curlDown = benchref::commandSeconds("curl", {"-sf", "-H", auth, "-o", curlOut, created->first.toString() + "/data"});
    QFile::remove(curlOut);

    std::optional<std::pair<QString, services::SugarSyncError>> downloaded;
    t.restart();
    client.downloadData(QUrl(created->first.toString() + "/data"), work.path(), "ours-down.bin", false,
                        [&](const QString &path, const services::SugarSyncError &e) { downloaded = {path, e}; });
    benchref::runUntil([&] { return downloaded.has_value(); });
    const double ourDown = t.nsecsElapsed() / 1e9;
    const bool same = downloaded->second.ok() && benchref::fileDigest(downloaded->first) == sourceDigest;

    fake.closeWriteChannel();
    fake.waitForFinished(10000);

    const double mib = double(size) / (1 << 20);
    std::printf("SugarSync transfer of %.0f MiB against the fake SugarSync\n", mib);
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp, mib / ourUp, curlUp / ourUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown, mib / ourDown,
                curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    std::printf("  peak RSS of this process: %.1f MB (target < 64 MB)\n", benchref::peakRssKb() / 1024.0);
    return same ? 0 : 1;
}
