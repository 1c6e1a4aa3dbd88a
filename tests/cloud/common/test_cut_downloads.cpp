#include "FiveServices.h"

#include "platform/foundation/Localization.h"

#include "support/OwnMounts.h"
#include "support/Services.h"
#include "support/SmallDisk.h"

using namespace cloudtest;

namespace {

// The folder's names and bytes, hidden names included.
QMap<QString, QByteArray> contentsOf(const QString &folder)
{
    QMap<QString, QByteArray> all;
    for (const QString &name : namesIn(folder))
        all.insert(name, readAll(folder + "/" + name));
    return all;
}

// A body cut short without a length, over TLS closed without close_notify, is never taken
// for the file: the download fails, the folder is as it was (an older local file of that
// name whole, no temporary name left), and once the service answers whole the file arrives.
TEST(CutDownloadTest, ACutBodyIsNeverTakenForTheFileByAnyService)
{
    const QByteArray remote = randomBytes(100000, 11);
    for (const ServiceRow &row : everyService()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Service> service = row.make();
        service->put("take.m4a", remote);
        const QString folder = service->home().makeFolder("Takes");
        writeFile(folder + "/notes.txt", "mine");
        if (service->replaces())
            writeFile(folder + "/take.m4a", "the older take");
        const QMap<QString, QByteArray> before = contentsOf(folder);

        for (const Cut &cut : {Cut{true, 30000}, Cut{true, 0}, Cut{true, 99999}}) {
            SCOPED_TRACE(cut.after);
            service->cutDownloads(cut);
            EXPECT_FALSE(service->download("take.m4a", folder)) << "a cut body was taken for the file";
            EXPECT_EQ(contentsOf(folder), before);
        }

        service->cutDownloads(std::nullopt);
        QFile::remove(folder + "/take.m4a");
        EXPECT_TRUE(service->download("take.m4a", folder));
        EXPECT_EQ(readAll(folder + "/take.m4a"), remote);
        EXPECT_EQ(namesIn(folder), (QStringList{"notes.txt", "take.m4a"}));
    }
}

// When neither the listing nor the answer gives the file's size and the answer has no length,
// only the server's TLS close_notify says the body ended: a body cut short, or closed
// without close_notify even after its last byte, is refused with words that say why, and the
// folder stays as it was (a 19-byte older take whole, no temporary name left).
TEST(CutDownloadTest, ABodyOfUnknownEndIsTakenOnlyWhenTheServerMarksItsEnd)
{
    foundation::loadLocalizationTable();
    const QByteArray remote = randomBytes(100000, 15);
    const QString refused = foundation::localized("cloud_download_end_unknown").arg("take.m4a");
    for (const ServiceRow &row : everyService()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Service> service = row.make();
        service->put("take.m4a", remote);
        const QString folder = service->home().makeFolder("Takes");
        writeFile(folder + "/notes.txt", "mine");
        if (service->replaces())
            writeFile(folder + "/take.m4a", "the older take here");
        const QMap<QString, QByteArray> before = contentsOf(folder);

        for (const qint64 after : {qint64(3000), qint64(1), remote.size()}) {
            SCOPED_TRACE(after);
            service->cutDownloads(Cut{true, after, true});
            EXPECT_FALSE(service->download("take.m4a", folder)) << "a body of unknown end was taken for the file";
            EXPECT_EQ(service->said.toStdString(), refused.toStdString());
            EXPECT_EQ(contentsOf(folder), before);
        }

        service->cutDownloads(Cut{true, -1, true});
        QFile::remove(folder + "/take.m4a");
        EXPECT_TRUE(service->download("take.m4a", folder)) << "ended by close_notify: " << service->said.toStdString();
        EXPECT_EQ(readAll(folder + "/take.m4a"), remote);
        EXPECT_EQ(namesIn(folder), (QStringList{"notes.txt", "take.m4a"}));
    }
}

} // namespace

namespace {

// The Cancel of a download's progress alert stops it while its body arrives: no answer comes,
// the folder is as it was (its temporary file gone, an older file of the name whole), and a
// download started again afterwards arrives whole.
TEST(CutDownloadTest, CancellingADownloadStopsItAndKeepsNothingOfIt)
{
    const QByteArray remote = randomBytes(400000, 12);
    for (const ServiceRow &row : everyService()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Service> service = row.make();
        service->put("take.m4a", remote);
        const QString folder = service->home().makeFolder("Takes");
        writeFile(folder + "/notes.txt", "mine");
        if (service->replaces())
            writeFile(folder + "/take.m4a", "the older take");
        const QMap<QString, QByteArray> before = contentsOf(folder);

        service->slowDownloads(40000);
        bool answered = false;
        ASSERT_TRUE(service->startDownload("take.m4a", folder, [&](bool) { answered = true; }));
        ASSERT_TRUE(waitUntil([&] { return namesIn(folder).size() > before.size(); }))
            << "the body never began to arrive";
        service->cancelDownload();
        EXPECT_FALSE(waitUntil([&] { return answered; }, 1500)) << "a cancelled download answers nothing";
        EXPECT_EQ(contentsOf(folder), before);

        service->slowDownloads(0);
        QFile::remove(folder + "/take.m4a");
        EXPECT_TRUE(service->download("take.m4a", folder));
        EXPECT_EQ(readAll(folder + "/take.m4a"), remote);
        EXPECT_EQ(namesIn(folder), (QStringList{"notes.txt", "take.m4a"}));
    }
}

} // namespace

namespace {

// A download into a folder on a full disk fails and loses nothing: the older take and the
// folder's other files stay whole, and no temporary file is left.
TEST(CutDownloadTest, ADownloadOntoAFullDiskKeepsTheFolderAsItWas)
{
    const QByteArray remote = randomBytes(400000, 14);
    for (const ServiceRow &row : everyService()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Service> service = row.make();
        service->put("take.m4a", remote);
        const QString folder = service->home().makeFolder("Takes");
        testsupport::SmallDisk disk(folder, 64 << 10);
        MURMELO_NEEDS_SERVICE(disk.ok(), "a tmpfs mount (root): " << disk.error().toStdString());
        writeFile(folder + "/notes.txt", "mine");
        if (service->replaces())
            writeFile(folder + "/take.m4a", "the older take");
        const QMap<QString, QByteArray> before = contentsOf(folder);
        EXPECT_FALSE(service->download("take.m4a", folder));
        EXPECT_EQ(contentsOf(folder), before);
    }
}

} // namespace

namespace {

// A download onto a full disk fails and says so in words, whichever service it comes from:
// the cause travels up from the failed write. The older take and the folder's other files
// stay whole, and no temporary file is left.
TEST(CutDownloadTest, DISABLED_ADownloadOntoAFullDisk)
{
    foundation::loadLocalizationTable();
    const QByteArray remote = randomBytes(400000, 16);
    const QString full = foundation::localized("cloud_download_disk_full").arg("take.m4a");
    for (const ServiceRow &row : everyService()) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Service> service = row.make();
        service->put("take.m4a", remote);
        const QString folder = service->home().makeFolder("Takes");
        QString error;
        ASSERT_TRUE(testsupport::OwnMounts::mountTmpfs(folder, 64 << 10, &error)) << error.toStdString();
        writeFile(folder + "/notes.txt", "mine");
        if (service->replaces())
            writeFile(folder + "/take.m4a", "the older take");
        const QMap<QString, QByteArray> before = contentsOf(folder);
        EXPECT_FALSE(service->download("take.m4a", folder));
        EXPECT_EQ(service->said.toStdString(), full.toStdString());
        EXPECT_EQ(contentsOf(folder), before);
        testsupport::OwnMounts::unmount(folder);
    }
}

TEST(CutDownloadTest, ADownloadOntoAFullDiskSaysTheDiskIsFullByEveryService)
{
    MURMELO_RUN_WITH_OWN_MOUNTS("CutDownloadTest.DISABLED_ADownloadOntoAFullDisk", QProcessEnvironment());
}

} // namespace
