// Edit mode, selection, select all, the new-folder dialog and the table's own delete.
#include "LibraryScreenFixture.h"

#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationItem.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

using namespace librarytest;

namespace {

// Collects enabled, named direct children of the edit panel, skipping the cloud background image,
// sorted so comparisons ignore layout order.
QStringList enabledPanelControls(AudioDirectory *screen)
{
    QStringList names;
    const auto children = screen->outlet<QWidget>("fileOperationView")->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->isEnabled() && !child->objectName().isEmpty() && child->objectName() != "imageView_CloudBG")
            names << child->objectName();
    }
    names.sort();
    return names;
}

QStringList entries(const QString &path)
{
    // Hidden entries are included, so a stray dot file made by a bad name would show up in
    // before-and-after comparisons.
    return QDir(path).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

} // namespace

TEST_F(LibraryScreenTest, EditPanelEnablesItsButtonsForTheSelection)
{
    env->makeFolder("Meetings");
    addRecording("take.wav", "Intro.wav");
    openRoot();
    tapButton("btnedit");
    // Entering edit mode hides the toolbar and slides the operation panel to x = 0.
    EXPECT_TRUE(root->outlet<QWidget>("toolbar")->isHidden());
    EXPECT_EQ(root->outlet<QWidget>("fileOperationView")->x(), 0);
    // With nothing selected only close and select-all are enabled.
    EXPECT_EQ(enabledPanelControls(root), QStringList({"btnClose", "btnSelectAll"}));

    const QStringList everything = {"btnClose",        "btnCopy", "btnDelete", "btnEmail",  "btnMove",  "btnSelectAll",
                                    "btnUploadFileDB", "delete",  "lbl_copy",  "lbl_email", "lbl_move", "lbl_upload"};
    // The same controls without email, upload and their labels.
    const QStringList noUpload = {"btnClose",     "btnCopy", "btnDelete", "btnMove",
                                  "btnSelectAll", "delete",  "lbl_copy",  "lbl_move"};
    // Tap order matters: folder then file keeps upload and email, while file then folder turns
    // them off.
    struct Case {
        QStringList taps;
        QStringList enabled;
    } cases[] = {
        {{"Intro.wav"}, everything},
        {{"Meetings", "Intro.wav"}, everything},
        {{"Intro.wav", "Meetings"}, noUpload},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.taps.join(",").toStdString());
        // Closing and re-entering edit mode clears the previous case's selection.
        tapButton("btnClose");
        tapButton("btnedit");
        for (const QString &name : c.taps)
            tapRow(name);
        // arrTemp keeps names in tap order.
        EXPECT_EQ(root->editMode().arrTemp, c.taps);
        EXPECT_EQ(enabledPanelControls(root), c.enabled);
    }

    // Tapping a selected row again takes it out of the selection.
    tapRow("Meetings");
    EXPECT_EQ(root->editMode().arrTemp, QStringList({"Intro.wav"}));

    // Closing edit mode empties the selection and brings back the toolbar with the recording panel
    // at x = 0.
    tapButton("btnClose");
    EXPECT_FALSE(root->isEditing());
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_FALSE(root->outlet<QWidget>("toolbar")->isHidden());
    EXPECT_EQ(root->outlet<QWidget>("recordingView")->x(), 0);
}

TEST_F(LibraryScreenTest, SelectAllSelectsEveryNameOnceAndASecondTapSelectsNothing)
{
    env->makeFolder("A folder");
    addRecording("take.wav", "One.wav");
    addRecording("take.mp3", "Two.mp3");
    openRoot();
    tapButton("btnedit");
    tapRow("Two.mp3");
    tapRow("A folder");

    // Two of three rows are already selected; select all adds the rest without repeating a name,
    // which the three-element sorted list checks.
    tapButton("btnSelectAll");
    QStringList selected = root->editMode().arrTemp;
    selected.sort();
    EXPECT_EQ(selected, QStringList({"A folder", "One.wav", "Two.mp3"}));
    EXPECT_EQ(table()->indexPathsForSelectedRows().size(), 3);
    for (const char *name : {"btnCopy", "btnMove", "btnDelete", "btnUploadFileDB", "btnEmail"})
        EXPECT_TRUE(root->outlet<QWidget>(name)->isEnabled()) << name;

    // The second tap clears every row and disables the action buttons again.
    tapButton("btnSelectAll");
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_TRUE(table()->indexPathsForSelectedRows().isEmpty());
    for (const char *name : {"btnCopy", "btnMove", "btnDelete", "btnUploadFileDB", "btnEmail"})
        EXPECT_FALSE(root->outlet<QWidget>(name)->isEnabled()) << name;
}

TEST_F(LibraryScreenTest, SelectAllInAnEmptyFolderSelectsNothing)
{
    env->makeFolder("Empty");
    openRoot();
    // The inner screen of an empty folder has no rows, so select all leaves only close and
    // select-all enabled.
    tapRow("Empty");
    tapButton("btnedit");
    tapButton("btnSelectAll");
    EXPECT_TRUE(top()->editMode().arrTemp.isEmpty());
    EXPECT_EQ(enabledPanelControls(top()), QStringList({"btnClose", "btnSelectAll"}));
}

TEST_F(LibraryScreenTest, NewFolderNames)
{
    env->makeFolder("Existing");
    env->makeFile("taken.txt");
    openRoot();

    const QString blank = tr("Add_BlankNameAlert_title");
    const QString exists = tr("Add_FileExistAlert_title");
    const QString invalid = tr("Add_InvalidNameAlert_title");
    // Cases share one Documents folder in order, so folders made by earlier cases stay; Private is
    // refused as existing although the test never made it.
    struct Case {
        QString typed;
        QString alertTitle; // empty: created
        QString created;    // path below Documents that must exist afterwards
    } cases[] = {
        {"  Interviews\t", {}, "Interviews"},
        {"a/b", {}, "a/b"},
        {"Existing/Inner", {}, "Existing/Inner"},
        {"Private", exists, {}},
        {"Existing", exists, {}},
        {"taken.txt", exists, {}},
        {"", blank, {}},
        {" \t ", blank, {}},
        {".", invalid, {}},
        {"..", invalid, {}},
        {"a/../b", invalid, {}},
        {"../outside", invalid, {}},
        {"x//y", invalid, {}},
        {"/abs", invalid, {}},
        {"Inbox", invalid, {}},
        {"Deleted", invalid, {}},
        {"x/Deleted", invalid, {}},
        {"ICloud", invalid, {}},
        {".DS_Store", invalid, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Snapshots of Documents and its parent show that a refusal creates nothing, even outside
        // Documents.
        const QStringList before = entries(env->documents());
        const QStringList parentBefore = entries(env->root());
        typeNewFolder(c.typed);
        if (c.alertTitle.isEmpty()) {
            EXPECT_EQ(alert(), nullptr);
            EXPECT_TRUE(QFileInfo(env->doc(c.created)).isDir());
            // For a nested name only the first part gets a row: a/b shows a row named a.
            const QString first = c.created.section('/', 0, 0);
            EXPECT_TRUE(rowNamed(first).isValid()) << "row " << first.toStdString();
        } else {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), c.alertTitle);
            answer(tr("Ok"));
            EXPECT_EQ(entries(env->documents()), before);
            EXPECT_EQ(entries(env->root()), parentBefore);
        }
    }
    // a holds only b, and the refused a/../b made no b at the top level.
    EXPECT_TRUE(entries(env->doc("a")) == QStringList({"b"}));
    EXPECT_FALSE(QFileInfo::exists(env->doc("b")));
}

TEST_F(LibraryScreenTest, CancellingTheNewFolderDialogCreatesNothing)
{
    openRoot();
    const QStringList before = entries(env->documents());
    // The right bar button opens the new-folder alert with a text field.
    root->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    ASSERT_NE(alert(), nullptr);
    alert()->textFields().constFirst()->setText("Never");
    // Here the button is found by the literal Cancel, not a translation key.
    answer("Cancel");
    EXPECT_EQ(entries(env->documents()), before);
}

TEST_F(LibraryScreenTest, TableDeleteTakesTheRowOutOfTheListsAndKeepsTheSelectionInStep)
{
    addRecording("take.wav", "Keep.wav");
    addRecording("take.m4a", "Remove.m4a");
    env->makeFolder("Old");
    openRoot();
    tapButton("btnedit");
    tapRow("Remove.m4a");
    ASSERT_TRUE(root->outlet<QWidget>("btnCopy")->isEnabled());

    const ui::IndexPath ip = rowNamed("Remove.m4a");
    // Deleting through the table's editing style moves the item into Deleted rather than erasing
    // it.
    root->commitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, ip);
    settle();

    EXPECT_TRUE(QFileInfo::exists(env->doc("Deleted/Remove.m4a")));
    EXPECT_FALSE(QFileInfo::exists(env->doc("Remove.m4a")));
    // The file section shrinks to the kept row, and the deleted name leaves the selection, which
    // turns the panel buttons off.
    EXPECT_EQ(table()->numberOfRowsInSection(root->fileSection()), 1);
    EXPECT_EQ(rowNames(root->fileSection()), QStringList({"Keep.wav"}));
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_FALSE(root->outlet<QWidget>("btnCopy")->isEnabled());
    EXPECT_FALSE(root->outlet<QWidget>("btnDelete")->isEnabled());

    // A folder row goes the same way, and the trash shows both.
    root->commitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, rowNamed("Old"));
    settle();
    EXPECT_EQ(table()->numberOfRowsInSection(root->folderSection()), 0);
    // Deleted now lists both moved items by name.
    EXPECT_EQ(entries(env->doc("Deleted")), QStringList({"Old", "Remove.m4a"}));
}

TEST_F(LibraryScreenTest, TableDeleteOfANameTheTrashHoldsLosesNothingAndSaysSo)
{
    // Deleted already holds a file and a folder with these names, so each move would overwrite.
    env->makeFile("Memo.txt", "new words");
    env->makeFile("Deleted/Memo.txt", "old words");
    env->makeFile("Sketches/a.txt", "a");
    env->makeFile("Deleted/Sketches/b.txt", "b");
    openRoot();

    for (const char *name : {"Memo.txt", "Sketches"}) {
        SCOPED_TRACE(name);
        // Each delete must be refused with an alert naming the item, keeping its row and leaving
        // the selection empty.
        root->commitEditingStyle(table(), ui::TableViewCellEditingStyle::Delete, rowNamed(name));
        settle();
        ASSERT_NE(alert(), nullptr) << "the refused move is not reported";
        EXPECT_EQ(alert()->title(), tr("Delete_NotMovedAlert_title"));
        EXPECT_TRUE(alert()->message().contains(name));
        answer(tr("Ok"));
        EXPECT_TRUE(rowNamed(name).isValid()) << "the row went although the item stayed";
        EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    }
    auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Both copies keep their bytes and each folder keeps its own file, so nothing was merged or
    // replaced.
    EXPECT_EQ(read(env->doc("Memo.txt")), "new words");
    EXPECT_EQ(read(env->doc("Deleted/Memo.txt")), "old words");
    EXPECT_EQ(entries(env->doc("Sketches")), QStringList({"a.txt"}));
    EXPECT_EQ(entries(env->doc("Deleted/Sketches")), QStringList({"b.txt"}));
}

TEST_F(LibraryScreenTest, EditModeKeepsDurationsAndCountBadgesOnScreen)
{
    // A long name pushes the other labels toward the right edge.
    addRecording("take.wav", "A rather long name for a morning recording of the band.wav");
    env->makeFile("Interviews/one.m4a");
    openRoot();
    tapButton("btnedit");
    const QWidget *viewport = table()->viewport();
    struct Part {
        const char *row, *label;
    } parts[] = {{"A rather long name for a morning recording of the band.wav", "durationLabel"},
                 {"Interviews", "countBadge"}};
    for (const Part &part : parts) {
        SCOPED_TRACE(part.label);
        ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table(), rowNamed(part.row));
        ASSERT_NE(cell, nullptr);
        const QWidget *widget = cell->findChild<QWidget *>(part.label);
        ASSERT_NE(widget, nullptr);
        // What shows: the badge, or the duration's text.
        QRect onScreen(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
        if (auto *label = qobject_cast<const QLabel *>(widget))
            onScreen.setWidth(QFontMetrics(label->font()).horizontalAdvance(label->text()));
        EXPECT_LE(onScreen.right(), viewport->width()) << "cut off at the right edge";
        // The name and the detail stop short of the duration.
        for (const char *left : {"nameLabel", "detailLabel"}) {
            const QWidget *text = cell->findChild<QWidget *>(left);
            ASSERT_NE(text, nullptr) << left;
            // The right edge of each text label, in viewport coordinates, must not pass the left
            // edge of the duration or badge.
            EXPECT_LE(text->mapTo(viewport, QPoint(text->width(), 0)).x(), onScreen.left()) << left;
        }
    }
}

TEST_F(LibraryScreenTest, NewFolderDialogAnsweredAfterItsScreenWentDoesNothing)
{
    env->makeFolder("Meetings");
    openRoot();
    tapRow("Meetings");
    QPointer<AudioDirectory> inner = top();
    ASSERT_NE(inner.data(), root);
    // Opens the new-folder alert on the inner screen and types a name before that screen goes.
    inner->navigationItem()->rightBarButtonItem()->trigger();
    settle();
    ASSERT_NE(alert(), nullptr);
    alert()->textFields().constFirst()->setText("Late");

    nav->popViewController(false);
    settle();
    // Running deferred deletes destroys the popped screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(inner.isNull());

    // Answering OK with the screen gone must create nothing and leave the root on top.
    answer(tr("OK"));
    EXPECT_FALSE(QFileInfo::exists(env->doc("Meetings/Late")));
    EXPECT_EQ(top(), root);
}
