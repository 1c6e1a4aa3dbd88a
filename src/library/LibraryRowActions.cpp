/*
 * Builds the swipe buttons and context-menu entries for a library screen's rows and carries out
 * what they do on the swiped row. Each row callback except trim first goes through takeSwipedRow,
 * which records the row's index path and makes its entry the only item of the screen's shared
 * selection (the edit mode's arrTemp). Rename, delete, move, share and e-mail then act on the
 * first item of that selection. Callbacks hold a QPointer to this object and do nothing once it is
 * gone. Rename and delete ask through an alert first, and their answer handlers restore the
 * selection they were asked about before acting.
 */
#include "library/LibraryRowActions.h"

#include "icloud/MirrorRecord.h"
#include "icloud/iCloud.h"
#include "library/AudioDirectory.h"
#include "library/ICloudMirror.h"
#include "library/LibraryControls.h"
#include "library/LibraryEditMode.h"
#include "library/LibraryFileJobs.h"
#include "library/LibraryFileOperations.h"
#include "library/LibraryICloudSync.h"
#include "library/LibraryPaste.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "shared/AppState.h"

#include <QAbstractSlider>
#include <QLineEdit>
#include <QUrl>

using namespace LibraryControls;

namespace {

// The button itself shows no text: the localized string becomes only its tooltip and accessible
// name. The icon is tinted white, and isTemplate chooses between a template image and a plainly
// named image.
ui::SwipeButton *swipeButton(const QString &objectName, const char *textId, const QString &image, bool isTemplate,
                             const QColor &background, ui::SwipeButton::Callback callback)
{
    auto *button = new ui::SwipeButton(QString(), background, std::move(callback));
    button->setObjectName(objectName);
    button->setToolTip(loc(textId));
    button->setAccessibleName(loc(textId));
    button->setIconSize(QSize(24, 24));
    ui::setTintColor(button, Qt::white);
    ui::setImage(button, isTemplate ? templateImage(image) : ui::Image::named(image));
    return button;
}

} // namespace

LibraryRowActions::LibraryRowActions(AudioDirectory &screen)
    : m_screen(screen)
{
}

// Fails without changing anything when the cell is null, the screen has no table, or the table no
// longer knows the cell. On success it overwrites swipeIndexPath and replaces the whole selection
// with the row's entry.
bool LibraryRowActions::takeSwipedRow(ui::SwipeTableCell *cell)
{
    ui::TableView *table = m_screen.table();
    if (!cell || !table)
        return false;
    const auto ip = table->indexPathForCell(cell);
    if (!ip)
        return false;
    swipeIndexPath = *ip;
    addTheItemIntoTempArray();
    return true;
}

// Delete always comes first. On the trash screen it is the only button, because rename is left out
// there.
QList<ui::SwipeButton *> LibraryRowActions::rightButtonsForFolder()
{
    QPointer<LibraryRowActions> self(this);
    QList<ui::SwipeButton *> buttons;
    buttons << swipeButton(QStringLiteral("swipeDelete"), "swipe_delete", QStringLiteral("action7-trash"), false,
                           ui::Colors::accent(), [self](ui::SwipeTableCell *cell) {
                               if (self && self->takeSwipedRow(cell)) {
                                   self->DelateTheDocument();
                                   self->m_screen.reloadFolder();
                               }
                               return true;
                           });
    if (m_screen.isDeletedFolder())
        return buttons;
    buttons << swipeButton(QStringLiteral("swipeRename"), "swipe_rename", QStringLiteral("action7-rename.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *cell) {
                               if (self)
                                   self->btnsiderenameClicked(cell);
                               return true;
                           });
    return buttons;
}

// The order is delete, then rename, trim and open-in. On the trash screen the order is delete,
// then move.
QList<ui::SwipeButton *> LibraryRowActions::rightButtonsForFiles(ui::SwipeTableCell *cell)
{
    if (cell)
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
    QList<ui::SwipeButton *> buttons = rightButtonsForFolder();
    QPointer<LibraryRowActions> self(this);
    if (m_screen.isDeletedFolder()) {
        buttons << swipeButton(QStringLiteral("swipeMove"), "swipe_move", QStringLiteral("icMove"), false,
                               Qt::transparent, [self](ui::SwipeTableCell *c) {
                                   if (self)
                                       self->btnsidemoveClicked(c);
                                   return true;
                               });
        return buttons;
    }
    buttons << swipeButton(QStringLiteral("swipeTrim"), "swipe_trim", QStringLiteral("action7-trim.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *c) {
                               // Trim does not go through takeSwipedRow, so the selection and
                               // swipeIndexPath stay as they were. The only check is that the cell
                               // still belongs to the table. Editing then ends, with animation,
                               // before the cell goes to the trimmer.
                               ui::TableView *table = self ? self->m_screen.table() : nullptr;
                               if (!table || !table->indexPathForCell(c))
                                   return true;
                               table->setEditing(false, true);
                               self->m_screen.trimMusic(c);
                               return true;
                           });
    buttons << swipeButton(QStringLiteral("swipeOpenIn"), "swipe_openIn", QStringLiteral("action7-share.png"), true,
                           Qt::transparent, [self](ui::SwipeTableCell *c) {
                               if (self)
                                   self->btnsideCopyClicked(c);
                               return true;
                           });
    return buttons;
}

// On the trash screen the list is empty. Elsewhere it holds the single e-mail entry, which runs
// the same path as btnsideEmailClicked.
QList<ui::SwipeTableCell::MenuAction> LibraryRowActions::menuActions()
{
    if (m_screen.isDeletedFolder())
        return {};
    QPointer<LibraryRowActions> self(this);
    ui::SwipeTableCell::MenuAction email;
    email.objectName = QStringLiteral("menuEmail");
    email.text = loc("swipe_email");
    email.icon = templateImage(QStringLiteral("email.png")).icon(Qt::white);
    email.handler = [self](ui::SwipeTableCell *cell) {
        if (self)
            self->btnsideEmailClicked(cell);
    };
    return {email};
}

// Always leaves exactly one item in the selection. For folder and file rows it takes the row's
// record name. When that name is empty, or the section is of another kind, strZipfileName keeps
// the name from the previous swipe, and that name is selected again.
void LibraryRowActions::addTheItemIntoTempArray()
{
    QStringList &selection = m_screen.editMode().arrTemp;
    selection.clear();
    const AudioDirectory::SectionKind kind = m_screen.sectionKind(swipeIndexPath.section);
    if (kind == AudioDirectory::SectionKind::Folders || kind == AudioDirectory::SectionKind::Files) {
        const QString name = m_screen.recordName(swipeIndexPath);
        if (!name.isEmpty())
            strZipfileName = name;
    }
    selection.append(strZipfileName);
}

void LibraryRowActions::btnsiderenameClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        RenameTheDocuMentType();
}

void LibraryRowActions::btnsidemoveClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        m_screen.paste().BtnMoveClicked();
}

void LibraryRowActions::btnsideCopyClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        shareLeaflet(nullptr);
}

// Sections that are neither files nor folders do nothing here.
void LibraryRowActions::btnsideEmailClicked(ui::SwipeTableCell *sender)
{
    if (!takeSwipedRow(sender))
        return;
    const AudioDirectory::SectionKind kind = m_screen.sectionKind(swipeIndexPath.section);
    if (kind == AudioDirectory::SectionKind::Files) {
        m_screen.fileJobs().EmalBtnClicked();
    } else if (kind == AudioDirectory::SectionKind::Folders) {
        LibraryFileJobs &jobs = m_screen.fileJobs();
        jobs.deleteTempfile(); // an earlier one still pending
        // The flag is set before the archive is built, so the archive counts as temporary from the
        // start.
        jobs.isTempZipFile = true;
        jobs.createTempZipFile();
    }
}

void LibraryRowActions::btnsideZipClicked(ui::SwipeTableCell *sender)
{
    if (takeSwipedRow(sender))
        m_screen.fileJobs().ZipbtnClicked();
}

// Acts only on an existing regular file under the current folder. A missing path or a directory
// returns without showing a menu.
void LibraryRowActions::shareLeaflet(QWidget *sender)
{
    const QStringList &selection = m_screen.editMode().arrTemp;
    if (selection.isEmpty())
        return;
    const QString path = foundation::Paths::appendingComponent(m_screen.currentPath(), selection.constFirst());
    bool isDirectory = false;
    if (!foundation::FileManager::defaultManager().fileExists(path, &isDirectory) || isDirectory)
        return;
    // The menu of the desktop's applications for the file; the chosen one gets the file itself.
    delete docController;
    // The screen owns the menu.
    docController = ui::DocumentInteractionController::interactionControllerWithURL(QUrl::fromLocalFile(path), &m_screen);
    docController->setDelegate(this);
    // Without a sender the menu opens under the swiped row, where the user's pointer is.
    QWidget *anchor = sender;
    if (!anchor && m_screen.table())
        anchor = m_screen.table()->cellForRowAtIndexPath(swipeIndexPath);
    QWidget *view = m_screen.view();
    // The anchor's frame is mapped into the screen view's coordinates. When there is no anchor,
    // for example because the row has scrolled off, the rect is empty.
    const QRect rect = anchor ? QRect(anchor->mapTo(view, QPoint(0, 0)), anchor->size()) : QRect();
    docController->presentOptionsMenuFromRect(rect, view, true);
}

// AppState's actionFolder is set to the current folder before the alert opens. The title depends
// on whether the swiped row is in the folder section.
void LibraryRowActions::RenameTheDocuMentType()
{
    if (m_screen.editMode().arrTemp.isEmpty())
        return;
    const QString oldName = m_screen.editMode().arrTemp.constFirst();
    AppState::current().actionFolder = m_screen.currentPath();
    const bool folderRow = m_screen.sectionKind(swipeIndexPath.section) == AudioDirectory::SectionKind::Folders;
    auto *alert = ui::AlertController::create(loc(folderRow ? "Rename_Folder" : "Rename_Audio"),
                                              loc("Add_Rename_subtitle"));
    // The extension is hidden while editing. For example "song.mp3" shows as "song", while "notes"
    // shows unchanged.
    const QString shown = foundation::Paths::pathExtension(oldName).isEmpty()
                              ? oldName
                              : foundation::Paths::deletingPathExtension(oldName);
    alert->addTextField([shown](QLineEdit *field) { field->setText(shown); });
    QPointer<ui::AlertController> guard(alert);
    QPointer<LibraryRowActions> self(this);
    const QString folder = m_screen.currentPath();
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, guard, oldName, folder] {
        // The answer counts only for the folder and entry it was asked about.
        if (!self || !guard || guard->textFields().isEmpty() || self->m_screen.currentPath() != folder)
            return;
        // The selection may have changed while the alert was open, so it is reset to the entry
        // that was asked about.
        self->m_screen.editMode().arrTemp = QStringList{oldName};
        self->renameTheFileWithPath(guard->textFields().constFirst()->text());
    }));
    alert->addAction(ui::AlertAction(loc("cancelbtn"), ui::AlertAction::Style::Cancel));
    m_screen.presentViewController(alert, true);
}

// The edit view is hidden first, whatever the outcome.
void LibraryRowActions::renameTheFileWithPath(const QString &typed)
{
    LibraryEditMode &edit = m_screen.editMode();
    edit.hideEditView();
    if (edit.arrTemp.isEmpty())
        return;
    const QString oldName = edit.arrTemp.constFirst();
    const QString folder = m_screen.currentPath();
    // What the entry is in the container, asked while it still has its name.
    const std::optional<QString> document = m_screen.sendsToContainer()
                                                ? MirrorRecord::containerNameOfRow(folder, oldName)
                                                : std::nullopt;
    const FileOperationResult result = LibraryFileOperations::rename(folder, oldName, typed,
                                                                     AppState::current().recentFiles);
    // When there is a message, the selection is kept and nothing is reloaded.
    if (result.hasMessage()) {
        m_screen.showResult(result);
        return;
    }
    edit.arrTemp.clear();
    if (result.path.isEmpty())
        return; // the same name
    // The container document is renamed only when a container name was found before the local
    // rename. The new name is the last component of the returned path.
    if (document)
        ICloudMirror::renameDocument(iCloud::sharedCloud(), folder, *document, oldName,
                                     foundation::Paths::lastComponent(result.path));
    m_screen.reloadFolder();
}

// Asks for confirmation before anything is removed. A copy of the selection goes into the Yes
// handler.
void LibraryRowActions::DelateTheDocument()
{
    LibraryEditMode &edit = m_screen.editMode();
    edit.hideEditView();
    if (edit.arrTemp.isEmpty())
        return;
    // The title is "One_Delete" on the trash screen and in an iCloud subfolder. It is
    // "Move_Delete" in a subfolder and everywhere else. The subfolder test comes before the iCloud
    // subfolder test.
    const char *title = m_screen.isDeletedFolder()     ? "One_Delete"
                        : m_screen.isSubFolder()       ? "Move_Delete"
                        : m_screen.isIcloudSubFolder() ? "One_Delete"
                                                       : "Move_Delete";
    auto *alert = ui::AlertController::create(loc(title), QString());
    QPointer<LibraryRowActions> self(this);
    const QStringList selection = edit.arrTemp;
    // No removes nothing. It only leaves edit mode, and only in a subfolder while the screen is
    // editing.
    alert->addAction(ui::AlertAction(loc("alert_btnNo"), ui::AlertAction::Style::Default, [self] {
        if (self && self->m_screen.isSubFolder() && self->m_screen.isEditing())
            self->m_screen.editMode().btnEditClicked();
    }));
    alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self, selection] {
        if (!self)
            return;
        self->m_screen.editMode().arrTemp = selection;
        self->confirmDelete();
    }));
    m_screen.presentViewController(alert, true);
}

// Order: remove the entries, clear the selection, leave edit mode (in a subfolder only), then
// reload the listing.
void LibraryRowActions::confirmDelete()
{
    removeFile();
    m_screen.editMode().clearSelection();
    if (m_screen.isSubFolder() && m_screen.isEditing())
        m_screen.editMode().btnEditClicked();
    m_screen.reloadFolder();
}

void LibraryRowActions::removeFile()
{
    const QStringList &selection = m_screen.editMode().arrTemp;
    // When the screen sends changes to the container, each selected name is deleted there before
    // the local entries go.
    if (m_screen.sendsToContainer())
        for (const QString &name : selection)
            m_screen.iCloudSync().DeleteToFile(name);
    const QString folder = m_screen.currentPath();
    // The trash screen removes entries for good and updates the recent files. Every other screen
    // moves them into the trash.
    const FileOperationResult result = m_screen.isDeletedFolder()
                                           ? LibraryFileOperations::removeForGood(folder, selection,
                                                                                  AppState::current().recentFiles)
                                           : LibraryFileOperations::moveToTrash(folder, selection);
    m_screen.showResult(result);
}

void LibraryRowActions::confirmEmptyTrash()
{
    auto *alert = ui::AlertController::create(loc("All_Delete"), QString());
    // The alert outlives this screen; its answer counts only while the screen exists.
    QPointer<LibraryRowActions> self(this);
    alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self] {
        if (!self)
            return;
        // Everything in the current folder is emptied. Whatever the operation reports is shown,
        // and then the listing reloads.
        self->m_screen.showResult(LibraryFileOperations::emptyFolder(self->m_screen.currentPath()));
        self->m_screen.reloadFolder();
    }));
    alert->addAction(ui::AlertAction(loc("cancelbtn"), ui::AlertAction::Style::Cancel));
    m_screen.presentViewController(alert, true);
}

// Buttons, sliders and line edits keep their own events. Every other view lets the gesture receive
// them.
bool LibraryRowActions::gestureRecognizerShouldReceive(QWidget *view)
{
    return !qobject_cast<QAbstractButton *>(view) && !qobject_cast<QAbstractSlider *>(view)
           && !qobject_cast<QLineEdit *>(view);
}

void LibraryRowActions::hideSwipeButtons(ui::TableView *tableView)
{
    // Only visible cells are checked, and each one whose swipe is showing is closed with
    // animation.
    for (ui::TableViewCell *cell : tableView->visibleCells()) {
        if (auto *swipe = qobject_cast<ui::SwipeTableCell *>(cell); swipe && swipe->isSwipeShown())
            swipe->hideSwipe(true);
    }
}
