#include "FiveServices.h"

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
