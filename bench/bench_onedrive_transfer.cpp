// Upload and download of one large file (256 MiB unless a size in MiB is given) through the
// OneDrive client against the fake Microsoft Graph, and the same transfers with curl against
// the same fake, in the same run: a simple PUT and an upload session of 10 MiB fragments
// against curl's one PUT, and the download through /content's redirect against curl -L.
// Prints the times and the ratios (curl's time / ours; the target is at least 0.8) and this
// process's peak RSS (target with 1024 MiB: under 64 MB). The fake runs in a child process, so
// its buffers are not counted. Times are medians of 3, ours and curl's taking turns.
//
//   bench_onedrive_transfer [MiB]
#include "bench_fake_service.h"
#include "bench_reference.h"

#include "platform/services/OneDriveClient.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/fake/FakeOneDrive.h"

#include <QTemporaryDir>

#include <cstdio>
#include <optional>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve") {
        services::fake::FakeOneDrive fake;
        return benchref::serveOAuthFake(fake);
    }
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 256) << 20;

    testsupport::TestEnvironment home;
    const benchref::TransferSource file("onedrive", size);
    const QString &source = file.path;
    benchref::FakeChild fake;
    if (!file.ok || !fake.start())
        return 1;
    const QString base = fake.base();
    auto config = benchref::signInFromKeychain(home, "org.murmelo.onedrive", fake);
    config->set(services::config::OneDriveClientId, "00000000-fake-onedrive-client");
    config->set(services::config::OneDriveApiBase, base);

    services::OneDriveClient client;
    std::optional<services::OneDriveError> loaded;
    client.loadCurrentClient([&](const services::OneDriveError &e) { loaded = e; });
    benchref::runUntil([&] { return loaded.has_value(); });

    const QString auth = fake.authorization();
    const int runs = 3;
    QString uploadedId;
    auto upload = [&](const QString &name, qint64 simpleLimit) {
        services::OneDriveClient::Options o = client.options();
        o.simpleUploadLimit = simpleLimit;
        client.setOptions(o);
        return benchref::timedUpload([&](auto done) {
            client.upload(source, "root", name,
                          [&, done](const services::OneDriveItem &item, const services::OneDriveError &e) {
                              uploadedId = item.id;
                              done(e.ok() ? QString() : e.message);
                          });
        });
    };
    const std::vector<double> up = benchref::medianTurns(
        runs, {
                  [&] {
                      return benchref::runCurl({"-s", "-o", "/dev/null", "-T", source, "-H", auth, "-H",
                                                "Expect:", "-H", "Content-Type: application/octet-stream",
                                                base + "/v1.0/me/drive/root:/curl.bin:/content"});
                  },
                  [&] { return upload("ours.bin", size + 1); },
                  [&] { return upload("session.bin", 4LL << 20); },
              });
    const double curlUp = up[0], ourUp = up[1], ourSessionUp = up[2];

    const QString curlOut = file.dir.path() + "/curl-down.bin";
    const QString contentUrl = base + "/v1.0/me/drive/items/" + QString::fromLatin1(QUrl::toPercentEncoding(uploadedId))
                               + "/content";
    bool same = true;
    const std::vector<double> down = benchref::medianTurns(
        runs, {
                  [&] {
                      const double s = benchref::runCurl({"-s", "-L", "-H", auth, "-o", curlOut, contentUrl});
                      QFile::remove(curlOut);
                      return s;
                  },
                  [&] {
                      return benchref::timedDownload(file.digest, &same, [&](auto done) {
                          client.download(
                              uploadedId, -1, file.dir.path(), "ours-down.bin", false,
                              [done](const QString &path, const services::OneDriveError &e) { done(path, e.ok()); });
                      });
                  },
              });
    const double curlDown = down[0], ourDown = down[1];
    fake.stop();

    const double mib = double(size) / (1 << 20);
    std::printf("OneDrive transfer of %.0f MiB against the fake Graph (medians of %d)\n", mib, runs);
    std::printf("  upload    curl %6.2f s  ours (one PUT) %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp,
                mib / ourUp, curlUp / ourUp);
    std::printf("  upload in an upload session (10 MiB fragments): %6.2f s  ratio %.2f\n", ourSessionUp,
                curlUp / ourSessionUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown,
                mib / ourDown, curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    return same && curlUp > 0 && curlDown > 0 ? 0 : 1;
}
