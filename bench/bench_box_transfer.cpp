// Upload and download of one large file (1 GiB unless a size in MiB is given) through the Box
// client against the fake Box API, and the same transfers with curl against the same fake, in
// the same run: the form upload against `curl -F` (with the Content-MD5 that the client
// sends, computed by sha1sum inside curl's time, and without it), the upload session at
// Box's 50 MB threshold, and the download (302 hop) against `curl -L`. Prints the times, the
// ratios (curl's time / ours; the target is at least 0.8) and this process's peak RSS (target:
// under 64 MB). The fake runs in a child process (this executable with --serve), so its
// buffers are not counted.
//
//   bench_box_transfer [MiB]
#include "bench_reference.h"

#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/BoxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBox.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

// Child: serve the fake until stdin closes; print the port and a token pair first.
int serve()
{
    services::fake::FakeBox fake;
    fake.auth().accessTokenLifetime = 24 * 3600;
    fake.partSize = 32LL << 20;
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

QByteArray sha(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex().left(16);
}

template <class Pred>
void runUntil(Pred done)
{
    QEventLoop loop;
    while (!done())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

// curl -F with the SHA-1 in Content-MD5, the digest taken by sha1sum in the same time.
double curlWithDigest(const QString &source, const QString &auth, const QString &url, const QString &name)
{
    QElapsedTimer t;
    t.start();
    QProcess sum;
    sum.start(QStringLiteral("sha1sum"), {source});
    sum.waitForFinished(-1);
    const QString digest = QString::fromLatin1(sum.readAllStandardOutput().split(' ').value(0));
    if (!benchref::runCommand(QStringLiteral("curl"),
                              {"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-H", "Content-MD5: " + digest,
                               "-F", QStringLiteral(R"(attributes={"name":"%1","parent":{"id":"0"}})").arg(name),
                               "-F", "file=@" + source, url}))
        return -1;
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-box-XXXXXX");
    const QString source = work.path() + "/bench.bin";
    benchref::makeRandomFile(source, size);
    const QByteArray sourceSha = sha(source);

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
    keychain->insert("org.murmelo.box", "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "bench"}, {"name", "bench"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    home.env().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::BoxClientId, "bench");
    config->set(services::config::BoxClientSecret, "bench");
    config->set(services::config::BoxApiBase, base);
    config->set(services::config::BoxUploadBase, base + "/api");
    home.env().set<services::ServiceConfiguration>(config);

    services::BoxClient client;
    std::optional<services::SessionResult> loaded;
    client.loadUsers([&](const services::SessionResult &r) { loaded = r; });
    runUntil([&] { return loaded.has_value(); });
    services::BoxFiles *files = client.files(QStringLiteral("bench"));
    if (!files) {
        std::fprintf(stderr, "not signed in\n");
        return 1;
    }

    const QString auth = "Authorization: Bearer " + QString::fromLatin1(token);
    const QString formUrl = base + "/api/2.0/files/content";
    const double curlForm = benchref::commandSeconds(
        QStringLiteral("curl"), {"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-F",
                                 R"(attributes={"name":"curl.bin","parent":{"id":"0"}})", "-F", "file=@" + source, formUrl});
    const double curlFormDigest = curlWithDigest(source, auth, formUrl, QStringLiteral("curl-md5.bin"));

    auto upload = [&](const QString &name, qint64 threshold) {
        services::BoxFiles::Options o = files->options();
        o.chunkedUploadThreshold = threshold;
        files->setOptions(o);
        std::optional<services::BoxError> done;
        QElapsedTimer t;
        t.start();
        files->uploadFile(source, QStringLiteral("0"), name, [&](const services::BoxItem &, const services::BoxError &e) { done = e; });
        runUntil([&] { return done.has_value(); });
        if (!done->ok())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(done->message));
        return t.elapsed() / 1000.0;
    };
    const double ourForm = upload(QStringLiteral("ours.bin"), size + 1);
    const double ourSession = upload(QStringLiteral("session.bin"), 50LL * 1024 * 1024);

    // The id of "ours.bin": the listing of the root.
    std::optional<QList<services::BoxItem>> items;
    files->folderItems(QStringLiteral("0"), [&](const QList<services::BoxItem> &i, const services::BoxError &) { items = i; });
    runUntil([&] { return items.has_value(); });
    QString id;
    for (const services::BoxItem &item : *items)
        if (item.name == QLatin1String("ours.bin"))
            id = item.id;

    const QString curlOut = work.path() + "/curl-down.bin";
    const double curlDown = benchref::commandSeconds(
        QStringLiteral("curl"), {"-sfL", "-H", auth, "-o", curlOut, base + "/2.0/files/" + id + "/content"});
    QFile::remove(curlOut);

    std::optional<services::BoxError> downloaded;
    QString landed;
    QElapsedTimer t;
    t.start();
    files->downloadFile(id, work.path(), QStringLiteral("ours-down.bin"), {}, [&](const QString &path, const services::BoxError &e) {
        landed = path;
        downloaded = e;
    });
    runUntil([&] { return downloaded.has_value(); });
    const double ourDown = t.elapsed() / 1000.0;
    const bool same = downloaded->ok() && sha(landed) == sourceSha;

    fake.closeWriteChannel();
    fake.waitForFinished(10000);

    const double mib = double(size) / (1 << 20);
    std::printf("Box transfer of %.0f MiB against the fake Box API\n", mib);
    std::printf("  form upload     curl -F %6.2f s  (with sha1sum + Content-MD5 %6.2f s)  ours %6.2f s  ratio %.2f (%.2f with the digest)\n",
                curlForm, curlFormDigest, ourForm, curlForm / ourForm, curlFormDigest / ourForm);
    std::printf("  upload session  (50 MB threshold) ours %6.2f s  ratio to curl -F %.2f\n", ourSession, curlForm / ourSession);
    std::printf("  download        curl -L %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown, mib / ourDown,
                curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    std::printf("  peak RSS of this process: %.1f MB (target < 64 MB)\n", benchref::peakRssKb() / 1024.0);
    return same ? 0 : 1;
}
