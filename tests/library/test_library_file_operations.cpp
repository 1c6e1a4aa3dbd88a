// Swipe buttons, rename, delete and trash, and copy and move through the destination chooser,
// driven by real clicks and drags on what the screen shows.
#include "LibraryScreenFixture.h"

#include "library/FileOperation.h"
#include "library/PasteJob.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/share/DocumentInteractionController.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "support/DesktopEntries.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QTest>
#include <QThread>

#include <csignal>
#include <sys/resource.h>

using namespace librarytest;

namespace {

// Every entry, hidden ones included, without . and .., sorted by name, so tests can compare a
// folder's exact contents. A missing folder gives an empty list.
QStringList entries(const QString &path)
{
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Gives an empty array when the file can't be opened, so a missing file only matches an empty
// expected content.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keeps the buttons' order, so a comparison checks the order as well as which buttons there are.
QStringList objectNames(const QList<ui::SwipeButton *> &buttons)
{
    QStringList names;
    for (const ui::SwipeButton *b : buttons)
        names << b->objectName();
    return names;
}

class FileOperationsTest : public LibraryScreenTest {
protected:
    // Drags the row left with the mouse; the cell whose buttons show.
    ui::SwipeTableCell *swipe(const QString &name)
    {
        // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
        // returning void. Callers check the returned cell for null themselves.
        const ui::IndexPath ip = rowNamed(name);
        EXPECT_TRUE(ip.isValid()) << "no row " << name.toStdString();
        ui::SwipeTableCell *cell = ui::testing::swipeRow(table(), ip, ui::SwipeDirection::RightToLeft);
        settle();
        // The cell is returned even when its buttons failed to show, so this check is the only
        // place that case is reported.
        EXPECT_TRUE(cell && cell->isSwipeShown()) << "no buttons on " << name.toStdString();
        return cell;
    }
    // Swipes the row and clicks its button of that object name.
    void swipeAndTap(const QString &name, const QString &button)
    {
        ui::SwipeTableCell *cell = swipe(name);
        ASSERT_NE(cell, nullptr);
        // tapSwipeButton takes the button's position among the right buttons. indexOf gives -1 for
        // a missing name, which the next line stops on.
        const int index = int(objectNames(cell->rightButtons()).indexOf(button));
        ASSERT_GE(index, 0) << "no " << button.toStdString() << " on " << name.toStdString();
        ASSERT_TRUE(ui::testing::tapSwipeButton(cell, ui::SwipeDirection::RightToLeft, index));
        settle();
    }

    // The chooser that screen presented is up.
    static bool chooserShown(AudioDirectory *screen)
    {
        // No chooser at all, or a chooser that is not its presenter's presented controller, counts
        // as not shown.
        ui::ViewController *presenter = screen->paste().chooser() ? screen->paste().chooser()->presentingViewController()
                                                                  : nullptr;
        return presenter && presenter->presentedViewController() == screen->paste().chooser();
    }
    ui::NavigationController *chooserStack() const
    {
        // Null when there is no chooser or when it is not a navigation controller.
        return qobject_cast<ui::NavigationController *>(top()->paste().chooser());
    }
    FileOperation *chooser() const
    {
        ui::NavigationController *stack = chooserStack();
        // The top controller is the folder level last tapped into, so chooser() follows
        // tapChooserFolder and backButtonpressed.
        return stack ? qobject_cast<FileOperation *>(stack->topViewController()) : nullptr;
    }
    QStringList chooserRows(int section) const
    {
        QStringList names;
        // Needs an open chooser, since chooser() is dereferenced unchecked. The tests read section
        // 0 as folders and section 1 as files.
        ui::TableView *t = chooser()->tblFilesAndFolder();
        for (int row = 0; row < t->numberOfRowsInSection(section); ++row) {
            ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(t, ui::IndexPath(section, row));
            auto *label = cell ? cell->findChild<QLabel *>("nameLabel") : nullptr;
            // A row without a cell or label still adds a placeholder, so positions in the list
            // stay equal to row numbers for tapChooserFolder.
            names << (label ? label->text() : QStringLiteral("<not shown>"));
        }
        return names;
    }
    void tapChooserFolder(const QString &name)
    {
        // Rows are found by their shown name, so a folder the chooser leaves out can't be tapped
        // and fails here.
        const int row = int(chooserRows(0).indexOf(name));
        ASSERT_GE(row, 0) << "no folder " << name.toStdString() << " in the chooser";
        ASSERT_TRUE(ui::testing::tapRow(chooser()->tblFilesAndFolder(), ui::IndexPath(0, row)));
        settle();
    }
    void tapChooserButton(const QString &outletName)
    {
        FileOperation *screen = chooser();
        auto *button = screen->outlet<QAbstractButton>(outletName);
        QWidget *view = screen->view();
        // The click lands on the button's centre, mapped into the screen's view, so it passes
        // through the view as a real click would instead of calling the button.
        ui::testing::click(view, button->mapTo(view, button->rect().center()));
        settle();
    }
    // Taps paste and waits until the paste running off the main thread has ended.
    void paste()
    {
        tapChooserButton("btnPaste");
        QElapsedTimer clock;
        clock.start();
        // Handles events in 20 ms slices for at most 20 seconds while the job runs. A job still
        // running after that fails the test.
        while (PasteJob::running() && clock.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(PasteJob::running(), nullptr);
        // A successful paste closes the chooser a moment later.
        clock.restart();
        // A fixed 100 ms of event handling with short sleeps, because the chooser's closing is not
        // polled. Refused pastes, whose chooser stays open, go through the same wait.
        while (clock.elapsed() < 100) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        settle();
    }
    // Selects the names in edit mode and taps the panel's button.
    void selectAndTap(const QStringList &names, const QString &button)
    {
        // btnedit enters edit mode and each tapped row is selected. Edit mode is not left here, so
        // a caller repeating this ends it itself, as the copy and move error test does with
        // btnClose.
        tapButton("btnedit");
        for (const QString &name : names)
            tapRow(name);
        tapButton(button);
    }
};

// Records the order of the chooser's notifications.
struct NotificationLog : QObject {
    // Names are appended in arrival order, so tests compare the exact sequence. For example, two
    // refused pastes give PASTEDATA twice, and a successful one then adds PASTEDATA followed by
    // CHANGEVIEW.
    QStringList names;
    NotificationLog()
    {
        auto &center = foundation::NotificationCenter::defaultCenter();
        for (const char *name : {"PASTEDATA", "CHANGEVIEW"})
            center.addObserver(this, QString::fromLatin1(name),
                               [this](const foundation::Notification &n) { names << n.name; });
    }
    // Removing the observer here stops the lambda, which captures this, from running after the log
    // is gone.
    ~NotificationLog() override { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
};

} // namespace

TEST_F(FileOperationsTest, EachRowKindOffersItsButtonsOnSwipeAndInItsContextMenu)
{
    // Outside the trash there is a folder and a recording. Inside it there is a folder, a file,
    // and a file one level down.
    env->makeFolder("Folder");
    addRecording("take.wav", "Take.wav");
    env->makeFolder("Deleted/Old folder");
    env->makeFile("Deleted/Old take.wav", "x");
    env->makeFile("Deleted/Old folder/inner.wav", "x");
    openRoot();

    const QStringList all = {"swipeDelete", "swipeRename", "swipeTrim", "swipeOpenIn"};
    // Each case lists the exact right buttons in order. A recording outside the trash gets all
    // four; a file at the trash's top level gets only delete and move.
    struct Case {
        QStringList path; // rows tapped to reach the screen
        QString row;
        QStringList buttons;
    } cases[] = {
        {{}, "Folder", {"swipeDelete", "swipeRename"}},
        {{}, "Take.wav", all},
        {{"Deleted"}, "Old folder", {"swipeDelete"}},
        {{"Deleted"}, "Old take.wav", {"swipeDelete", "swipeMove"}},
        // A folder inside the trash is an ordinary folder screen.
        {{"Deleted", "Old folder"}, "inner.wav", all},
    };
    // Every case starts again from the root without animation, so its path steps are tapped from
    // the top.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row.toStdString());
        nav->popToRootViewController(false);
        settle();
        for (const QString &step : c.path)
            tapRow(step);
        ui::SwipeTableCell *cell = swipe(c.row);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(objectNames(cell->rightButtons()), c.buttons);
        for (ui::SwipeButton *button : cell->rightButtons()) {
            SCOPED_TRACE(button->objectName().toStdString());
            // Buttons show an image and no text. Only delete gets a coloured background, the
            // others are transparent. Delete and move keep their image colours while the rest use
            // template images.
            EXPECT_TRUE(button->text().isEmpty());
            const ui::Image image = ui::imageOf(button);
            EXPECT_FALSE(image.isNull());
            const bool red = button->objectName() == "swipeDelete";
            EXPECT_EQ(button->backgroundColor(), red ? QColor("#ea3542") : QColor(Qt::transparent));
            const bool tinted = button->objectName() != "swipeDelete" && button->objectName() != "swipeMove";
            EXPECT_EQ(image.renderingMode() == ui::Image::RenderingMode::AlwaysTemplate, tinted);
            EXPECT_TRUE(button->isVisible());
        }
        // Hidden without animation before the right click, so the menu opens on a row with no
        // buttons showing.
        cell->hideSwipe(false);

        // A right click offers the same actions, in the same order, then the e-mail (outside
        // the trash).
        QMenu *menu = ui::testing::openContextMenu(table(), rowNamed(c.row));
        ASSERT_NE(menu, nullptr);
        QStringList offered;
        for (QAction *action : menu->actions())
            offered << action->objectName();
        // Only the exact path {"Deleted"} counts as the trash. The inner.wav case has path
        // {"Deleted", "Old folder"}, so its menu still ends with menuEmail like a row outside.
        const bool inTrash = c.path == QStringList{"Deleted"};
        EXPECT_EQ(offered, c.buttons + (inTrash ? QStringList() : QStringList{"menuEmail"}));
        menu->close();
        settle();
    }
}

TEST_F(FileOperationsTest, RenameKeepsTheExtensionAndRefusesBadOrTakenNames)
{
    // Everything below compares against titles looked up through tr, so a change to these keys
    // changes what each case expects.
    const QString taken = tr("Add_FileExistAlert_title");
    const QString invalid = tr("Rename_InvalidNameAlert_title");
    const QString slash = tr("Attention!");
    // Typing "Take 2.m4a" yields "Take 2.m4a.m4a", so the extension is appended to whatever is
    // typed. "Take 1", the current name, changes nothing and raises no alert.
    struct Case {
        QString typed;
        QString alertTitle; // empty: no alert
        QString result;     // the name afterwards (empty: "Take 1.m4a" stays)
    } cases[] = {
        {"Take 2", {}, "Take 2.m4a"},
        {"Take 2.m4a", {}, "Take 2.m4a.m4a"},
        {"Take 1", {}, {}},
        {"Other", taken, {}},
        {"a/b", slash, {}},
        {"/", slash, {}},
        {"", invalid, {}},
        {"  ", invalid, {}},
        {".", invalid, {}},
        {"..", invalid, {}},
        {".hidden", invalid, {}},
        {QString(300, 'x'), invalid, {}},
    };
    addRecording("take.m4a", "Other.m4a");
    openRoot();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Each case starts over: every Take file is removed, a fresh Take 1.m4a is copied in, and
        // the folder is read again so the table shows it.
        for (const QString &name : entries(env->documents()))
            if (name.startsWith("Take"))
                QFile::remove(env->doc(name));
        addRecording("take.m4a", "Take 1.m4a");
        root->getAlltheFilesAndFolderFromDirectory();
        settle();

        swipeAndTap("Take 1.m4a", "swipeRename");
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), tr("Rename_Audio"));
        // The field starts with the current name minus its extension.
        EXPECT_EQ(alert()->textFields().constFirst()->text(), "Take 1");
        alert()->textFields().constFirst()->setText(c.typed);
        answer(tr("OK"));

        // Per the Case field, an empty alertTitle means no alert may follow the OK.
        expectAlertAnswered(c.alertTitle);
        const QString expected = c.result.isEmpty() ? "Take 1.m4a" : c.result;
        QStringList takes;
        for (const QString &name : entries(env->documents()))
            if (name.startsWith("Take"))
                takes << name;
        // Exactly one Take file may remain, holding the recording's bytes. Other.m4a, the taken
        // name, must keep its content.
        EXPECT_EQ(takes, QStringList({expected}));
        EXPECT_EQ(readAll(env->doc(expected)), readAll(recording("take.m4a")));
        EXPECT_TRUE(rowNamed(expected).isValid());
        EXPECT_EQ(readAll(env->doc("Other.m4a")), readAll(recording("take.m4a")));
    }
}

TEST_F(FileOperationsTest, RenamingAFolderKeepsItsContentsAndDropsItsRecentEntries)
{
    addRecording("take.wav", "Band/Song.wav");
    addRecording("take.wav", "Loose.wav");
    openRoot();
    // Recent files are set directly: one inside the folder being renamed, one outside it.
    delegate->state().recentFiles.paths() = QStringList({env->doc("Band/Song.wav"), env->doc("Loose.wav")});
    // Through the row's context menu this time.
    QMenu *menu = ui::testing::openContextMenu(table(), rowNamed("Band"));
    // The rename entry is picked from the row's context menu by its translated text rather than
    // through a swipe.
    ASSERT_TRUE(ui::testing::clickMenuEntry(menu, tr("swipe_rename")));
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Rename_Folder"));
    EXPECT_EQ(alert()->textFields().constFirst()->text(), "Band");
    alert()->textFields().constFirst()->setText("Group");
    answer(tr("OK"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(entries(env->doc("Group")), QStringList({"Song.wav"}));
    EXPECT_FALSE(QFileInfo::exists(env->doc("Band")));
    EXPECT_TRUE(rowNamed("Group").isValid());
    // The entry under Band is dropped, not rewritten to Group, and the stored array in user
    // defaults shrinks to one as well.
    EXPECT_EQ(delegate->state().recentFiles.paths(), QStringList({env->doc("Loose.wav")}));
    EXPECT_EQ(foundation::UserDefaults::standard().arrayForKey(SettingsKeys::RecentArray).size(), 1);
}

TEST_F(FileOperationsTest, DeleteMovesIntoTheTrashUnlessItHoldsTheNameAndInsideTheTrashDeletesForGood)
{
    env->makeFile("Box/Memo.txt", "new words");
    env->makeFile("Deleted/Memo.txt", "old words");
    env->makeFile("Box/Fresh.txt", "fresh");
    env->makeFile("Deleted/Old folder/inner.txt", "inner");
    openRoot();
    tapRow("Box");

    // A name the trash holds stays where it is, and the user is told.
    swipeAndTap("Memo.txt", "swipeDelete");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Move_Delete"));
    answer(tr("alert_btnYes"));
    // Deleted/Memo.txt already exists, so after the Yes a second alert reports the file was not
    // moved, and both files keep their own words.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Delete_NotMovedAlert_title"));
    answer(tr("Ok"));
    EXPECT_EQ(readAll(env->doc("Box/Memo.txt")), "new words");
    EXPECT_EQ(readAll(env->doc("Deleted/Memo.txt")), "old words");
    EXPECT_TRUE(rowNamed("Memo.txt").isValid());

    // "No" keeps it; "Yes" moves it.
    swipeAndTap("Fresh.txt", "swipeDelete");
    // The first swipe is answered No and the file stays. The second is answered Yes, leaving no
    // alert and the file in Deleted with its content.
    answer(tr("alert_btnNo"));
    EXPECT_TRUE(QFileInfo::exists(env->doc("Box/Fresh.txt")));
    swipeAndTap("Fresh.txt", "swipeDelete");
    answer(tr("alert_btnYes"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(readAll(env->doc("Deleted/Fresh.txt")), "fresh");
    EXPECT_FALSE(rowNamed("Fresh.txt").isValid());

    // In the trash itself a delete is for good.
    nav->popToRootViewController(false);
    settle();
    tapRow("Deleted");
    swipeAndTap("Memo.txt", "swipeDelete");
    // At the trash's top level the confirmation is titled One_Delete, and Yes removes the file
    // entirely.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("One_Delete"));
    answer(tr("alert_btnYes"));
    EXPECT_FALSE(QFileInfo::exists(env->doc("Deleted/Memo.txt")));
    EXPECT_FALSE(rowNamed("Memo.txt").isValid());

    // Inside a folder of the trash it moves to the trash's top level.
    tapRow("Old folder");
    // One folder deeper in the trash the confirmation is Move_Delete again, and the file goes to
    // Deleted itself, leaving Old folder empty.
    swipeAndTap("inner.txt", "swipeDelete");
    EXPECT_EQ(alert()->title(), tr("Move_Delete"));
    answer(tr("alert_btnYes"));
    EXPECT_EQ(readAll(env->doc("Deleted/inner.txt")), "inner");
    EXPECT_TRUE(entries(env->doc("Deleted/Old folder")).isEmpty());
}

TEST_F(FileOperationsTest, AButtonOfARowNoLongerInTheTableActsOnNothing)
{
    env->makeFile("Alpha.txt", "a");
    env->makeFile("Beta.txt", "b");
    openRoot();
    ui::SwipeTableCell *cell = swipe("Alpha.txt");
    ASSERT_NE(cell, nullptr);
    // The buttons are kept so their callbacks can be called after the reload below.
    const QList<ui::SwipeButton *> buttons = cell->rightButtons();
    // The folder is read again: the row's cell leaves the table.
    root->getAlltheFilesAndFolderFromDirectory();
    // Once the folder is reread, indexPathForCell has no value for the old cell. Each callback is
    // then handed that stale cell directly rather than through a tap.
    ASSERT_FALSE(table()->indexPathForCell(cell).has_value());
    // Every button's action, while the old cell still exists.
    for (ui::SwipeButton *button : buttons)
        button->callback()(cell);
    settle();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(chooserShown(root));
    // No alert and no chooser, and the root still holds both files beside Deleted and ICloud, so
    // nothing was renamed, moved, copied or deleted.
    EXPECT_EQ(entries(env->documents()), QStringList({"Alpha.txt", "Beta.txt", "Deleted", "ICloud"}));
}

TEST_F(FileOperationsTest, CopyWithoutFolderRowsAndMoveWithoutFolderRowsSayWhy)
{
    // Box holds only a file, so there is no folder to copy or move into.
    env->makeFile("Box/only.txt", "x");
    openRoot();
    tapRow("Box");
    struct Case {
        const char *button, *title, *message;
    } cases[] = {{"btnCopy", "Copy Error", "No folder to copy files"},
                 {"btnMove", "Move Error", "No folder to move files"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        selectAndTap({"only.txt"}, c.button);
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), c.title);
        EXPECT_EQ(alert()->message(), c.message);
        answer(tr("Ok"));
        EXPECT_FALSE(chooserShown(top()));
        // If the screen is still editing after the alert, btnClose ends it so the next case's
        // btnedit starts from the same state.
        if (top()->isEditing())
            tapButton("btnClose");
    }
}

TEST_F(FileOperationsTest, CopyIntoASiblingWorksAndIntoItselfOrBelowStopsWithTheChooserOpen)
{
    env->makeFile("A/take.txt", "a");
    env->makeFile("A/Sub/deep.txt", "d");
    env->makeFolder("A2");
    openRoot();
    // Made before the copy starts, so every PASTEDATA and CHANGEVIEW from here on is logged.
    NotificationLog log;

    selectAndTap({"A"}, "btnCopy");
    ASSERT_NE(chooser(), nullptr);
    EXPECT_EQ(chooser()->title(), tr("zwview_title"));
    // The selection is kept as absolute paths.
    EXPECT_EQ(root->paste().arrCopyPathWithName, QStringList({env->doc("A")}));

    // Into A itself, then below A: refused, and the chooser stays.
    for (const QStringList &walk : {QStringList{"A"}, QStringList{"A", "Sub"}}) {
        // First into A itself, then into A/Sub below it. Each attempt is refused with the inside
        // alert, the chooser stays open, and its stack returns to the first level for the next
        // walk.
        for (const QString &step : walk)
            tapChooserFolder(step);
        paste();
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), tr("paste_pasteAlertInside_title"));
        answer(tr("Ok"));
        ASSERT_NE(chooser(), nullptr);
        chooserStack()->popToRootViewController(false);
        settle();
    }
    // Each refused paste posted PASTEDATA and no CHANGEVIEW, and A gained nothing.
    EXPECT_EQ(log.names, QStringList({"PASTEDATA", "PASTEDATA"}));
    EXPECT_EQ(entries(env->doc("A")), QStringList({"Sub", "take.txt"}));

    tapChooserFolder("A2");
    // The chooser's title becomes the name of the folder tapped into.
    EXPECT_EQ(chooser()->title(), "A2");
    paste();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(chooserShown(root));
    // The successful paste adds one PASTEDATA then CHANGEVIEW. The copy is recursive, A keeps its
    // files, the selection list empties and the toolbar shows again.
    EXPECT_EQ(log.names, QStringList({"PASTEDATA", "PASTEDATA", "PASTEDATA", "CHANGEVIEW"}));
    EXPECT_EQ(readAll(env->doc("A2/A/take.txt")), "a");
    EXPECT_EQ(readAll(env->doc("A2/A/Sub/deep.txt")), "d");
    EXPECT_EQ(readAll(env->doc("A/take.txt")), "a");
    EXPECT_TRUE(root->paste().arrCopyPathWithName.isEmpty());
    EXPECT_FALSE(root->outlet<QWidget>("toolbar")->isHidden());
}

TEST_F(FileOperationsTest, MoveReplacesASameNamedRecordingAndUpdatesTheRecentFilesUnlikeCopy)
{
    env->makeFile("Take.wav", "new take");
    env->makeFile("Copied.wav", "copied");
    env->makeFile("Box/Take.wav", "old take");
    openRoot();
    delegate->state().recentFiles.paths() = QStringList({env->doc("Take.wav"), env->doc("Copied.wav")});

    // Copy first: Box gets Copied.wav, the source stays at the root, and the recent files are left
    // exactly as set.
    selectAndTap({"Copied.wav"}, "btnCopy");
    tapChooserFolder("Box");
    paste();
    EXPECT_EQ(readAll(env->doc("Box/Copied.wav")), "copied");
    EXPECT_EQ(delegate->state().recentFiles.paths(), QStringList({env->doc("Take.wav"), env->doc("Copied.wav")}));

    // Move over Box/Take.wav: the moved bytes replace the old take with no alert, the root file is
    // gone, Box gains no extra entry, and Take.wav leaves the recent files.
    selectAndTap({"Take.wav"}, "btnMove");
    tapChooserFolder("Box");
    paste();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_FALSE(chooserShown(root));
    EXPECT_EQ(readAll(env->doc("Box/Take.wav")), "new take");
    EXPECT_FALSE(QFileInfo::exists(env->doc("Take.wav")));
    EXPECT_EQ(entries(env->doc("Box")), QStringList({"Copied.wav", "Take.wav"}));
    EXPECT_EQ(delegate->state().recentFiles.paths(), QStringList({env->doc("Copied.wav")}));
    EXPECT_FALSE(rowNamed("Take.wav").isValid());
}

TEST_F(FileOperationsTest, TheTrashGivesAnEntryBackByMovingItOut)
{
    env->makeFile("Deleted/Lost.wav", "lost");
    env->makeFolder("Keep");
    openRoot();
    tapRow("Deleted");
    // In the trash, the swipe's move button opens the chooser, and pasting into Keep moves the
    // file out, so its row leaves the trash screen.
    swipeAndTap("Lost.wav", "swipeMove");
    ASSERT_NE(chooser(), nullptr);
    tapChooserFolder("Keep");
    paste();
    EXPECT_EQ(readAll(env->doc("Keep/Lost.wav")), "lost");
    EXPECT_FALSE(QFileInfo::exists(env->doc("Deleted/Lost.wav")));
    EXPECT_FALSE(rowNamed("Lost.wav").isValid());
}

TEST_F(FileOperationsTest, MovingAFolderOutOverTheFolderThatHoldsItIsRefused)
{
    env->makeFile("A/A/inner.txt", "inner");
    env->makeFile("A/outer.txt", "outer");
    openRoot();
    // Inside A, A/A is selected. The chooser's first level lists the Documents folders, so pasting
    // there would put A/A at the top level, where A, the folder holding it, has the same name.
    tapRow("A");
    selectAndTap({"A"}, "btnMove");
    ASSERT_NE(top()->paste().chooser(), nullptr);
    auto *stack = qobject_cast<ui::NavigationController *>(top()->paste().chooser());
    auto *screen = qobject_cast<FileOperation *>(stack->topViewController());
    // The paste button is clicked directly here, without paste()'s wait loop.
    auto *button = screen->outlet<QAbstractButton>("btnPaste");
    ui::testing::click(screen->view(), button->mapTo(screen->view(), button->rect().center()));
    settle();
    settle();
    // No paste job is running after the click. Instead the HoldsSource alert appears, both files
    // stay, and the chooser is still shown.
    EXPECT_EQ(PasteJob::running(), nullptr);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("paste_pasteAlertHoldsSource_title"));
    answer(tr("Ok"));
    EXPECT_EQ(readAll(env->doc("A/A/inner.txt")), "inner");
    EXPECT_EQ(readAll(env->doc("A/outer.txt")), "outer");
    EXPECT_TRUE(chooserShown(top()));
}

TEST_F(FileOperationsTest, ChooserListsWhereAPasteCanGoAndMakesFolders)
{
    // Folders and files, hidden ones included, to compare against what the chooser lists.
    env->makeFolder("Music");
    env->makeFolder("Inbox");
    env->makeFolder("Recents");
    env->makeFolder(".Private");
    env->makeFile(".DS_Store", "x");
    env->makeFile("note.txt", "x");
    addRecording("take.wav", "Song.wav");
    openRoot();
    NotificationLog log;
    selectAndTap({"Song.wav"}, "btnCopy");
    ASSERT_NE(chooser(), nullptr);

    // Sorted because only which rows appear is checked. Recents is left out while .Private shows,
    // and among the files .DS_Store is left out.
    QStringList folders = chooserRows(0);
    folders.sort();
    EXPECT_EQ(folders, QStringList({".Private", "Inbox", "Music"}));
    QStringList files = chooserRows(1);
    files.sort();
    EXPECT_EQ(files, QStringList({"Song.wav", "note.txt"}));

    // Tapping a file does nothing.
    ASSERT_TRUE(ui::testing::tapRow(chooser()->tblFilesAndFolder(), ui::IndexPath(1, 0)));
    settle();
    // Row 0 of section 1 is a file, and tapping it pushed nothing, so the stack still has one
    // controller.
    EXPECT_EQ(chooserStack()->viewControllers().size(), 1);

    // The container's copy folder needs a container.
    env->makeFolder("icloud");
    // A folder named icloud, with no container set in this test, gives an alert instead of
    // opening. It is then removed and the listing reread so later rows match the disk.
    chooser()->getAlltheFilesAndFolderFromDirectory();
    tapChooserFolder("icloud");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("zwview_icloundAlert_title"));
    answer("Ok");
    EXPECT_EQ(chooserStack()->viewControllers().size(), 1);
    QDir(env->doc("icloud")).removeRecursively();
    chooser()->getAlltheFilesAndFolderFromDirectory();

    // The title drops the leading dot, and backButtonpressed returns to the first level.
    tapChooserFolder(".Private");
    EXPECT_EQ(chooser()->title(), "Private");
    chooser()->backButtonpressed();
    settle();

    const QString blank = tr("Add_BlankNameAlert_title");
    const QString exists = tr("Add_FileExistAlert_title");
    const QString invalid = tr("Add_InvalidNameAlert_title");
    // Whitespace alone is blank. Private counts as existing because of .Private, and Deleted and
    // ICloud are refused as invalid. " Fresh " is created as Fresh, checked below.
    struct Case {
        QString typed;
        QString alertTitle;
    } cases[] = {{" \t ", blank},     {"Private", exists}, {"Music", exists}, {"Deleted", invalid},
                 {"ICloud", invalid}, {"..", invalid},     {" Fresh ", {}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        tapChooserButton("btnAddFolder");
        ASSERT_NE(alert(), nullptr);
        EXPECT_EQ(alert()->title(), tr("Add_Folder"));
        alert()->textFields().constFirst()->setText(c.typed);
        answer(tr("OK"));
        expectAlertAnswered(c.alertTitle);
    }
    EXPECT_TRUE(QFileInfo(env->doc("Fresh")).isDir());
    EXPECT_FALSE(QFileInfo::exists(env->doc("Private")));
    EXPECT_TRUE(chooserRows(0).contains("Fresh"));
    EXPECT_EQ(chooserStack()->viewControllers().size(), 1);

    // Cancel closes without a paste.
    chooser()->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    // Cancel is the right bar button. The log gets only CHANGEVIEW and no PASTEDATA, and Fresh
    // stays empty.
    EXPECT_FALSE(chooserShown(root));
    EXPECT_EQ(log.names, QStringList({"CHANGEVIEW"}));
    EXPECT_EQ(entries(env->doc("Fresh")), QStringList());
}

TEST_F(FileOperationsTest, ACopyThatFailsHalfWayLeavesBothSidesAndTheChooserOpen)
{
    // A 512 KiB source against a 64 KiB file size limit, so the copy fails after an eighth of its
    // bytes.
    const QByteArray big(512 * 1024, 'n');
    env->makeFile("Take.wav", big);
    env->makeFile("Box/Take.wav", "old take");
    openRoot();
    selectAndTap({"Take.wav"}, "btnCopy");
    tapChooserFolder("Box");
    {
        // Writes past 64 KiB fail: the destination fills up mid-copy.
        std::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with an error instead of the
        // signal ending the process. The limit applies to the whole process, so it covers the
        // paste job off the main thread too, and it is restored right after.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        setrlimit(RLIMIT_FSIZE, &small);
        paste();
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    // The failure alert appears and the chooser stays. Box/Take.wav keeps the old take, the source
    // is whole, and nothing else is left in Box.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("paste_failedAlert_title"));
    answer(tr("Ok"));
    EXPECT_TRUE(chooserShown(root));
    EXPECT_EQ(readAll(env->doc("Box/Take.wav")), "old take");
    EXPECT_EQ(readAll(env->doc("Take.wav")), big);
    EXPECT_EQ(entries(env->doc("Box")), QStringList({"Take.wav"}));
}

TEST_F(FileOperationsTest, TheEditPanelDeletesTheSelectionIntoTheTrash)
{
    env->makeFile("One.txt", "1");
    env->makeFile("Two.txt", "2");
    env->makeFile("Three.txt", "3");
    openRoot();
    // Two of three rows are selected. One confirmation moves both into Deleted, ends edit mode and
    // leaves only Two.txt in the file section.
    selectAndTap({"One.txt", "Three.txt"}, "btnDelete");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Move_Delete"));
    answer(tr("alert_btnYes"));
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(entries(env->doc("Deleted")), QStringList({"One.txt", "Three.txt"}));
    EXPECT_EQ(readAll(env->doc("Two.txt")), "2");
    EXPECT_FALSE(root->isEditing());
    EXPECT_EQ(rowNames(root->fileSection()), QStringList({"Two.txt"}));
}

TEST_F(FileOperationsTest, OpenInShowsTheDesktopsApplicationsAndHandsOverTheFileItself)
{
    const QString argsFile = env->root() + "/args.txt";
    testsupport::DesktopEntries apps;
    // An application entry for audio/x-wav whose command passes the file path (%f) to a program
    // that writes its arguments to args.txt.
    apps.install("murmelo-test-recorder.desktop", "Argument Recorder",
                 "\"" + testsupport::DesktopEntries::argumentRecorder(env->root(), argsFile) + "\" %f", "audio/x-wav");
    addRecording("take.wav", "Band/Song.wav");
    openRoot();
    tapRow("Band");
    const QStringList before = entries(env->doc("Band"));
    swipeAndTap("Song.wav", "swipeOpenIn");

    // The controller is found among the top screen's children, and its URL is the recording
    // itself.
    ui::DocumentInteractionController *menuOwner = top()->findChild<ui::DocumentInteractionController *>();
    ASSERT_NE(menuOwner, nullptr);
    EXPECT_EQ(menuOwner->url(), QUrl::fromLocalFile(env->doc("Band/Song.wav")));
    QMenu *menu = menuOwner->optionsMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction *recorder = nullptr;
    for (QAction *action : menu->actions())
        if (action->text() == "Argument Recorder")
            recorder = action;
    ASSERT_NE(recorder, nullptr);
    recorder->trigger();
    menu->close();
    // Triggering the entry starts the program, with up to 10 seconds for args.txt to appear. Its
    // only argument is the file's own path, and Band gains no copy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(argsFile); }, 10000));
    EXPECT_EQ(testsupport::DesktopEntries::readLines(argsFile), QStringList{env->doc("Band/Song.wav")});
    EXPECT_EQ(entries(env->doc("Band")), before);
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(FileOperationsTest, APasteIntoTheICloudFolderReplacesTheContainersDocumentAndKeepsTheOldOneInTheTrash)
{
    // A container folder with a Documents folder is set as containerDir, and it already holds an
    // older take.m4a.
    const QString container = env->root() + "/Sync/Container";
    QDir().mkpath(container + "/Documents");
    env->env().containerDir = container;
    // 3 << 20 is 3 MiB, 3,145,728 bytes.
    env->makeFile("take.m4a", QByteArray(3 << 20, 'n'));
    env->makeFile("new.m4a", "a new one");
    env->makeFolder("icloud");
    {
        QFile older(container + "/Documents/take.m4a");
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write("the container's older take");
    }
    openRoot();
    selectAndTap({"new.m4a", "take.m4a"}, "btnCopy");
    ASSERT_NE(chooser(), nullptr);
    tapChooserFolder("icloud");
    paste();
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(readAll(env->doc("icloud/take.m4a")), QByteArray(3 << 20, 'n'));
    // The container gets each file, the same-named document replaced as the local paste does.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return readAll(container + "/Documents/take.m4a") == QByteArray(3 << 20, 'n'); }, 10000));
    // The local icloud copy exists as soon as the paste ends. The container copies, and the move
    // of its older take into Deleted, are each waited for up to 10 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readAll(container + "/Documents/new.m4a") == "a new one"; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return readAll(env->doc("Deleted/take.m4a")) == "the container's older take"; }, 10000))
        << "the replaced one is kept in the trash";
    // Only the two pasted documents remain in the container's Documents folder.
    EXPECT_EQ(entries(container + "/Documents"), QStringList({"new.m4a", "take.m4a"}))
        << "nothing half-made left there";
}
