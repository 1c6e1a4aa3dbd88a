// Upload and download of one large file (1 GiB unless a size in MiB is given) through the
// Dropbox client against the fake Dropbox API, and the same transfers with curl against the
// same fake, in the same run. Prints both times (medians of 3, ours and curl's taking turns)
// and the ratio (curl's time / ours; the target is at least 0.8), and this process's peak RSS
// (target: under 64 MB). The fake runs in a child process, so its buffers are not counted.
//
//   bench_cloud_transfer [MiB]
#include "bench_fake_service.h"
#include "bench_reference.h"

#include "platform/services/DropboxClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeDropbox.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>

namespace {

// Child mode. Simple uploads up to maxSimpleUpload bytes are accepted, and larger ones need a
// session.
int serve(qint64 maxSimpleUpload)
{
    services::fake::FakeDropbox fake;
    fake.maxSimpleUpload = maxSimpleUpload;
    return benchref::serveOAuthFake(fake);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The server mode needs both "--serve" and a limit.
    if (argc > 2 && QByteArray(argv[1]) == "--serve")
        return serve(QByteArray(argv[2]).toLongLong());
    // The argument is in MiB: 1024 gives 1 GiB. A non-numeric argument gives 0.
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    const benchref::TransferSource file("cloud", size);
    const QString &source = file.path;
    benchref::FakeChild fake;
    // The limit passed is size + 1, so the fake takes the whole file as one simple upload.
    if (!file.ok || !fake.start({"--serve", QString::number(size + 1)}))
        return 1;
    const QString base = fake.base();
    auto config = benchref::signInFromKeychain(home, "org.murmelo.dropbox", fake);
    config->set(services::config::DropboxAppKey, "fake-dropbox-app-key");
    config->set(services::config::DropboxApiBase, base);
    // Both the API and content bases point at the fake.
    config->set(services::config::DropboxContentBase, base);

    services::DropboxClient client;
    std::optional<services::SessionResult> loaded;
    client.loadAccount([&](const services::SessionResult &r) { loaded = r; });
    // Waits for the account to load before any transfer. The result itself is not inspected.
    benchref::runUntil([&] { return loaded.has_value(); });

    const QString auth = fake.authorization();
    const int runs = 3;
    // The threshold is set on every call because the turns alternate. size + 1 keeps a single
    // request, while 150 MiB sends a 1 GiB file through an upload session.
    auto upload = [&](const QString &remote, qint64 threshold) {
        services::DropboxClient::Options o = client.options();
        o.uploadSessionThreshold = threshold;
        client.setOptions(o);
        return benchref::timedUpload([&](auto done) {
            client.upload(source, remote, {}, [done](const services::DropboxEntry &, const services::DropboxError &e) {
                done(e.ok() ? QString() : e.message);
            });
        });
    };
    const std::vector<double> up = benchref::medianTurns(
        runs, {
                  [&] {
                      // The empty "Expect:" header stops curl waiting for a 100-continue reply.
                      // "overwrite" lets each turn reuse the same path.
                      return benchref::runCurl({"-s", "-o", "/dev/null", "-X", "POST", "-T", source, "-H", auth, "-H",
                                                "Expect:", "-H", "Content-Type: application/octet-stream", "-H",
                                                R"(Dropbox-API-Arg: {"path":"/curl.bin","mode":"overwrite"})",
                                                base + "/2/files/upload"});
                  },
                  [&] { return upload("/ours.bin", size + 1); },
                  [&] { return upload("/session.bin", 150LL << 20); },
              });
    // The order matches the lambdas above: curl, ours in one request, ours in a session.
    const double curlUp = up[0], ourUp = up[1], ourSessionUp = up[2];

    const QString curlOut = file.dir.path() + "/curl-down.bin";
    bool same = true;
    const std::vector<double> down = benchref::medianTurns(
        runs, {
                  [&] {
                      // curl downloads the file that our upload wrote, and the copy is removed
                      // after each turn.
                      const double s = benchref::runCurl({"-s", "-X", "POST", "-H", auth, "-H",
                                                          R"(Dropbox-API-Arg: {"path":"/ours.bin"})", "-o", curlOut,
                                                          base + "/2/files/download"});
                      QFile::remove(curlOut);
                      return s;
                  },
                  [&] {
                      // timedDownload compares the result with file.digest and clears same if it
                      // differs.
                      return benchref::timedDownload(file.digest, &same, [&](auto done) {
                          client.download("/ours.bin", -1, file.dir.path(), "ours-down.bin", false,
                                          [done](const QString &path, const services::DropboxEntry &,
                                                 const services::DropboxError &e) { done(path, e.ok()); });
                      });
                  },
              });
    const double curlDown = down[0], ourDown = down[1];
    fake.stop();

    const double mib = double(size) / (1 << 20);
    std::printf("cloud transfer of %.0f MiB against the fake Dropbox (medians of %d)\n", mib, runs);
    // A ratio above 1 means ours is faster: curl at 8 s against ours at 10 s gives 0.80.
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp, mib / ourUp,
                curlUp / ourUp);
    std::printf("  upload in an upload session (150 MiB threshold): %6.2f s  ratio %.2f\n", ourSessionUp,
                curlUp / ourSessionUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown,
                mib / ourDown, curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    // Exits 1 when the downloaded bytes differ.
    return same ? 0 : 1;
}
