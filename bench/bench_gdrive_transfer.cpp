// Google Drive transfers through GoogleDriveClient against the fake Drive, and the same
// transfers with curl against the same fake, in the same run:
//  - 256 MiB (or the first argument, in MiB) up (resumable session) and down (alt=media):
//    both times and the ratio (curl's time / ours; the target is at least 0.8);
//  - 1 GiB (or the second argument) up and down, with this process's peak RSS afterwards
//    (target: under 64 MB).
// Times are medians of 3, ours and curl's taking turns. The fake runs in a child process, so
// its buffers are not counted.
//
//   bench_gdrive_transfer [ratio MiB] [memory MiB]
#include "bench_fake_service.h"
#include "bench_reference.h"

#include "platform/services/GoogleDriveClient.h"
#include "platform/services/GoogleSignIn.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeGoogleDrive.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// One timed round trip. up and down hold seconds, or -1 when that step failed or never ran; same
// is true only when the bytes that came back match the source; fileId is the id the upload
// answered, and the download fetches that id.
struct Round {
    double up = -1;
    double down = -1;
    bool same = false;
    QString fileId;
};

// Uploads source into "root" under name, then downloads the answered file id into folder as name +
// ".down". timedDownload deletes the landed copy, so disk use stays at the source plus at most one
// copy.
Round ours(services::GoogleDriveClient &client, const QString &source, const QString &folder, const QString &name)
{
    Round r;
    r.up = benchref::timedUpload([&](auto done) {
        client.upload(source, name, QStringLiteral("application/octet-stream"), QStringLiteral("root"),
                      [&r, done](const services::DriveFile &f, const services::DriveError &e) {
                          // fileId is stored before done reports the result, so it is already set
                          // when timedUpload returns and the download starts.
                          r.fileId = f.id;
                          done(e.ok() ? QString() : e.message);
                      });
    });
    // When the upload failed, the round returns with down at -1 and same false, and that turns the
    // program's exit code to 1.
    if (r.up < 0)
        return r;
    // timedDownload only ANDs its own check into same, so same must start true here.
    r.same = true;
    // fileDigest(source) is evaluated as an argument before timedDownload starts its clock, so
    // hashing the source is not counted in the download time.
    r.down = benchref::timedDownload(benchref::fileDigest(source), &r.same, [&](auto done) {
        client.download(r.fileId, -1, folder, name + ".down", false,
                        [done](const QString &path, const services::DriveError &e) { done(path, e.ok()); });
    });
    return r;
}

// curl: a session opened with a POST, the file in one PUT; then the media GET.
Round curl(const QString &base, const QByteArray &token, const QString &source, const QString &folder, qint64 size)
{
    // Upload time runs from before the session POST to after the PUT, so opening the session is
    // counted, as it is for ours.
    Round r;
    const QString auth = "Authorization: Bearer " + QString::fromLatin1(token);
    QByteArray head;
    QElapsedTimer t;
    t.start();
    benchref::runCurl({"-s", "-D", "-", "-o", "/dev/null", "-X", "POST", "-H", auth, "-H",
                       "Content-Type: application/json", "-H", "X-Upload-Content-Length: " + QString::number(size),
                       "--data", R"({"name":"curl.bin"})", base + "/upload/drive/v3/files?uploadType=resumable"},
                      &head);
    QString session;
    // "-D -" sends the response headers to head. The session URL is the Location header's value:
    // mid(9) skips the 9 characters of "location:".
    for (const QByteArray &line : head.split('\n'))
        if (line.toLower().startsWith("location:"))
            session = QString::fromLatin1(line.mid(9).trimmed());
    QByteArray answer;
    // An empty "Expect:" header stops curl from sending Expect: 100-continue and waiting for the
    // answer. For 256 MiB the range reads "bytes 0-268435455/268435456".
    const bool put = benchref::runCurl({"-s", "-X", "PUT", "-T", source, "-H", auth, "-H", "Expect:", "-H",
                                        QStringLiteral("Content-Range: bytes 0-%1/%2").arg(size - 1).arg(size), session},
                                       &answer)
                     >= 0;
    r.up = put ? t.nsecsElapsed() / 1e9 : -1;
    r.fileId = QJsonDocument::fromJson(answer).object().value("id").toString();
    const QString out = folder + "/curl-down.bin";
    // The download time is whatever runCurl returns for the GET.
    r.down = benchref::runCurl({"-s", "-H", auth, "-o", out, base + "/drive/v3/files/" + r.fileId + "?alt=media"});
    // Both files are hashed after the timing, and the copy is deleted at once.
    r.same = r.up > 0 && r.down > 0 && benchref::fileDigest(out) == benchref::fileDigest(source);
    QFile::remove(out);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // When the binary runs itself with "--serve", it is the fake Drive child. It prints its port
    // and tokens, then serves until its stdin closes.
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        services::fake::FakeGoogleDrive fake;
        return benchref::serveOAuthFake(fake);
    }
    // The arguments are in MiB and the shift by 20 turns them into bytes: 256 << 20 = 268435456.
    const qint64 ratioSize = qint64(argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;
    const qint64 memorySize = qint64(argc > 2 ? QByteArray(argv[2]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    QTemporaryDir work(QDir::tempPath() + "/bench-gdrive-XXXXXX");
    benchref::FakeChild fake;
    if (!fake.start())
        return 1;
    const QString base = fake.base();
    // The child's tokens go into a memory keychain. The token URL and the API base both point at
    // the fake, so every request stays local.
    auto config = benchref::signInFromKeychain(home, "org.murmelo.google", fake);
    config->set(services::config::GoogleClientId, "fake-google-client.apps.googleusercontent.com");
    config->set(services::config::GoogleTokenUrl, base + "/oauth2/token");
    config->set(services::config::GoogleApiBase, base);

    services::GoogleSignIn signIn;
    std::optional<services::SessionResult> loaded;
    // The saved authorization must finish loading before the client gets the session's token
    // source.
    signIn.loadAuthorization([&](const services::SessionResult &r) { loaded = r; });
    benchref::runUntil([&] { return loaded.has_value(); });
    services::GoogleDriveClient client;
    client.setAuthorizer(signIn.session().tokenSource());

    const QString source = work.path() + "/ratio.bin";
    benchref::makeRandomFile(source, ratioSize);
    const int runs = 3;
    std::vector<Round> references, mine;
    bool same = true;
    // In each turn curl runs first, then ours, so slow drift in the machine affects both about
    // equally.
    for (int i = 0; i < runs; ++i) {
        references.push_back(curl(base, fake.accessToken(), source, work.path(), ratioSize));
        mine.push_back(ours(client, source, work.path(), "ratio.bin"));
        same = same && references.back().same && mine.back().same;
    }
    QFile::remove(source);
    // A failed round adds its -1 to the median along with the other rounds.
    auto medianOf = [](const std::vector<Round> &rounds, double Round::*field) {
        std::vector<double> v;
        for (const Round &r : rounds)
            v.push_back(r.*field);
        return benchref::median(v);
    };
    const double curlUp = medianOf(references, &Round::up), curlDown = medianOf(references, &Round::down);
    const double ourUp = medianOf(mine, &Round::up), ourDown = medianOf(mine, &Round::down);

    const QString large = work.path() + "/large.bin";
    benchref::makeRandomFile(large, memorySize);
    // The large transfer runs once and only through our client, so the peak RSS printed later
    // covers our buffers, not curl's.
    const Round big = ours(client, large, work.path(), "large.bin");
    QFile::remove(large);
    // stop closes the child's stdin, which ends the fake before the results are printed.
    fake.stop();

    const double mib = double(ratioSize) / (1 << 20);
    std::printf("Google Drive transfer of %.0f MiB against the fake Drive (medians of %d)\n", mib, runs);
    // The ratio is curl's time divided by ours. Above 1 means ours was faster, and the target
    // accepts 0.8 or more.
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  (target >= 0.8)\n", curlUp, ourUp,
                mib / ourUp, curlUp / ourUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown,
                mib / ourDown, curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    std::printf("  %.0f MiB up %.2f s, down %.2f s, %s\n", double(memorySize) / (1 << 20), big.up, big.down,
                big.same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    // The exit code depends only on byte matches. Missing a time target still returns 0.
    return same && big.same ? 0 : 1;
}
