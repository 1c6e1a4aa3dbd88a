// File coordination: the lock between coordinating writers and readers, and whole-file writes.

#include "support/UbiquityFixture.h"

#include "platform/foundation/TemporaryNames.h"
#include "platform/ubiquity/FileCoordinator.h"

#include <QThread>

#include <unistd.h>

#include <atomic>
#include <cerrno>

using namespace ubiquity;

namespace {

// Lists every entry, hidden ones included, sorted by name, so a leftover temporary file would show
// up in the comparisons.
QStringList namesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Holds the coordination lock of path on a thread of its own until released.
class Holder : public QThread {
public:
    Holder(QString path, bool writing)
        : m_path(std::move(path))
        , m_writing(writing)
    {
    }
    // Set from inside the accessor, so once it reads true the holder's lock is held; it is atomic
    // because the test thread polls it.
    std::atomic<bool> holding{false};
    // The accessor polls this every 5 ms; setting it lets the accessor return and the coordinator
    // drop the lock.
    std::atomic<bool> release{false};

protected:
    // The coordinator is made and used on this thread, and the accessor blocks, so the read or
    // write lock stays held until release is set.
    void run() override
    {
        FileCoordinator coordinator;
        auto hold = [this](const QString &) {
            holding = true;
            while (!release)
                QThread::msleep(5);
        };
        if (m_writing)
            coordinator.coordinateWriting(m_path, FileCoordinator::WritingOption::None, hold);
        else
            coordinator.coordinateReading(m_path, FileCoordinator::ReadingOption::None, hold);
    }

private:
    QString m_path;
    bool m_writing;
};

} // namespace

// Replace::No only creates: on an existing file it fails with EEXIST and keeps the contents.
// Replace::Yes overwrites, and afterwards only the target is in the folder. A folder at the target
// fails in both modes and remains a folder.
TEST_F(UbiquityTest, AtomicWritesCreateOrReplaceAndLeaveNothingBehind)
{
    const QString path = documents + "/take.m4a";
    foundation::FileError error;
    ASSERT_TRUE(writeFileAtomically(path, "first", Replace::No, &error)) << error.message.toStdString();
    EXPECT_EQ(read(path), "first");

    EXPECT_FALSE(writeFileAtomically(path, "second", Replace::No, &error));
    EXPECT_EQ(error.code, EEXIST);
    EXPECT_EQ(read(path), "first");

    ASSERT_TRUE(writeFileAtomically(path, QByteArray(2048, 'z'), Replace::Yes, &error));
    EXPECT_EQ(read(path), QByteArray(2048, 'z'));
    EXPECT_EQ(namesIn(documents), QStringList{"take.m4a"}) << "no temporary file stays";

    // A folder in the way fails either way and stays a folder.
    QDir().mkpath(documents + "/Folder");
    EXPECT_FALSE(writeFileAtomically(documents + "/Folder", "x", Replace::Yes, &error));
    EXPECT_FALSE(writeFileAtomically(documents + "/Folder", "x", Replace::No, &error));
    EXPECT_TRUE(QFileInfo(documents + "/Folder").isDir());
    EXPECT_EQ(namesIn(documents), (QStringList{"Folder", "take.m4a"}));
}

// readRegularFile refuses a symbolic link with ELOOP even when its target is a readable file, and
// refuses a folder with EISDIR. An ordinary file comes back as its bytes.
TEST_F(UbiquityTest, ReadsRefuseLinksAndFolders)
{
    const QString secret = home.root() + "/secret";
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("private");
    f.close();
    ASSERT_TRUE(QFile::link(secret, documents + "/link.m4a"));
    foundation::FileError error;
    EXPECT_FALSE(readRegularFile(documents + "/link.m4a", &error));
    EXPECT_EQ(error.code, ELOOP);
    EXPECT_FALSE(readRegularFile(documents, &error));
    EXPECT_EQ(error.code, EISDIR);
    EXPECT_EQ(readRegularFile(put("a.m4a", "bytes")).value_or(QByteArray()), "bytes");
}

// A 150 ms lock timeout makes a blocked attempt fail with ETIMEDOUT instead of hanging. a and b
// share their container's lock, so a writer on a shuts out a reader on b, while a reader on a
// admits another reader but shuts out a writer.
TEST_F(UbiquityTest, WritersExcludeOthersAndReadersShare)
{
    FileCoordinator::setLockTimeout(150);
    const QString a = documents + "/a.m4a";
    const QString b = documents + "/Sub/b.m4a"; // same container, same lock

    Holder writer(a, true);
    writer.start();
    ASSERT_TRUE(waitFor([&] { return writer.holding.load(); }));
    FileCoordinator coordinator;
    bool ran = false;
    foundation::FileError error;
    EXPECT_FALSE(coordinator.coordinateReading(
        b, FileCoordinator::ReadingOption::None, [&](const QString &) { ran = true; }, &error));
    EXPECT_FALSE(ran);
    EXPECT_EQ(error.code, ETIMEDOUT);
    writer.release = true;
    writer.wait();

    Holder reader(a, false);
    reader.start();
    ASSERT_TRUE(waitFor([&] { return reader.holding.load(); }));
    EXPECT_TRUE(
        coordinator.coordinateReading(b, FileCoordinator::ReadingOption::None, [&](const QString &) { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(coordinator.coordinateWriting(b, FileCoordinator::WritingOption::None, [](const QString &) {}));
    reader.release = true;
    reader.wait();

    // Items outside the container have locks of their own folder.
    Holder elsewhere(home.doc("x.m4a"), true);
    elsewhere.start();
    ASSERT_TRUE(waitFor([&] { return elsewhere.holding.load(); }));
    // Succeeds because the held lock belongs to the folder outside the container, not to a's
    // container.
    EXPECT_TRUE(coordinator.coordinateWriting(a, FileCoordinator::WritingOption::None, [](const QString &) {}));
    // A move between the two waits for both.
    EXPECT_FALSE(coordinator.coordinateWriting(a, FileCoordinator::WritingOption::ForMoving, home.doc("y.m4a"),
                                               FileCoordinator::WritingOption::ForReplacing,
                                               [](const QString &, const QString &) {}));
    elsewhere.release = true;
    elsewhere.wait();
    EXPECT_TRUE(coordinator.coordinateWriting(a, FileCoordinator::WritingOption::ForMoving, home.doc("y.m4a"),
                                              FileCoordinator::WritingOption::ForReplacing,
                                              [](const QString &, const QString &) {}));
    // The timeout is set on the class rather than on a coordinator, so it is put back for the
    // tests that follow.
    FileCoordinator::setLockTimeout(10000);
}

// copyFileReplacing copies from the descriptor to path. Anything already at path is first given a
// temporary name and handed to the keep callback, which must move it away. If keeping fails, both
// the document and the destination stay as they were.
TEST_F(UbiquityTest, ACopyReplacingADocumentHandsTheOldOneOnOrLeavesBothAsTheyWere)
{
    const QString source = home.root() + "/take.m4a";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("new bytes");
    }
    const QString kept = home.root() + "/kept";
    QDir().mkpath(kept);
    struct Case {
        const char *name;
        const char *there; // what is at the name first; nullptr: nothing
        bool keepWorks;
        bool copied;
    } cases[] = {
        {"free.m4a", nullptr, true, true},
        {"take.m4a", "old bytes", true, true},
        {"stays.m4a", "old bytes", false, false}, // keep refused: both as they were
        {"Folder", "", true, false},              // a folder is never replaced
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = documents + "/" + c.name;
        // The folder gets a subfolder so it is not empty; the end of the test checks that the
        // subfolder survived.
        if (c.there && QString(c.name) == "Folder")
            QDir().mkpath(path + "/inner");
        else if (c.there)
            put(c.name, c.there);
        QStringList handed;
        const int fd = openRegularFile(source);
        ASSERT_GE(fd, 0);
        foundation::FileError error;
        const bool copied = copyFileReplacing(
            fd, path,
            [&](const QString &replaced, foundation::FileError *) {
                handed << read(replaced);
                // Were the run killed here, the next start would find the document and put it back.
                EXPECT_TRUE(foundation::TemporaryNames::holdsUsersEntry(replaced));
                return c.keepWorks && QFile::rename(replaced, kept + "/" + c.name);
            },
            &error);
        ::close(fd);
        EXPECT_EQ(copied, c.copied);
        // A document exists only for a case with non-empty content, since Folder's empty string
        // marks a folder rather than a file. For stays.m4a, copied is false and document is true,
        // so the path still reads "old bytes", "old bytes" was handed on, and nothing is in kept.
        const bool document = c.there && *c.there;
        EXPECT_EQ(read(path), c.copied ? QByteArray("new bytes") : document ? QByteArray(c.there) : QByteArray());
        EXPECT_EQ(handed, document ? QStringList{c.there} : QStringList());
        EXPECT_EQ(read(kept + "/" + c.name), c.copied && document ? QByteArray(c.there) : QByteArray());
    }
    EXPECT_TRUE(QFileInfo(documents + "/Folder/inner").isDir());
    EXPECT_EQ(namesIn(documents), (QStringList{"Folder", "free.m4a", "stays.m4a", "take.m4a"}))
        << "nothing left beside";
    // With no journal left, every temporary name given during the copies was settled.
    EXPECT_FALSE(QFileInfo::exists(foundation::TemporaryNames::journalFile())) << "no temporary name left to settle";
}
