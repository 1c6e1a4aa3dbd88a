// The library screen: layouts, fixed rows, row texts, titles and the trash screen.
#include "LibraryScreenFixture.h"

#include "audio/RecordingController.h"
#include "library/LibraryDurations.h"
#include "platform/media/probe/DurationProbe.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/media/session/AudioSession.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/AppState.h"
#include "support/TestScreens.h"

#include <QDateTime>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTimeZone>

#include <sys/stat.h>

using namespace librarytest;

namespace {

// Opens with ReadWrite, which creates the file if it is missing, then stamps only its modification
// time. A failing ASSERT marks the test failed but returns from this helper only, so the caller
// goes on.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

} // namespace

// Runs the root twice, with sync off and then on. Sync on adds one more fixed section before
// Deleted, and in both cases edit mode hides every fixed row, leaving only folders and files.
TEST_F(LibraryScreenTest, RootLayoutFollowsICloudSyncAndEditModeHidesFixedRows)
{
    env->makeFolder("Meetings");
    addRecording("take.wav", "Intro.wav");

    struct Case {
        bool iCloudSync;
        QList<QStringList> sections;
    } cases[] = {
        {false, {{"Deleted"}, {"Meetings"}, {"Intro.wav"}}},
        {true, {{"ICloud"}, {"Deleted"}, {"Meetings"}, {"Intro.wav"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.iCloudSync);
        // Written before openRoot, so the freshly built root reads it when it lays out its
        // sections.
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, c.iCloudSync);
        openRoot();
        ASSERT_EQ(table()->numberOfSections(), c.sections.size());
        for (int s = 0; s < c.sections.size(); ++s)
            EXPECT_EQ(rowNames(s), c.sections[s]);

        tapButton("btnedit");
        EXPECT_TRUE(root->isEditing());
        EXPECT_EQ(allRowNames(), QStringList({"Meetings", "Intro.wav"}));
        tapButton("btnClose");
        EXPECT_FALSE(root->isEditing());
        // Closing edit mode brings the first fixed section back.
        EXPECT_EQ(rowNames(0), c.sections[0]);

        // The window is deleted so that the next case's openRoot builds a new root, and the
        // pointer is cleared so it does not dangle.
        delete window;
        window = nullptr;
    }
}

// A folder opened from a row lists only its own content in two sections, folders then files.
// Folder rows are 65 high and file rows 55.
TEST_F(LibraryScreenTest, FolderOpenedFromARowHasNoFixedRowsAndRowHeightsFollowTheKind)
{
    env->makeFolder("Meetings/Week 1");
    addRecording("take.m4a", "Meetings/Standup.m4a");
    openRoot();
    tapRow("Meetings");

    AudioDirectory *sub = top();
    ASSERT_NE(sub, root);
    EXPECT_EQ(sub->title(), "Meetings");
    ASSERT_EQ(table()->numberOfSections(), 2);
    EXPECT_EQ(rowNames(0), QStringList({"Week 1"}));
    EXPECT_EQ(rowNames(1), QStringList({"Standup.m4a"}));
    EXPECT_EQ(table()->rectForRowAtIndexPath({0, 0}).height(), 65);
    EXPECT_EQ(table()->rectForRowAtIndexPath({1, 0}).height(), 55);
    // The root's first row, a fixed one, has the folder height of 65.
    EXPECT_EQ(table(root)->rectForRowAtIndexPath({0, 0}).height(), 65);
}

TEST_F(LibraryScreenTest, RowsShowSizesDurationsDatesAndFolderCounts)
{
    const QString wav = addRecording("take.wav", "Take.wav");
    addRecording("take.m4a", "Take.m4a");
    addRecording("take.mp3", "Take.mp3");
    // 1048576 bytes is exactly 1 MiB and shows as 1.0 MB. 943718 bytes is below one MiB and shows
    // in KB: 943718 / 1024 ≈ 921.6, shown as 922 KB.
    env->makeFile("exactly-one.dat", QByteArray(1048576, 'x'));
    env->makeFile("nine-tenths.dat", QByteArray(943718, 'x'));
    env->makeFile("Two items/a.txt");
    // The hidden file is counted too, so the folder shows 2.
    env->makeFile("Two items/.hidden");
    // A fixed date and time so that the full detail text of the row can be compared exactly.
    setModified(wav, QDateTime(QDate(2027, 2, 3), QTime(21, 5), QTimeZone::utc()));
    openRoot();

    const ui::IndexPath folder = rowNamed("Two items");
    ASSERT_TRUE(folder.isValid());
    ASSERT_NE(rowLabel(folder, "fileCountLabel"), nullptr);
    EXPECT_EQ(rowLabel(folder, "fileCountLabel")->text(), "2");

    struct Row {
        const char *name;
        const char *size;
        const char *duration;
    } rows[] = {
        {"exactly-one.dat", "1.0 MB", "00:00"}, {"nine-tenths.dat", "922 KB", "00:00"}, {"Take.wav", "47 KB", "00:03"},
        {"Take.m4a", nullptr, "00:02"},         {"Take.mp3", nullptr, "00:01"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const ui::IndexPath ip = rowNamed(r.name);
        ASSERT_TRUE(ip.isValid());
        EXPECT_EQ(rowLabel(ip, "durationLabel")->text(), r.duration);
        const QStringList detail = rowLabel(ip, "detailLabel")->text().split(" | ");
        ASSERT_EQ(detail.size(), 3) << rowLabel(ip, "detailLabel")->text().toStdString();
        if (r.size) {
            EXPECT_EQ(detail.last(), r.size);
        }
    }
    // Date, 12-hour time and size, in that order.
    EXPECT_EQ(rowLabel(rowNamed("Take.wav"), "detailLabel")->text(), "03 Feb,2027 | 09:05 PM | 47 KB");
    EXPECT_EQ(rowLabel(rowNamed("Take.wav"), "nameLabel")->font().family(), "Open Sans");
}

TEST_F(LibraryScreenTest, RowsShowAtOnceAndLengthsFillInOffTheMainThread)
{
    openRoot();
    // The cache is cleared after openRoot and before the file is added, so the new file's length
    // is unknown when it is listed.
    media::DurationProbe::clearCache();
    addRecording("take.wav", "Take.wav");
    root->getAlltheFilesAndFolderFromDirectory();
    // Listed before its length is known: the row is there, its length not yet.
    const ui::IndexPath ip = rowNamed("Take.wav");
    ASSERT_TRUE(ip.isValid());
    EXPECT_EQ(rowLabel(ip, "durationLabel")->text(), "");
    // One probe stays pending until the event loop runs.
    EXPECT_EQ(root->pendingDurations(), 1);

    settle();
    EXPECT_EQ(root->pendingDurations(), 0);
    EXPECT_EQ(rowLabel(ip, "durationLabel")->text(), "00:03");
    // Known from now on: the next listing shows it at once.
    root->getAlltheFilesAndFolderFromDirectory();
    // The first probe's result is cached, so the new listing has nothing pending.
    EXPECT_EQ(root->pendingDurations(), 0);
    EXPECT_EQ(rowLabel(rowNamed("Take.wav"), "durationLabel")->text(), "00:03");
}

// A folder of many recordings whose lengths tell them apart: wav 3 s, m4a 2 s, mp3 1 s.
QStringList addManyRecordings(int count, const std::function<void(const QString &fixture, const QString &name)> &add)
{
    // The kinds cycle so that index i gets kinds[i % 3], and names are zero-padded to three
    // digits: i = 7 gives "Take 007.m4a". String order therefore matches index order.
    static const char *const kinds[] = {"wav", "m4a", "mp3"};
    QStringList names;
    for (int i = 0; i < count; ++i) {
        const QString kind = QString::fromLatin1(kinds[i % 3]);
        names << QString("Take %1.%2").arg(i, 3, 10, QChar('0')).arg(kind);
        add("take." + kind, names.last());
    }
    return names;
}

QString lengthOf(const QString &name)
{
    // The expected length text for each extension, matching the fixtures: wav 3 s, m4a 2 s and
    // anything else 1 s.
    return name.endsWith(".wav") ? "00:03" : name.endsWith(".m4a") ? "00:02" : "00:01";
}

TEST_F(LibraryScreenTest, LengthsAreProbedAfterTheFirstFrameTheRowsInViewFirst)
{
    const QStringList names = addManyRecordings(90, [this](const QString &f, const QString &n) { addRecording(f, n); });
    openRoot();
    ui::TableView *t = table();
    // The user drags the list up, far from its start.
    for (int i = 0; i < 12; ++i)
        ui::testing::dragContent(t, -t->viewport()->height() / 2);
    settle();
    // The list must be away from its start, or probing the rows in view first could not be told
    // from probing in list order.
    ASSERT_GT(t->contentOffset(), 0);

    media::DurationProbe::clearCache();
    QStringList asked;
    QObject listening;
    // Records each path the durations object is asked to probe, in order. The connection ends with
    // the local listening object.
    QObject::connect(&root->durations(), &LibraryDurations::asked, &listening,
                     [&](const QString &path) { asked << path; });
    root->refreshTableData(); // as after a recording was saved
    // Every file is pending, and nothing is asked for until the event loop draws the rows.
    EXPECT_EQ(root->pendingDurations(), names.size());
    EXPECT_TRUE(asked.isEmpty()) << "nothing is probed before the rows are drawn";

    QStringList inView;
    for (const ui::IndexPath &ip : t->indexPathsForVisibleRows())
        if (ip.section == root->fileSection())
            inView << env->doc(root->arrDictFiles.at(ip.row).name());
    ASSERT_FALSE(inView.isEmpty());
    ASSERT_FALSE(inView.contains(env->doc(names.first()))) << "the list is scrolled away from its start";

    settle();
    EXPECT_EQ(root->pendingDurations(), 0);
    ASSERT_EQ(asked.size(), names.size()) << "each file once";
    // Only the first asks are compared with the visible rows in order, as many as the smaller of
    // the rows in view and kInFlight.
    const qsizetype first = std::min<qsizetype>(inView.size(), LibraryDurations::kInFlight);
    EXPECT_EQ(asked.mid(0, first), inView.mid(0, first));
    for (const LibraryEntry &entry : std::as_const(root->arrDictFiles))
        EXPECT_EQ(entry.durationText(), lengthOf(entry.name())) << entry.name().toStdString();
}

TEST_F(LibraryScreenTest, LengthsArrivingAfterTheRowsWereReorderedFillTheirOwnRows)
{
    addManyRecordings(45, [this](const QString &f, const QString &n) { addRecording(f, n); });
    openRoot();
    media::DurationProbe::clearCache();
    // Once the first length is in (the probe asks for one more file), a tap on the name button
    // reverses the rows; the other lengths come after.
    int asks = 0;
    int pendingAtTap = -1;
    QObject listening;
    QObject::connect(&root->durations(), &LibraryDurations::asked, &listening, [&] {
        // Counts every ask and acts only on number kInFlight + 1, so the tap is scheduled exactly
        // once.
        if (++asks != LibraryDurations::kInFlight + 1)
            return;
        // Posted with a zero timer, so the click happens after the signal handler returns rather
        // than inside it.
        QTimer::singleShot(0, &listening, [&] {
            auto *button = root->outlet<QAbstractButton>("btnNameSort");
            QWidget *view = root->view();
            ui::testing::click(view, button->mapTo(view, button->rect().center()));
            pendingAtTap = root->pendingDurations();
        });
    });
    root->refreshTableData();
    ASSERT_EQ(root->pendingDurations(), 45);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pendingAtTap >= 0; }, 10000));
    // More than zero lengths must still be pending at the tap, or the reorder would not race the
    // probes at all.
    ASSERT_GT(pendingAtTap, 0);
    settle();

    const QStringList shown = rowNames(root->fileSection());
    ASSERT_EQ(shown.size(), 45);
    // Zero-padded names sort by index, so a first name greater than the last one means the order
    // is descending.
    EXPECT_GT(shown.first(), shown.last()) << "reversed";
    for (const LibraryEntry &entry : std::as_const(root->arrDictFiles))
        EXPECT_EQ(entry.durationText(), lengthOf(entry.name())) << entry.name().toStdString();
    // The rows in view show them.
    const QList<ui::IndexPath> inView = table()->indexPathsForVisibleRows();
    ASSERT_FALSE(inView.isEmpty());
    for (const ui::IndexPath &ip : inView) {
        if (ip.section != root->fileSection())
            continue;
        const QString name = root->arrDictFiles.at(ip.row).name();
        SCOPED_TRACE(name.toStdString());
        // Each visible file row must show its own length, which can only hold if late results were
        // matched to entries and not to old row positions.
        ASSERT_TRUE(rowLabel(ip, "durationLabel"));
        EXPECT_EQ(rowLabel(ip, "durationLabel")->text(), lengthOf(name));
    }
}

TEST_F(LibraryScreenTest, TapsOnTheSortButtonsReorderTheRowsAndStoreTheOrder)
{
    env->makeFile("b.txt", QByteArray(10, 'x'));
    env->makeFile("C.txt", QByteArray(3000, 'x'));
    env->makeFile("a.txt", QByteArray(2000, 'x'));
    openRoot();
    // The files sit in section 2, after the fixed and folder sections.
    EXPECT_EQ(rowNames(2), QStringList({"C.txt", "a.txt", "b.txt"}));

    tapButton("btnNameSort");
    // The name button stores order 1 and lists b, a, C.
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort), 1);
    EXPECT_EQ(rowNames(2), QStringList({"b.txt", "a.txt", "C.txt"}));

    tapButton("btnSizeSort");
    // The first tap on size stores 6 and orders by size ascending: b with 10 bytes, a with 2000, C
    // with 3000.
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort), 6);
    EXPECT_EQ(rowNames(2), QStringList({"b.txt", "a.txt", "C.txt"}));
    tapButton("btnSizeSort");
    // The second tap on size stores 5 and reverses the order, largest first.
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort), 5);
    EXPECT_EQ(rowNames(2), QStringList({"C.txt", "a.txt", "b.txt"}));
}

TEST_F(LibraryScreenTest, OnlyTheRealRootGetsTheRootTitleAndSettingsButton)
{
    // The folder is named Documents, yet opened from a row it is not the root.
    env->makeFolder("Documents/Notes");
    openRoot();
    // Only the real root gets the localized root title and the settings button on the left.
    EXPECT_EQ(root->title(), tr("zwview_title"));
    ASSERT_NE(root->navigationItem()->leftBarButtonItem(), nullptr);
    EXPECT_EQ(root->navigationItem()->leftBarButtonItem()->customView()->objectName(), "settingButton");

    tapRow("Documents");
    AudioDirectory *inner = top();
    ASSERT_NE(inner, root);
    EXPECT_EQ(inner->title(), "Documents");
    EXPECT_FALSE(inner->isRootFolder());
    QWidget *left = inner->navigationItem()->leftBarButtonItem()->customView();
    EXPECT_EQ(left->objectName(), "backButton");
    EXPECT_EQ(allRowNames(), QStringList({"Notes"}));

    // The left button of an inner screen goes back, leaving the root on top.
    qobject_cast<QAbstractButton *>(left)->click();
    settle();
    EXPECT_EQ(top(), root);
}

TEST_F(LibraryScreenTest, TrashScreenHasNoRecordPanelAndAFolderNamedLikeItIsNotTheTrash)
{
    // Deleted Items begins with the trash's name but is an ordinary folder.
    env->makeFolder("Deleted/Old folder");
    env->makeFolder("Deleted Items");
    openRoot();
    EXPECT_FALSE(root->outlet<QWidget>("recordingView")->isHidden());

    tapRow("Deleted");
    AudioDirectory *trash = top();
    // The trash hides the record panel and offers b_Empty on the right.
    EXPECT_TRUE(trash->isDeletedFolder());
    EXPECT_TRUE(trash->outlet<QWidget>("recordingView")->isHidden());
    EXPECT_EQ(trash->navigationItem()->rightBarButtonItem()->title(), tr("b_Empty"));

    tapRow("Old folder");
    AudioDirectory *inside = top();
    // A folder inside the trash is not the trash itself, but it still counts as inside it and
    // hides the record panel.
    EXPECT_FALSE(inside->isDeletedFolder());
    EXPECT_TRUE(inside->isInsideTrash());
    EXPECT_TRUE(inside->outlet<QWidget>("recordingView")->isHidden());

    inside->backButtonpressed();
    settle();
    trash->backButtonpressed();
    settle();
    // The look-alike folder is neither the trash nor inside it, so the record panel shows.
    tapRow("Deleted Items");
    EXPECT_FALSE(top()->isDeletedFolder());
    EXPECT_FALSE(top()->isInsideTrash());
    EXPECT_FALSE(top()->outlet<QWidget>("recordingView")->isHidden());
}

TEST_F(LibraryScreenTest, EmptyingTheTrashRemovesEverythingInsideButKeepsTheTrash)
{
    env->makeFile("Deleted/Folder/inner.txt");
    env->makeFile("Deleted/one.wav");
    env->makeFile("Deleted/two.m4a");
    openRoot();
    tapRow("Deleted");
    ASSERT_EQ(allRowNames().size(), 3);

    top()->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("All_Delete"));
    // Cancel leaves all three entries on disk.
    answer(tr("cancelbtn"));
    EXPECT_EQ(QDir(env->doc("Deleted")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);

    top()->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    answer(tr("alert_btnYes"));
    EXPECT_TRUE(QDir(env->doc("Deleted")).exists());
    // Yes removes every entry, hidden ones included, while the Deleted folder itself stays.
    EXPECT_TRUE(QDir(env->doc("Deleted")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    EXPECT_TRUE(allRowNames().isEmpty());
}

TEST_F(LibraryScreenTest, EmptyTrashAnsweredAfterTheTrashScreenWentRemovesNothing)
{
    env->makeFile("Deleted/one.wav", "keep");
    openRoot();
    tapRow("Deleted");
    QPointer<AudioDirectory> trash = top();
    ASSERT_TRUE(trash->isDeletedFolder());
    trash->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    ASSERT_NE(alert(), nullptr);
    ASSERT_EQ(alert()->title(), tr("All_Delete"));

    // The trash screen is popped while its question is still open.
    nav->popViewController(false);
    settle();
    // Deferred deletes are run so the popped screen is really destroyed before the answer comes
    // in.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(trash.isNull());

    // An answer arriving after its screen is gone deletes nothing and leaves the root on top.
    answer(tr("alert_btnYes"));
    EXPECT_TRUE(QFileInfo::exists(env->doc("Deleted/one.wav")));
    EXPECT_EQ(top(), root);
}

TEST_F(LibraryScreenTest, AppearingAgainForgetsAChosenCopy)
{
    env->makeFolder("Meetings");
    openRoot();
    root->paste().arrCopyPathWithName = QStringList({env->doc("Meetings")});
    root->viewWillAppear(false);
    // viewWillAppear clears a pending copy choice, and the edit selection as well.
    EXPECT_TRUE(root->paste().arrCopyPathWithName.isEmpty());
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
}

TEST_F(LibraryScreenTest, ImportCopiesIntoImportedDocsOnceAndEmptiesOnlyTheInbox)
{
    openRoot();
    const QString first = env->makeFile("Inbox/Voice memo 1.m4a", "first");
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(first));
    settle();
    // The first import creates Imported Docs, which is listed in the folder section.
    EXPECT_EQ(rowNamed("Imported Docs").section, root->folderSection());
    // The same file again stays one copy.
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(env->makeFile("Inbox/Voice memo 1.m4a", "first")));
    settle();
    EXPECT_EQ(QDir(env->doc("Imported Docs")).entryList(QDir::Files), QStringList({"Voice memo 1.m4a"}));
    // A different file of the same name is not lost: it gets a free name.
    const QString second = env->makeFile("Inbox/Voice memo 1.m4a", "second");
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(second));
    settle();

    QFile copy(env->doc("Imported Docs/Voice memo 1.m4a"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "first");
    // The free name adds " 1" before the extension: "Voice memo 1.m4a" becomes "Voice memo 1
    // 1.m4a".
    QFile other(env->doc("Imported Docs/Voice memo 1 1.m4a"));
    ASSERT_TRUE(other.open(QIODevice::ReadOnly));
    EXPECT_EQ(other.readAll(), "second");
    // Once emptied, the Inbox folder itself is removed.
    EXPECT_FALSE(QFile::exists(env->doc("Inbox")));

    // A file from anywhere else is copied, and its folder is left alone.
    const QString outside = env->root() + "/elsewhere/note.txt";
    QDir().mkpath(env->root() + "/elsewhere");
    QFile(outside).open(QIODevice::WriteOnly);
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(outside));
    settle();
    // The source outside the library stays where it was, and a copy lands in Imported Docs.
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(QFile::exists(env->doc("Imported Docs/note.txt")));
}

TEST_F(LibraryScreenTest, ImportRunsOffTheMainThreadAndRenamesTheDeliveredFileIntoPlace)
{
    openRoot();
    const QString delivered = env->makeFile("Inbox/Long take.wav", QByteArray(1 << 20, 'x'));
    struct stat before { };
    ASSERT_EQ(::stat(QFile::encodeName(delivered).constData(), &before), 0);

    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(delivered));
    // Read right after the call: the counter is raised before the call returns, and settle then
    // lets the job finish and lower it.
    EXPECT_EQ(AppState::current().importsUnderWay, 1) << "the call returns before the file is in";
    settle();
    EXPECT_EQ(AppState::current().importsUnderWay, 0);
    EXPECT_EQ(rowNamed("Imported Docs").section, root->folderSection());

    // One copy on disk: the delivered file itself, renamed.
    struct stat after { };
    ASSERT_EQ(::stat(QFile::encodeName(env->doc("Imported Docs/Long take.wav")).constData(), &after), 0);
    // The same inode before and after shows the delivered file was renamed into place, not copied.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_FALSE(QFile::exists(env->doc("Inbox")));
}

TEST_F(LibraryScreenTest, ImportUnderAFreeNameKeepsPercentSignsOfTheName)
{
    openRoot();
    // These names contain %1 literally. The free names built for the clashing imports must keep
    // it.
    env->makeFile("Imported Docs/50%1 off.m4a", "first");
    env->makeFile("Imported Docs/%1", "first");
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(env->makeFile("Inbox/50%1 off.m4a", "second")));
    settle();
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(env->makeFile("Inbox/%1", "third")));
    settle();
    // A name with no extension gets " 1" at its end, as in "%1 1"; "50%1 off.m4a" becomes "50%1
    // off 1.m4a".
    EXPECT_EQ(QDir(env->doc("Imported Docs")).entryList(QDir::Files, QDir::Name),
              QStringList({"%1", "%1 1", "50%1 off 1.m4a", "50%1 off.m4a"}));
}

TEST_F(LibraryScreenTest, ImportThatCannotBeCopiedKeepsTheDeliveredFileAndSaysSo)
{
    openRoot();
    // A plain file named Imported Docs stands where the folder would be made, so the copy cannot
    // happen.
    env->makeFile("Imported Docs", "a file where the folder should be");
    const QString delivered = env->makeFile("Inbox/take.m4a", "audio");
    root->fileJobs().openOtherAppFile(QUrl::fromLocalFile(delivered));
    settle();

    // The delivered file is kept, and an alert titled import_failed_title is shown.
    EXPECT_TRUE(QFile::exists(delivered));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), foundation::localized("import_failed_title"));
}

TEST_F(LibraryScreenTest, RefusedMicrophoneIsSaidOncePerRunAndAgainWhenRecordingIsAskedFor)
{
    // A fake permission that answers "refused" is installed before the root opens.
    env->env().set<media::RecordPermission>(std::make_shared<media::FakeRecordPermission>(false));
    env->makeFolder("Meetings");
    env->makeFolder("Talks");
    openRoot();
    // Polls up to 100 times, sleeping 5 ms and settling each time, so an alert that appears a
    // little later is still seen.
    auto waitForAlert = [&] {
        for (int i = 0; i < 100 && !alert(); ++i) {
            QThread::msleep(5);
            settle();
        }
    };
    waitForAlert();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("MicrophoneAlert"));
    EXPECT_EQ(alert()->message(), tr("MicrophoneMessage"));
    answer(tr("Ok"));
    EXPECT_EQ(alert(), nullptr);

    // Other library screens, and the same one again, work on without saying it again.
    for (const char *folder : {"Meetings", "Talks", "Meetings"}) {
        SCOPED_TRACE(folder);
        tapRow(folder, root);
        EXPECT_EQ(top()->title(), folder);
        waitForAlert();
        EXPECT_EQ(alert(), nullptr);
        ASSERT_TRUE(ui::Testing::clickButton("backButton"));
        settle();
        ASSERT_EQ(top(), root);
    }

    // Asking to record is told that the microphone is refused.
    tapButton("btnRecord");
    waitForAlert();
    ASSERT_NE(alert(), nullptr);
    // Asking to record raises a different alert, MicAccessDenied, even though the launch alert was
    // already answered.
    EXPECT_EQ(alert()->title(), tr("MicAccessDenied"));
}

// The tablet's 768 x 1024 window on a laptop's 1280 x 800 screen: the window keeps inside the
// screen's available area, the list gives up the height, the bars keep theirs, and the record
// button is where a click reaches it.
TEST_F(LibraryScreenTest, OnALaptopScreenTheTabletWindowFitsAndRecordingIsReachable)
{
    struct IdiomGuard {
        // Sets MURMELO_IDIOM to pad for this test and unsets it when the guard leaves scope, an
        // early ASSERT return included.
        IdiomGuard() { qputenv("MURMELO_IDIOM", "pad"); }
        ~IdiomGuard() { qunsetenv("MURMELO_IDIOM"); }
    } pad;
    QScreen *laptop = testsupport::laptopScreen();
    ASSERT_NE(laptop, nullptr) << "the test main makes a 1280 x 800 screen";
    // Thirty files make the list taller than the space left for it, so it has to scroll.
    for (int i = 0; i < 30; ++i)
        env->makeFile(QString("take %1.wav").arg(i, 2, 10, QChar('0')));

    // The window is placed on the laptop screen 300 px down, partly past the screen's bottom, so
    // fitting it has to pull it back inside.
    openRoot(QStringLiteral("AudioDirectory_ipad"), [&](ui::Window *w) {
        w->setScreen(laptop);
        w->move(laptop->geometry().topLeft() + QPoint(100, 300)); // partly off its bottom
    });

    const QRect available = laptop->availableGeometry();
    // The whole frame, title bar included, must lie within the available area.
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->frameGeometry().y() << "+" << window->frameGeometry().height();
    EXPECT_EQ(window->width(), 768);
    EXPECT_LE(window->height(), available.height());

    EXPECT_EQ(root->outlet<QWidget>("headerView")->height(), 52);
    EXPECT_EQ(root->outlet<QWidget>("recordingView")->height(), 96);
    ui::TableView *t = table();
    EXPECT_LT(t->viewport()->height(), t->contentHeight()) << "the list scrolls instead";

    auto *record = root->outlet<QAbstractButton>("btnRecord");
    EXPECT_EQ(record->size(), QSize(80, 80));
    const QRect button(record->mapTo(window, QPoint(0, 0)), record->size());
    EXPECT_TRUE(window->rect().contains(button)) << button.y() << "+" << button.height();
    // Hit-tests at the button's center: a click there must land on the button or one of its
    // children, not on something over it.
    QWidget *hit = window->childAt(button.center());
    EXPECT_TRUE(hit == record || record->isAncestorOf(hit));
    tapButton("btnRecord");
    auto *sheet = qobject_cast<ui::NavigationController *>(nav->presentedViewController());
    ASSERT_NE(sheet, nullptr) << "the click opened the recording screen";
    EXPECT_NE(qobject_cast<RecordingController *>(sheet->topViewController()), nullptr);
    // The recording sheet is dismissed without animation and settled, so the test ends with the
    // library on top.
    nav->dismissViewController(false);
    settle();
}
