// Upload and download of one large file (1 GiB unless a size in MiB is given) through the Box
// client against the fake Box API, and the same transfers with curl against the same fake, in
// the same run: the form upload against `curl -F` (with the Content-MD5 that the client
// sends, computed by `openssl sha1` inside curl's time, and without it), the upload session at
// Box's 50 MB threshold against curl driving the same session, and the download (302 hop)
// against `curl -L`. Prints the times, the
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

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

constexpr qint64 kPartSize = 32LL << 20; // the fake's part size

// The raw SHA-1 of a file, by openssl.
QByteArray opensslSha1(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("sha1"), QStringLiteral("-binary"), path});
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

// curl -F with the SHA-1 in Content-MD5, the digest taken by openssl (libcrypto, as ours) in the same time.
double curlWithDigest(const QString &source, const QString &auth, const QString &url, const QString &name)
{
    QElapsedTimer t;
    t.start();
    const QString digest = QString::fromLatin1(opensslSha1(source).toHex());
    if (benchref::runCurl({"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-H", "Content-MD5: " + digest, "-F",
                           QStringLiteral(R"(attributes={"name":"%1","parent":{"id":"0"}})").arg(name), "-F",
                           "file=@" + source, url})
        < 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// curl driving the same upload session as ours: open it, each part with its digest, commit with
// the whole file's digest (taken by openssl in the background from the start). The parts are cut
// into files of their own beforehand, outside the time, which favours curl.
double curlSession(const QStringList &partFiles, qint64 partSize, qint64 size, const QString &source,
                   const QString &auth, const QString &uploadBase, const QString &name)
{
    QElapsedTimer t;
    t.start();
    QProcess whole;
    whole.start(QStringLiteral("openssl"), {QStringLiteral("sha1"), QStringLiteral("-binary"), source});
    QByteArray out;
    const QString sessions = uploadBase + "/2.0/files/upload_sessions";
    const QByteArray open = QJsonDocument(
                                QJsonObject{{"folder_id", "0"}, {"file_size", double(size)}, {"file_name", name}})
                                .toJson(QJsonDocument::Compact);
    if (benchref::runCurl(
            {"-sf", "-H", auth, "-H", "Content-Type: application/json", "-d", QString::fromUtf8(open), sessions}, &out)
        < 0)
        return -1;
    const QString id = QJsonDocument::fromJson(out).object().value("id").toString();
    if (id.isEmpty() || qint64(QJsonDocument::fromJson(out).object().value("part_size").toDouble()) != partSize)
        return -1;
    QJsonArray parts;
    for (int i = 0; i < partFiles.size(); ++i) {
        const qint64 first = i * partSize;
        const qint64 last = std::min(size, first + partSize) - 1;
        const QByteArray digest = opensslSha1(partFiles[i]).toBase64();
        if (benchref::runCurl({"-sf", "-H", auth, "-H", "Expect:", "-H", "Content-Type: application/octet-stream", "-H",
                               "Digest: sha=" + QString::fromLatin1(digest), "-H",
                               QStringLiteral("Content-Range: bytes %1-%2/%3").arg(first).arg(last).arg(size), "-T",
                               partFiles[i], sessions + "/" + id},
                              &out)
            < 0)
            return -1;
        parts.append(QJsonDocument::fromJson(out).object().value("part"));
    }
    whole.waitForFinished(-1);
    const QByteArray commit =
        QJsonDocument(QJsonObject{{"parts", parts}, {"attributes", QJsonObject()}}).toJson(QJsonDocument::Compact);
    if (benchref::runCurl({"-sf", "-o", "/dev/null", "-H", auth, "-H", "Content-Type: application/json", "-H",
                           "Digest: sha=" + QString::fromLatin1(whole.readAllStandardOutput().toBase64()), "-d",
                           QString::fromUtf8(commit), sessions + "/" + id + "/commit"})
        < 0)
        return -1;
    return t.nsecsElapsed() / 1e9;
}

// The file cut into parts of partSize bytes beside it.
QStringList cutIntoParts(const QString &source, qint64 partSize)
{
    QStringList files;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return files;
    for (int i = 0; !in.atEnd(); ++i) {
        QFile part(source + QStringLiteral(".part%1").arg(i));
        if (!part.open(QIODevice::WriteOnly))
            return {};
        for (qint64 left = partSize; left > 0 && !in.atEnd();) { // in blocks: this process's RSS is measured
            const QByteArray block = in.read(std::min<qint64>(left, 1 << 20));
            if (block.isEmpty() || part.write(block) != block.size())
                return {};
            left -= block.size();
        }
        files << part.fileName();
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        services::fake::FakeBox fake;
        fake.partSize = kPartSize;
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
    const QStringList partFiles = cutIntoParts(source, kPartSize);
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
                              [done](const services::BoxItem &, const services::BoxError &e) {
                                  done(e.ok() ? QString() : e.message);
                              });
        });
    };
    const std::vector<double> up = benchref::medianTurns(
        runs,
        {
            [&] {
                ++round;
                return benchref::runCurl(
                    {"-sf", "-o", "/dev/null", "-H", auth, "-H", "Expect:", "-F",
                     QStringLiteral(R"(attributes={"name":"%1","parent":{"id":"0"}})").arg(named("curl")), "-F",
                     "file=@" + source, formUrl});
            },
            [&] { return curlWithDigest(source, auth, formUrl, named("curl-md5")); },
            [&] { return upload(named("ours"), size + 1); },
            [&] { return curlSession(partFiles, kPartSize, size, source, auth, base + "/api", named("curl-session")); },
            [&] { return upload(named("session"), 50LL * 1024 * 1024); },
        });
    const double curlForm = up[0], curlFormDigest = up[1], ourForm = up[2], curlSess = up[3], ourSession = up[4];

    // The id of the first "ours": the listing of the root.
    std::optional<QList<services::BoxItem>> items;
    files->folderItems(QStringLiteral("0"),
                       [&](const QList<services::BoxItem> &i, const services::BoxError &) { items = i; });
    benchref::runUntil([&] { return items.has_value(); });
    QString id;
    for (const services::BoxItem &item : *items)
        if (item.name == QLatin1String("ours-1.bin"))
            id = item.id;

    const QString curlOut = file.dir.path() + "/curl-down.bin";
    bool same = true;
    const std::vector<double> down = benchref::medianTurns(
        runs, {
                  [&] {
                      const double s = benchref::runCurl(
                          {"-sfL", "-H", auth, "-o", curlOut, base + "/2.0/files/" + id + "/content"});
                      QFile::remove(curlOut);
                      return s;
                  },
                  [&] {
                      return benchref::timedDownload(file.digest, &same, [&](auto done) {
                          files->downloadFile(
                              id, -1, file.dir.path(), QStringLiteral("ours-down.bin"), {},
                              [done](const QString &path, const services::BoxError &e) { done(path, e.ok()); });
                      });
                  },
              });
    const double curlDown = down[0], ourDown = down[1];
    fake.stop();

    const double mib = double(size) / (1 << 20);
    std::printf("Box transfer of %.0f MiB against the fake Box API (medians of %d)\n", mib, runs);
    std::printf("  form upload     curl -F %6.2f s  (with openssl sha1 + Content-MD5 %6.2f s)  ours %6.2f s  ratio "
                "%.2f (%.2f with the digest)\n",
                curlForm, curlFormDigest, ourForm, curlForm / ourForm, curlFormDigest / ourForm);
    std::printf("  upload session  curl, one per part %6.2f s  single curl -F %6.2f s  ours %6.2f s  ratio %.2f "
                "(%.2f to the single curl -F; 50 MB threshold)\n",
                curlSess, curlForm, ourSession, curlSess / ourSession, curlForm / ourSession);
    std::printf("  download        curl -L %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown,
                mib / ourDown, curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    return same ? 0 : 1;
}
