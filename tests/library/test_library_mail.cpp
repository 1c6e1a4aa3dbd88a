// E-mail from the edit panel and from a row: what is attached, the subject, the size limit and
// a folder's temporary archive.
#include "LibraryScreenFixture.h"
#include "library/LibraryFileOperations.h"
#include "platform/ui/mail/RecordingMailBackend.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "support/ParsedMail.h"
#include "support/WaitFor.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QMenu>
#include <QRandomGenerator>

#include <functional>

using namespace librarytest;
using testsupport::waitFor;

namespace {

// Fixture for the mail tests: it adds a recording mail backend to the library screen setup, so
// each composed message is written under the test root's outbox and can be read back and parsed
// instead of being handed to a real mail client.
class LibraryMailTest : public LibraryScreenTest {
protected:
    // The base setup runs first because it creates env. The backend is then registered in env, so
    // the screen's e-mail actions reach this recorder.
    void SetUp() override
    {
        LibraryScreenTest::SetUp();
        backend = std::make_shared<ui::RecordingMailBackend>(env->root() + "/outbox");
        env->env().set<ui::MailBackend>(backend);
    }

    // Pumps the event loop in 20 ms slices for up to 5 s until the backend holds a message, then
    // returns the raw bytes of the first one. An empty array means either that no message came in
    // time or that its file could not be opened. Only the first message is ever read, so this
    // suits tests that send a single mail.
    QByteArray waitForMessage()
    {
        QDeadlineTimer deadline(5000);
        while (backend->messages().isEmpty() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (backend->messages().isEmpty())
            return {};
        QFile file(backend->messages().first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Makes a document of the given size without writing any data, by extending an empty file.
    // Shifting by 20 counts in units of 1048576 bytes, so 10 becomes 10485760 bytes, which is the
    // unit the limit test reasons in.
    void makeSized(const QString &name, qint64 megabytes)
    {
        QFile file(env->doc(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(megabytes << 20));
    }

    // Waits up to 10 s through waitFor and returns the path of the first recorded message. It
    // returns an empty string when none arrived and leaves the parsing to the caller.
    QString waitForMessagePath()
    {
        waitFor([&] { return !backend->messages().isEmpty(); }, 10000);
        return backend->messages().isEmpty() ? QString() : backend->messages().first();
    }

    // The shown cell of the row, as a swipe action gets it.
    ui::SwipeTableCell *swipeCell(const QString &name)
    {
        // A name with no row gives an invalid path. The EXPECT reports it without ending the test,
        // and qobject_cast then yields null for anything that is not a SwipeTableCell.
        const ui::IndexPath ip = rowNamed(name);
        EXPECT_TRUE(ip.isValid()) << "no row " << name.toStdString();
        return qobject_cast<ui::SwipeTableCell *>(table()->cellForRowAtIndexPath(ip));
    }

    // Returns an empty array when the file cannot be opened, so a missing file compares equal to
    // an empty one.
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Also held by env after SetUp, so the test sets the compose result here and reads back what
    // the screen sent.
    std::shared_ptr<ui::RecordingMailBackend> backend;
};

} // namespace

// In edit mode both a folder and a file are picked. The file is attached as itself and the folder
// as Music.zip holding inner.m4a, both in one mail.
TEST_F(LibraryMailTest, EditPanelMailsTheSelectedRecordingAndAFolderAsATemporaryArchive)
{
    addRecording("take.m4a", "Take.m4a");
    addRecording("take.m4a", "Music/inner.m4a");
    backend->setResult(ui::MailComposeResult::Saved); // no "sent" alert over what is said
    openRoot();
    tapButton("btnedit");
    // A folder picked last leaves the e-mail button off, so the recording comes last.
    tapRow("Music");
    tapRow("Take.m4a");
    tapButton("btnEmail");
    // The raw message is checked for its Subject header, and the parsed form is then checked for
    // its attachments.
    const QByteArray mail = waitForMessage();
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_TRUE(mail.contains("Subject: My Recordings - From Murmelo")) << mail.left(600).toStdString();
    const QJsonObject parsed = testsupport::parseMessage(backend->messages().first());
    QStringList attached;
    // Each attachment is flattened to name, type and comma-joined entries. A plain file has no
    // entries, which leaves the trailing space seen in "Take.m4a application/m4a ".
    for (const QJsonValue &a : parsed["attachments"].toArray())
        attached << a.toObject()["name"].toString() + " " + a.toObject()["type"].toString() + " "
                        + a.toObject()["entries"].toVariant().toStringList().join(",");
    EXPECT_EQ(attached, (QStringList{"Take.m4a application/m4a ", "Music.zip application/zip inner.m4a"}));
    // Sending clears the edit selection and leaves edit mode.
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_FALSE(root->isEditing());
    // The archive may be removed after the backend has the mail rather than at once, so its
    // absence is waited for.
    EXPECT_TRUE(waitFor([&] { return !QFile::exists(env->doc("Music.zip")); }, 5000)) << "the archive goes again";
    EXPECT_EQ(alert(), nullptr) << "nothing left out";
}

// Select-all in a folder of folders, then E-mail: every folder goes as a temporary archive.
// What cannot go is named, and with nothing to attach the mail is refused.
TEST_F(LibraryMailTest, SelectAllOfFoldersMailsThemAsArchivesAndWhatCannotGoIsSaid)
{
    addRecording("take.m4a", "Band/Live/one.m4a");
    addRecording("take.wav", "Band/Demos/two.wav");
    env->makeFolder("Links");
    // A symbolic link to a recording. It is the entry that the second mail leaves out and names in
    // its alert.
    ASSERT_TRUE(QFile::link(env->doc("Band/Live/one.m4a"), env->doc("Links/one-link.m4a")));
    addRecording("take.wav", "Links/three.wav");
    backend->setResult(ui::MailComposeResult::Saved); // no "sent" alert over what is said
    openRoot();

    tapRow("Band");
    tapButton("btnedit");
    tapButton("btnSelectAll");
    tapButton("btnEmail");
    // Select-all inside Band picks its two subfolders, Live and Demos, and each is sent as its own
    // zip.
    ASSERT_TRUE(waitFor([&] { return !backend->messages().isEmpty(); }, 10000));
    settle();
    QJsonObject mail = testsupport::parseMessage(backend->messages().last());
    QStringList attached;
    for (const QJsonValue &a : mail["attachments"].toArray())
        attached << a.toObject()["name"].toString() + ":" + a.toObject()["entries"].toVariant().toStringList().join(",");
    // Sorted, because only which archives came along is checked, not the order they were attached
    // in.
    attached.sort();
    EXPECT_EQ(attached, (QStringList{"Demos.zip:two.wav", "Live.zip:one.m4a"}));
    EXPECT_EQ(alert(), nullptr);
    // Band holds only folders, so any file left directly in it, hidden ones included, would be a
    // leftover archive.
    EXPECT_TRUE(waitFor([&] { return QDir(env->doc("Band")).entryList(QDir::Files | QDir::Hidden).isEmpty(); }, 5000))
        << "no archive stays";

    // A link is left out and named; the rest goes.
    ASSERT_TRUE(ui::Testing::clickButton("backButton"));
    settle();
    tapRow("Links");
    tapButton("btnedit");
    tapButton("btnSelectAll");
    tapButton("btnEmail");
    // The second message comes from Links. The link is dropped and three.wav alone goes.
    ASSERT_TRUE(waitFor([&] { return backend->messages().size() == 2; }, 10000));
    settle();
    mail = testsupport::parseMessage(backend->messages().last());
    ASSERT_EQ(mail["attachments"].toArray().size(), 1);
    EXPECT_EQ(mail["attachments"].toArray().first().toObject()["name"].toString(), "three.wav");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Email"));
    // The alert names each left-out entry by its file name, filled into the translated message
    // through arg.
    EXPECT_EQ(alert()->message(), tr("mail_left_out_message").arg("one-link.m4a"));
    answer(tr("Ok"));

    // Nothing that can go: the mail is refused.
    tapButton("btnedit");
    // Only the link is picked, so nothing attachable remains.
    tapRow("one-link.m4a");
    tapButton("btnEmail");
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 10000));
    EXPECT_EQ(alert()->title(), tr("Email"));
    EXPECT_EQ(alert()->message(), tr("Select_file_to_mail"));
    // Still two messages: the refusal sends nothing to the backend.
    EXPECT_EQ(backend->messages().size(), 2);
}

// The row's context menu offers the e-mail the swipe buttons do not: a file goes itself, a
// folder as a temporary archive beside it, removed once the mail is handed on.
TEST_F(LibraryMailTest, ARowsContextMenuMailsItsFileOrItsFolder)
{
    addRecording("take.m4a", "Take.m4a");
    addRecording("take.wav", "Music/sub/take.wav");
    openRoot();
    struct Case {
        const char *row;
        const char *attached;
        QStringList entries;
    } cases[] = {{"Take.m4a", "Take.m4a", {}}, {"Music", "Music.zip", {"sub/take.wav"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        // The backend keeps earlier messages, so the count taken before each case is what lets the
        // wait see the new one.
        const qsizetype before = backend->messages().size();
        QMenu *menu = ui::testing::openContextMenu(table(), rowNamed(c.row));
        ASSERT_TRUE(ui::testing::clickMenuEntry(menu, tr("swipe_email")));
        ASSERT_TRUE(waitFor([&] { return backend->messages().size() > before; }, 10000));
        settle();
        const QJsonArray attachments = testsupport::parseMessage(backend->messages().last())["attachments"].toArray();
        ASSERT_EQ(attachments.size(), 1);
        EXPECT_EQ(attachments.first().toObject()["name"].toString(), c.attached);
        EXPECT_EQ(attachments.first().toObject()["entries"].toVariant().toStringList(), c.entries);
        // Checked on both passes, so the folder's temporary archive must already be gone by the
        // time its mail is recorded and settled.
        EXPECT_FALSE(QFile::exists(env->doc("Music.zip")));
    }
    // Archiving and then removing the zip leaves the folder's own content in place.
    EXPECT_TRUE(QFile::exists(env->doc("Music/sub/take.wav")));
}

TEST_F(LibraryMailTest, MoreThan25MegabytesInAllAreRefused)
{
    // Sizes sit around the limit: 10 + 10 + 6 = 26 MB is refused, while 10 + 10 + 5 = 25 MB goes,
    // so exactly 25 MB counts as within the limit.
    makeSized("a.wav", 10);
    makeSized("b.wav", 10);
    makeSized("c.wav", 6);
    makeSized("d.wav", 5);
    struct Case {
        QStringList names;
        bool refused;
    } cases[] = {{{"a.wav", "b.wav", "c.wav"}, true}, {{"a.wav", "b.wav", "d.wav"}, false}};
    for (const Case &c : cases) {
        // mailFiles is called without the screen. A refusal carries a message and no paths; an
        // accepted set gives one path per name, three here.
        const auto files = LibraryFileOperations::mailFiles(env->documents(), c.names);
        EXPECT_EQ(files.refusal.hasMessage(), c.refused) << c.names.join(",").toStdString();
        EXPECT_EQ(files.paths.size(), c.refused ? 0 : 3);
    }

    openRoot();
    tapButton("btnedit");
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        tapRow(name);
    tapButton("btnEmail");
    // Through the screen, the over-limit selection is refused at once with an AttachmentError
    // alert, and nothing reaches the backend.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("AttachmentError"));
    EXPECT_EQ(alert()->message(), tr("FileSize"));
    EXPECT_TRUE(backend->messages().isEmpty());
}

// A folder row's e-mail: the folder goes as a temporary archive beside it, which is removed
// again once the mail is handed on; an archive of the user's own is never touched.
TEST_F(LibraryMailTest, AFolderGoesAsATemporaryArchiveThatIsRemovedAfterwards)
{
    addRecording("take.m4a", "Music/take.m4a");
    addRecording("take.m4a", "Music/sub/take.m4a");
    env->makeFolder("Empty");
    // An existing Music.zip forces the temporary archive onto a free name, Music1.zip. The user's
    // file must come through untouched.
    env->makeFile("Music.zip", "the user's own archive");
    struct Case {
        const char *folder;
        ui::MailComposeResult result;
        const char *archive;
        QStringList entries;
    } cases[] = {
        {"Music", ui::MailComposeResult::Saved, "Music1.zip", {"sub/take.m4a", "take.m4a"}},
        {"Empty", ui::MailComposeResult::Sent, "Empty.zip", {}},
    };
    openRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        backend->setResult(c.result);
        const qsizetype before = backend->messages().size();
        // Calls the swipe action's handler directly with the row's cell, without dragging a swipe
        // open.
        root->rowActions().btnsideEmailClicked(swipeCell(c.folder));
        ASSERT_TRUE(waitFor([&] { return backend->messages().size() > before; }, 10000));
        settle();
        const QJsonObject mail = testsupport::parseMessage(backend->messages().last());
        EXPECT_EQ(mail["subject"].toString(), "My Recordings - From Murmelo");
        const QJsonArray attachments = mail["attachments"].toArray();
        ASSERT_EQ(attachments.size(), 1);
        const QJsonObject a = attachments.first().toObject();
        EXPECT_EQ(a["name"].toString(), c.archive);
        EXPECT_EQ(a["type"].toString(), "application/zip");
        QStringList entries;
        for (const QJsonValue &e : a["entries"].toArray())
            entries << e.toString();
        EXPECT_EQ(entries, c.entries);
        EXPECT_FALSE(QFile::exists(env->doc(c.archive)));
        // Once the archive is removed, the temp-zip flag is cleared and the archive never shows up
        // as a row.
        EXPECT_FALSE(root->fileJobs().isTempZipFile);
        EXPECT_FALSE(rowNamed(c.archive).isValid());
        if (c.result == ui::MailComposeResult::Sent) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), "Message");
            EXPECT_EQ(alert()->message(), "Your Mail has been sent successfully");
            answer("OK");
        } else {
            EXPECT_EQ(alert(), nullptr);
        }
    }
    // The user's own archive of the same name keeps its content byte for byte.
    EXPECT_EQ(readAll(env->doc("Music.zip")), "the user's own archive");
    EXPECT_TRUE(QFile::exists(env->doc("Music/sub/take.m4a")));
}

TEST_F(LibraryMailTest, AFolderArchiveThatCannotGoIsRemovedAtOnce)
{
    // Random bytes do not shrink in the archive: 26 MB is over the limit.
    QByteArray big(26 << 20, Qt::Uninitialized);
    // A fixed seed gives the same bytes each run. The count is size / 4 because fillRange writes
    // 32-bit words.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    env->makeFile("Big/noise.wav", big);
    env->makeFolder("Small");
    env->makeFile("Small/a.wav", "a");
    openRoot();

    root->rowActions().btnsideEmailClicked(swipeCell("Big"));
    // Allows up to 30 s, since the 26 MB archive is built before it can be measured and refused.
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }, 30000));
    EXPECT_EQ(alert()->title(), tr("AttachmentError"));
    answer(tr("Ok"));
    // The refused archive is deleted, not left beside the folder.
    EXPECT_FALSE(QFile::exists(env->doc("Big.zip")));

    // With mail unavailable, the Small archive is made and then removed, with no alert and no
    // message.
    backend->setCanSendMail(false);
    root->rowActions().btnsideEmailClicked(swipeCell("Small"));
    // The wait is on the flag rather than on an alert, because this path reports nothing to the
    // user.
    ASSERT_TRUE(waitFor([&] { return !root->fileJobs().isTempZipFile; }, 10000));
    EXPECT_FALSE(QFile::exists(env->doc("Small.zip")));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_TRUE(backend->messages().isEmpty());
    // No file at all, hidden ones included, remains at the library's top level.
    EXPECT_EQ(QDir(env->documents()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

TEST_F(LibraryMailTest, AFileRowsMailAttachesTheFile)
{
    addRecording("take.m4a", "Take.m4a");
    openRoot();
    root->rowActions().btnsideEmailClicked(swipeCell("Take.m4a"));
    const QJsonObject mail = testsupport::parseMessage(waitForMessagePath());
    const QJsonArray attachments = mail["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1);
    EXPECT_EQ(attachments.first().toObject()["name"].toString(), "Take.m4a");
    EXPECT_EQ(attachments.first().toObject()["type"].toString(), "application/m4a");
    // Attachment data is Base64 in the parsed JSON. Decoded, it must match the file on disk byte
    // for byte.
    EXPECT_EQ(QByteArray::fromBase64(attachments.first().toObject()["data"].toString().toLatin1()),
              readAll(env->doc("Take.m4a")));
}
