// Upload and download of one large file (1 GiB unless a size in MiB is given) through the Box
// client against the fake Box API, and the same transfers with curl against the same fake, in
// the same run: the form upload against `curl -F` (with the Content-MD5 that the client
// sends, computed by sha1sum inside curl's time, and without it), the upload session at
// Box's 50 MB threshold, and the download (302 hop) against `curl -L`. Prints the times, the
// ratios (curl's time / ours; the target is at least 0.8) and this process's peak RSS (target:
// under 64 MB). Times are medians of 3, ours and curl's taking turns. The fake runs in a child
// process, so its buffers are not counted.
//
//   bench_box_transfer [MiB]
#include "bench_fake_service.h"
#include "bench_reference.h"

#include "platform/services/BoxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeBox.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// curl -F with the SHA-1 in Content-MD5, the digest taken by sha1sum in the same time.
double curlWithDigest(const QString &source, const QString &auth, const QString &url, const QString &name)
{
    QElapsedTimer t;
    t.start();
    QProcess sum;
    sum.start(QStringLiteral("sha1sum"), {source});
    sum.waitForFinished(-1);
    const QString digest = QString::fromLatin1(sum.readAllStandardOutput().split(' ').value(0));
    if (benchref::runCurl({"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-H", "Content-MD5: " + digest, "-F",
                           QStringLiteral(R"(attributes={"name":"%1","parent":{"id":"0"}})").arg(name), "-F",
                           "file=@" + source, url})
        < 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        services::fake::FakeBox fake;
        fake.partSize = 32LL << 20;
        return benchref::serveOAuthFake(fake);
    }
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    const benchref::TransferSource file("box", size);
    const QString &source = file.path;
    benchref::FakeChild fake;
    if (!file.ok || !fake.start())
        return 1;
    const QString base = fake.base();
    auto config = benchref::signInFromKeychain(home, "org.murmelo.box", fake);
    config->set(services::config::BoxClientId, "bench");
    config->set(services::config::BoxClientSecret, "bench");
    config->set(services::config::BoxApiBase, base);
    config->set(services::config::BoxUploadBase, base + "/api");

    services::BoxClient client;
    std::optional<services::SessionResult> loaded;
    client.loadUsers([&](const services::SessionResult &r) { loaded = r; });
    benchref::runUntil([&] { return loaded.has_value(); });
    services::BoxFiles *files = client.files(QStringLiteral("bench"));
    if (!files) {
        std::fprintf(stderr, "not signed in\n");
        return 1;
    }

    // Box refuses a name in use: each round uploads under names of its own.
    const QString auth = fake.authorization();
    const QString formUrl = base + "/api/2.0/files/content";
    const int runs = 3;
    int round = 0;
    auto named = [&](const char *name) { return QStringLiteral("%1-%2.bin").arg(QLatin1String(name)).arg(round); };
    auto upload = [&](const QString &name, qint64 threshold) {
        services::BoxFiles::Options o = files->options();
        o.chunkedUploadThreshold = threshold;
        files->setOptions(o);
        return benchref::timedUpload([&](auto done) {
            files->uploadFile(source, QStringLiteral("0"), name,
                              [done](const services::BoxItem &, const services::BoxError &e) { done(e.ok() ? QString() : e.message); });
        });
    };
    const std::vector<double> up = benchref::medianTurns(runs, {
        [&] {
            ++round;
            return benchref::runCurl({"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-F",
                                      QStringLiteral(R"(attributes={"name":"%1","parent":{"id":"0"}})").arg(named("curl")), "-F",
                                      "file=@" + source, formUrl});
        },
        [&] { return curlWithDigest(source, auth, formUrl, named("curl-md5")); },
        [&] { return upload(named("ours"), size + 1); },
        [&] { return upload(named("session"), 50LL * 1024 * 1024); },
    });
    const double curlForm = up[0], curlFormDigest = up[1], ourForm = up[2], ourSession = up[3];

    // The id of the first "ours": the listing of the root.
    std::optional<QList<services::BoxItem>> items;
    files->folderItems(QStringLiteral("0"), [&](const QList<services::BoxItem> &i, const services::BoxError &) { items = i; });
    benchref::runUntil([&] { return items.has_value(); });
    QString id;
    for (const services::BoxItem &item : *items)
        if (item.name == QLatin1String("ours-1.bin"))
            id = item.id;

    const QString curlOut = file.dir.path() + "/curl-down.bin";
    bool same = true;
    const std::vector<double> down = benchref::medianTurns(runs, {
        [&] {
            const double s = benchref::runCurl({"-sfL", "-H", auth, "-o", curlOut, base + "/2.0/files/" + id + "/content"});
            QFile::remove(curlOut);
            return s;
        },
        [&] {
            return benchref::timedDownload(file.digest, &same, [&](auto done) {
                files->downloadFile(id, file.dir.path(), QStringLiteral("ours-down.bin"), {},
                                    [done](const QString &path, const services::BoxError &e) { done(path, e.ok()); });
            });
        },
    });
    const double curlDown = down[0], ourDown = down[1];
    fake.stop();

    const double mib = double(size) / (1 << 20);
    std::printf("Box transfer of %.0f MiB against the fake Box API (medians of %d)\n", mib, runs);
    std::printf("  form upload     curl -F %6.2f s  (with sha1sum + Content-MD5 %6.2f s)  ours %6.2f s  ratio %.2f (%.2f with the digest)\n",
                curlForm, curlFormDigest, ourForm, curlForm / ourForm, curlFormDigest / ourForm);
    std::printf("  upload session  (50 MB threshold) ours %6.2f s  ratio to curl -F %.2f\n", ourSession, curlForm / ourSession);
    std::printf("  download        curl -L %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown, mib / ourDown,
                curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    return same ? 0 : 1;
}
