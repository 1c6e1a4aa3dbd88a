/*
 * Tests the "Icloud Drive" row: importing a picked file into Documents or handing it to the iCloud
 * saver, and exporting one or several recordings to a chosen place. With native dialogs turned
 * off, the chooser is a visible QFileDialog named "documentPicker", found among the top-level
 * widgets and confirmed by typing a path into its name field and clicking its accept button. The
 * iCloud saver is replaced by a lambda that records the bytes and name it gets in handedOff. Tests
 * build files in the temporary home and in the outside folder, drive the row, wait for files to
 * appear and check contents, alerts, and that no local file was written over. TearDown rejects any
 * chooser still open, unhooks the saver and turns iCloud sync off.
 */
#include "DriveListFixture.h"

#include "cloud/CloudDownloads.h"
#include "cloud/DocumentPickerTransfer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/picker/DocumentPicker.h"
#include "shared/SettingsKeys.h"
#include "support/WaitFor.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>
#include <QDeadlineTimer>

#include <sys/stat.h>

using namespace cloudtest;
using testsupport::waitFor;

namespace {

// A missing file reads as "<missing>", so it cannot be mistaken for an empty file, which reads as
// an empty array.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &bytes)
{
    // Parent folders are made first; WriteOnly truncates any file already there.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The "Icloud Drive" row with the desktop's chooser stood in for by Qt's widget dialog, which
// the tests fill in and confirm by real typing and clicks. "Outside" is a folder of another
// provider, beside the temporary home's Documents.
class ICloudDriveTest : public DriveListTest {
protected:
    void SetUp() override
    {
        DriveListTest::SetUp();
        // Must come before any row tap so the picker opens Qt's widget dialog, which the tests can
        // find and drive.
        ui::DocumentPicker::setNativeDialogsAllowed(false);
        ASSERT_TRUE(outside.isValid());
        // Reads the handed file at once and records its bytes with the given name; an unreadable
        // file is recorded as empty bytes.
        CloudDownloads::setICloudSaver([this](const QString &path, const QString &n) {
            QFile handed(path);
            handedOff.append({handed.open(QIODevice::ReadOnly) ? handed.readAll() : QByteArray(), n});
        });
    }
    void TearDown() override
    {
        if (QFileDialog *d = dialog())
            d->reject();
        CloudDownloads::setICloudSaver({});
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, false);
        DriveListTest::TearDown();
    }

    QString out(const QString &name) const { return outside.filePath(name); }

    QFileDialog *dialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            // Only a visible dialog with this object name counts, so hidden or unrelated file
            // dialogs are ignored; with none the result is nullptr.
            if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible() && d->objectName() == "documentPicker")
                return d;
        }
        return nullptr;
    }
    // Types the path into the open chooser and clicks its accept button.
    void choose(const QString &path)
    {
        QFileDialog *d = dialog();
        ASSERT_NE(d, nullptr) << "no chooser open";
        // fileNameEdit and buttonBox are object names of widgets inside QFileDialog itself.
        auto *edit = d->findChild<QLineEdit *>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, path);
        // The screenshot name follows the chooser's mode: save for one export, directory for
        // several, otherwise import.
        shot(d, d->acceptMode() == QFileDialog::AcceptSave ? "picker-export-one"
                : d->fileMode() == QFileDialog::Directory  ? "picker-export-folder"
                                                           : "picker-import");
        auto *box = d->findChild<QDialogButtonBox *>("buttonBox");
        ASSERT_NE(box, nullptr);
        QAbstractButton *accept = nullptr;
        // The accept button's label differs between modes, so it is found by its role instead; if
        // several match, the last one wins.
        for (QAbstractButton *b : box->buttons()) {
            if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = b;
        }
        ASSERT_NE(accept, nullptr);
        // A disabled accept button means the dialog does not take the typed path, so the path is
        // printed.
        ASSERT_TRUE(accept->isEnabled()) << path.toStdString();
        QTest::mouseClick(accept, Qt::LeftButton);
        settle();
        EXPECT_EQ(dialog(), nullptr) << "the chooser stays open on " << path.toStdString();
    }
    void cancelChooser()
    {
        QFileDialog *d = dialog();
        ASSERT_NE(d, nullptr);
        auto *box = d->findChild<QDialogButtonBox *>("buttonBox");
        // Assumes the chooser has its standard button box with a Cancel button.
        QTest::mouseClick(box->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        settle();
    }
    QStringList documentNames() const
    {
        // Sorted by name and including hidden entries, so a temporary file left behind would show
        // up.
        return QDir(home.documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    void importThroughRow(const QString &picked, const QString &folder = QString())
    {
        // An empty folder means Documents; with no selection the row opens the chooser in
        // ExistingFile mode, which makes it an import.
        open(folder.isEmpty() ? home.documents() : folder);
        tapRow(DriveListVC::RowICloudDrive);
        ASSERT_NE(dialog(), nullptr);
        EXPECT_EQ(dialog()->fileMode(), QFileDialog::ExistingFile);
        choose(picked);
    }

    QTemporaryDir outside;
    QList<QPair<QByteArray, QString>> handedOff;
};

TEST_F(ICloudDriveTest, ImportCopiesThePickIntoTheDocumentsRootNeverOverAnotherFile)
{
    struct Case {
        const char *picked;
        const char *openedIn; // the list's folder, relative to Documents
        QStringList existing; // already in Documents
        const char *lands;    // the copy's name in Documents
    };
    // A clash gets " 1", then " 2", added before the extension, and a list opened in a subfolder
    // still copies into the Documents root.
    const QList<Case> cases = {
        {"Board meeting 3.m4a", "", {}, "Board meeting 3.m4a"},
        {"take.wav", "Talks/2026", {}, "take.wav"},
        {"take.wav", "", {"take.wav"}, "take 1.wav"},
        {"take.wav", "", {"take.wav", "take 1.wav"}, "take 2.wav"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.picked);
        // Documents is emptied for each case so that copies from an earlier case cause no clashes.
        QDir(home.documents()).removeRecursively();
        QDir().mkpath(home.documents());
        QMap<QString, QByteArray> before;
        for (const QString &name : c.existing) {
            before[name] = "local recording " + name.toUtf8();
            home.makeFile(name, before[name]);
        }
        const QString picked = out(c.picked);
        write(picked, "picked bytes");
        // An empty openedIn starts with the terminating zero, so the list opens on Documents;
        // otherwise the folder is made and opened.
        importThroughRow(picked, c.openedIn[0] ? home.makeFolder(c.openedIn) : QString());
        const QString landed = home.doc(c.lands);
        ASSERT_TRUE(waitFor([&] { return QFile::exists(landed); })) << documentNames().join(", ").toStdString();
        EXPECT_EQ(contents(landed), "picked bytes");
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_EQ(contents(home.doc(it.key())), it.value()) << "a local file was written over";
        EXPECT_EQ(alert(), nullptr);
        // Sync is off here, so nothing may reach the iCloud saver, and the picked source must stay
        // unchanged because import copies it.
        EXPECT_TRUE(handedOff.isEmpty());
        EXPECT_EQ(contents(picked), "picked bytes");
        window.reset();
    }
}

TEST_F(ICloudDriveTest, ImportToTheICloudContainerLeavesDocumentsAlone)
{
    // With sync on and the list opened from the iCloud folder, the pick goes only to the saver,
    // under its own name.
    foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, true);
    openedFromICloudFolder = true;
    home.makeFile("take.m4a", "my own take");
    write(out("take.m4a"), "the provider's take");
    const QStringList before = documentNames();

    importThroughRow(out("take.m4a"));
    ASSERT_TRUE(waitFor([&] { return !handedOff.isEmpty(); }));
    ASSERT_EQ(handedOff.size(), 1);
    EXPECT_EQ(handedOff[0].first, "the provider's take");
    EXPECT_EQ(handedOff[0].second, "take.m4a");
    // The local file of the same name and the list of Documents stay as they were.
    EXPECT_EQ(contents(home.doc("take.m4a")), "my own take");
    EXPECT_EQ(documentNames(), before) << "nothing is left behind in Documents";
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(ICloudDriveTest, PicksThatAreNoOrdinaryReadableFileWriteNothingAndSaySo)
{
    home.makeFile("pipe", "local pipe note");
    home.makeFile("gone.m4a", "local gone");
    // The outside "pipe" is a FIFO and "gone.m4a" a link to a file that does not exist; same-named
    // local files show whether anything was written over.
    ASSERT_EQ(::mkfifo(QFile::encodeName(out("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(out("nowhere.m4a"), out("gone.m4a")));
    for (bool toICloud : {false, true}) {
        SCOPED_TRACE(toICloud ? "to the container" : "to Documents");
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, toICloud);
        openedFromICloudFolder = toICloud;
        for (const char *name : {"pipe", "gone.m4a"}) {
            SCOPED_TRACE(name);
            const QStringList before = documentNames();
            open(home.documents());
            // Qt's chooser lists neither; a native chooser may hand them over, so the row's
            // answer is driven directly.
            ui::DocumentPicker picker(list->view());
            // Hands the path to the row's picker callback directly, as a native chooser would.
            list->documentPicker(&picker, {out(name)});
            // The wait also fails if reading the FIFO blocks the event loop.
            ASSERT_TRUE(waitFor([&] { return alert() != nullptr; })) << "a FIFO must neither block nor pass";
            EXPECT_EQ(alert()->title(), tr("Import_Failed").arg(name));
            EXPECT_FALSE(alert()->message().isEmpty());
            takeAlert();
            EXPECT_EQ(documentNames(), before);
            // Expects the local content for each name: "local pipe note" or "local gone".
            EXPECT_EQ(contents(home.doc(name)), QByteArray("local ") + (QString(name) == "pipe" ? "pipe note" : "gone"));
            EXPECT_TRUE(handedOff.isEmpty());
            window.reset();
        }
    }
}

TEST_F(ICloudDriveTest, AnEmptyPickIsImportedAsTheEmptyFileItIs)
{
    home.makeFile("empty.m4a", "local");
    write(out("empty.m4a"), QByteArray());
    importThroughRow(out("empty.m4a"));
    // "empty.m4a" already exists, so the empty pick lands as "empty 1.m4a" with size 0 and the
    // local file stays.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(home.doc("empty 1.m4a")); }));
    EXPECT_EQ(QFileInfo(home.doc("empty 1.m4a")).size(), 0);
    EXPECT_EQ(contents(home.doc("empty.m4a")), "local");
}

TEST_F(ICloudDriveTest, CancelledChooserOrNoNetworkChangesNothing)
{
    const QStringList before = documentNames();
    open(home.documents());
    tapRow(DriveListVC::RowICloudDrive);
    cancelChooser();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(alert(), nullptr);

    // With the network marked unreachable the row opens no chooser and shows only the network
    // alert.
    reach->status = foundation::Reachability::Status::NotReachable;
    tapRow(DriveListVC::RowICloudDrive);
    EXPECT_EQ(dialog(), nullptr) << "no chooser without the network";
    EXPECT_EQ(takeAlert(), tr("network_alert_title"));
    EXPECT_EQ(documentNames(), before);
}

TEST_F(ICloudDriveTest, ExportOfOneRecordingSavesItWhereTheUserSays)
{
    home.makeFile("take.m4a", "documents take");
    home.makeFile("Talks/take.m4a", "talk take");
    // The selection is relative to the list's folder, so the Talks copy is the one exported, under
    // the name typed in.
    open(home.doc("Talks"), {"take.m4a"});
    tapRow(DriveListVC::RowICloudDrive);
    ASSERT_NE(dialog(), nullptr);
    EXPECT_EQ(dialog()->acceptMode(), QFileDialog::AcceptSave);
    choose(out("Talk of Monday.m4a"));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(out("Talk of Monday.m4a")); }));
    EXPECT_EQ(contents(out("Talk of Monday.m4a")), "talk take") << "the recording of the sub-folder";
    EXPECT_EQ(contents(home.doc("Talks/take.m4a")), "talk take");
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(ICloudDriveTest, AnExportNameClashAsksBeforeReplacing)
{
    home.makeFile("take.m4a", "new take");
    write(out("take.m4a"), "their take");
    // One selected item makes the chooser a save dialog, and an existing target raises the replace
    // question.
    open(home.documents(), {"take.m4a"});

    // Cancel keeps theirs.
    tapRow(DriveListVC::RowICloudDrive);
    choose(out("take.m4a"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Export_Replace_One").arg("take.m4a"));
    // The actions are offered in this order, Replace then Cancel.
    EXPECT_EQ(actionTitles(alert()), QStringList({tr("Export_Replace"), tr("Cancel")}));
    ASSERT_TRUE(alert()->tapAction(tr("Cancel")));
    settle();
    EXPECT_EQ(contents(out("take.m4a")), "their take");

    // Replace puts ours in place, leaving no temporary file.
    tapRow(DriveListVC::RowICloudDrive);
    choose(out("take.m4a"));
    ASSERT_TRUE(alert()->tapAction(tr("Export_Replace")));
    const auto names = [&] {
        return QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };
    // The new file shows before the old one, swapped out beside it, is gone: wait for both.
    ASSERT_TRUE(waitFor([&] { return contents(out("take.m4a")) == "new take" && names().size() == 1; }));
    EXPECT_EQ(names(), QStringList({"take.m4a"}));
}

TEST_F(ICloudDriveTest, ExportOfSeveralRecordingsGoesIntoAChosenFolder)
{
    home.makeFile("Talks/a.m4a", "a");
    home.makeFile("Talks/b.wav", "b");
    home.makeFile("Talks/c.mp3", "c");
    write(out("b.wav"), "their b");
    open(home.doc("Talks"), {"a.m4a", "b.wav", "c.mp3"});
    tapRow(DriveListVC::RowICloudDrive);
    ASSERT_NE(dialog(), nullptr);
    // Several selected items make the chooser a folder picker.
    EXPECT_EQ(dialog()->fileMode(), QFileDialog::Directory);
    choose(outside.path());
    ASSERT_NE(alert(), nullptr) << "b.wav is there already";
    shot(window.get(), "picker-export-clash");
    EXPECT_EQ(alert()->title(), tr("Export_Replace_One").arg("b.wav"));
    // Skip leaves their b.wav as it was while a.m4a and c.mp3 are still copied.
    ASSERT_TRUE(alert()->tapAction(tr("Export_Skip")));
    ASSERT_TRUE(waitFor([&] { return QFile::exists(out("a.m4a")) && QFile::exists(out("c.mp3")); }));
    EXPECT_EQ(contents(out("a.m4a")), "a");
    EXPECT_EQ(contents(out("c.mp3")), "c");
    EXPECT_EQ(contents(out("b.wav")), "their b");
}

TEST_F(ICloudDriveTest, ExportFailuresAreReported)
{
    home.makeFile("a.m4a", "a");
    home.makeFolder("Folder");
    QDir(outside.path()).mkdir("Folder");
    // One item exports, one is a folder that clashes with an outside folder, and one does not
    // exist.
    open(home.documents(), {"a.m4a", "Folder", "missing.m4a"});
    tapRow(DriveListVC::RowICloudDrive);
    choose(outside.path());
    // The folder of the same name is asked about and never replaced by anything.
    ASSERT_NE(alert(), nullptr);
    // Even after Replace the folder is not overwritten; it and the missing file are listed in one
    // failure alert.
    ASSERT_TRUE(alert()->tapAction(tr("Export_Replace")));
    ASSERT_TRUE(waitFor([&] { return alert() != nullptr; }));
    EXPECT_EQ(alert()->title(), tr("Export_Failed"));
    const QString message = alert()->message();
    EXPECT_TRUE(message.contains("Folder")) << message.toStdString();
    EXPECT_TRUE(message.contains("missing.m4a")) << message.toStdString();
    // Looks for a.m4a followed by a newline, which would mean it is listed as a failed line.
    EXPECT_FALSE(message.contains("a.m4a\n")) << message.toStdString();
    takeAlert();
    EXPECT_EQ(contents(out("a.m4a")), "a");
    EXPECT_TRUE(QFileInfo(out("Folder")).isDir());
}

// Calls importInto without the row, against a fresh test home, for a hidden name and for a folder.
TEST(DocumentPickerTransferTest, ImportRefusesNamesThatCannotBeKept)
{
    testsupport::TestEnvironment home;
    QTemporaryDir outside;
    for (const char *name : {".hidden", "dir"}) {
        SCOPED_TRACE(name);
        const QString path = outside.filePath(name);
        if (QString(name) == "dir")
            QDir().mkdir(path);
        else
            write(path, "x");
        // Each must fail with a message and leave Documents empty.
        const auto result = DocumentPickerTransfer::importInto(home.documents(), path);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.message.isEmpty());
        EXPECT_TRUE(QDir(home.documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
}

} // namespace
