// Upload and download of one large file (1 GiB unless a size in MiB is given) through the
// SugarSync client against the fake SugarSync API, and the same transfers with curl against
// the same fake, in the same run. Prints both times and the ratio (curl's time / ours; the
// target is at least 0.8; medians of 3, ours and curl's taking turns), and this process's peak
// RSS (target: under 64 MB). The fake runs in a child process, so its buffers are not counted.
//
//   bench_sugarsync_transfer [MiB]
#include "bench_fake_service.h"
#include "bench_reference.h"

#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/ServiceConfiguration.h"
#include "platform/services/SugarSyncClient.h"
#include "platform/services/fake/FakeSugarSync.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <optional>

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
    return benchref::serveUntilStdinCloses(
        QByteArray::number(fake.baseUrl().port()) + ' ' + fake.fileRef(curlEntry).toString().toLatin1() + ' '
        + fake.issueAccessToken().toLatin1() + ' ' + fake.folderRef(fake.magicBriefcase()).toString().toLatin1());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--serve")
        return serve();
    const qint64 size = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) << 20;

    testsupport::TestEnvironment home;
    const benchref::TransferSource file("sugarsync", size);
    const QString &source = file.path;
    benchref::FakeChild fake;
    if (!file.ok || !fake.start())
        return 1;
    const QString base = fake.base();
    const QString curlRef = QString::fromLatin1(fake.field(1));
    const QString auth = QStringLiteral("Authorization: ") + QString::fromLatin1(fake.field(2));
    const QUrl briefcase(QString::fromLatin1(fake.field(3)));

    home.env().set<keychain::Keychain>(std::make_shared<keychain::MemoryKeychain>());
    auto config = std::make_shared<services::MapServiceConfiguration>();
    config->set(services::config::SugarSyncApiBase, base);
    home.env().set<services::ServiceConfiguration>(config);
    services::fake::FakeSugarSync defaults; // the fake's credentials, not started
    services::SugarSyncClient client(defaults.applicationId, defaults.accessKeyId, defaults.privateAccessKey,
                                     QStringLiteral("Jakarta Commons-HttpClient/3.1"));
    std::optional<services::SugarSyncError> signedIn;
    client.signIn(kUser, kPassword, [&](const services::SugarSyncError &e) { signedIn = e; });
    benchref::runUntil([&] { return signedIn.has_value(); });
    if (!signedIn->ok()) {
        std::fprintf(stderr, "sign-in failed: %s\n", qPrintable(signedIn->description));
        return 1;
    }

    const int runs = 3;
    QUrl uploaded;
    const std::vector<double> up = benchref::medianTurns(
        runs,
        {
            [&] {
                return benchref::runCurl({"-sf", "-o", "/dev/null", "-X", "PUT", "-T", source, "-H", auth, "-H",
                                          "Expect:", "-H", "Content-Type: application/octet-stream", curlRef + "/data"});
            },
            // Ours: the file entry, then its data, as the browser uploads.
            [&] {
                return benchref::secondsOf([&] {
                    std::optional<std::pair<QUrl, services::SugarSyncError>> created;
                    client.createFile(briefcase, "ours.bin", "bin",
                                      [&](const QUrl &ref, const services::SugarSyncError &e) {
                                          created = {ref, e};
                                      });
                    benchref::runUntil([&] { return created.has_value(); });
                    std::optional<services::SugarSyncError> done;
                    client.uploadData(created->first, source, [&](const services::SugarSyncError &e) { done = e; });
                    benchref::runUntil([&] { return done.has_value(); });
                    if (!done->ok())
                        std::fprintf(stderr, "upload failed: %s\n", qPrintable(done->description));
                    uploaded = created->first;
                    return done->ok();
                });
            },
        });
    const double curlUp = up[0], ourUp = up[1];

    const QString curlOut = file.dir.path() + "/curl-down.bin";
    const QUrl data(uploaded.toString() + "/data");
    bool same = true;
    const std::vector<double> down = benchref::medianTurns(
        runs, {
                  [&] {
                      const double s = benchref::runCurl({"-sf", "-H", auth, "-o", curlOut, data.toString()});
                      QFile::remove(curlOut);
                      return s;
                  },
                  [&] {
                      return benchref::timedDownload(file.digest, &same, [&](auto done) {
                          client.downloadData(
                              data, -1, file.dir.path(), "ours-down.bin", false,
                              [done](const QString &path, const services::SugarSyncError &e) { done(path, e.ok()); });
                      });
                  },
              });
    const double curlDown = down[0], ourDown = down[1];
    fake.stop();

    const double mib = double(size) / (1 << 20);
    std::printf("SugarSync transfer of %.0f MiB against the fake SugarSync (medians of %d)\n", mib, runs);
    std::printf("  upload    curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f\n", curlUp, ourUp, mib / ourUp,
                curlUp / ourUp);
    std::printf("  download  curl %6.2f s  ours %6.2f s  (%.0f MiB/s)  ratio %.2f  %s\n", curlDown, ourDown,
                mib / ourDown, curlDown / ourDown, same ? "bytes match" : "BYTES DIFFER");
    benchref::printPeakRss();
    return same ? 0 : 1;
}
