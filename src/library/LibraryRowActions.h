#pragma once

#include "platform/ui/share/DocumentInteractionController.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

class AudioDirectory;

// The actions on a library screen's entries: each row's swipe buttons (its context menu offers
// the same), the side actions they run on the swiped row, rename, delete (into the trash, or
// for good and emptying on the trash screen) and the open-in menu.
class LibraryRowActions : public QObject, public ui::DocumentInteractionControllerDelegate {
    Q_OBJECT
public:
    explicit LibraryRowActions(AudioDirectory &screen);

    // The row the last swipe button was tapped on.
    ui::IndexPath swipeIndexPath;
    // The entry of that row (also the entry a folder's e-mail archive packs).
    QString strZipfileName;

    QList<ui::SwipeButton *> rightButtonsForFolder();
    QList<ui::SwipeButton *> rightButtonsForFiles(ui::SwipeTableCell *cell);
    // What a row's context menu offers beyond its buttons: the e-mail of its file, or of its
    // folder as a temporary archive (btnsideEmailClicked); nothing on the trash screen.
    QList<ui::SwipeTableCell::MenuAction> menuActions();
    // Makes the entry at swipeIndexPath the selection (and strZipfileName).
    void addTheItemIntoTempArray();
    // Takes the cell's row as swipeIndexPath and selects its entry; false (nothing taken)
    // when the cell is no longer in the table.
    bool takeSwipedRow(ui::SwipeTableCell *cell);

    void btnsiderenameClicked(ui::SwipeTableCell *sender);
    void btnsidemoveClicked(ui::SwipeTableCell *sender);
    void btnsideCopyClicked(ui::SwipeTableCell *sender);
    // E-mail of one row: its file, or its folder as a temporary archive made for the mail and
    // removed when the mail is handed on (or refused).
    void btnsideEmailClicked(ui::SwipeTableCell *sender);
    void btnsideZipClicked(ui::SwipeTableCell *sender);
    // The open-in menu for the first selected entry.
    void shareLeaflet(QWidget *sender);

    // Rename of the first selected entry: asks for the name, then renameTheFileWithPath.
    void RenameTheDocuMentType();
    // Renames the first selected entry to typed (the old extension is kept).
    void renameTheFileWithPath(const QString &typed);
    // Asks, then removes the selection.
    void DelateTheDocument();
    // Removes the selected entries: into the trash, or for good on the trash screen.
    void removeFile();
    // Asks, then empties the trash screen's folder.
    void confirmEmptyTrash();

    // A drag of the list puts away every row's swipe buttons.
    static void hideSwipeButtons(ui::TableView *tableView);
    // A control under the pointer keeps its events.
    static bool gestureRecognizerShouldReceive(QWidget *view);
    void HandleSwipe() { }

private:
    void confirmDelete();

    AudioDirectory &m_screen;
    QPointer<ui::DocumentInteractionController> docController; // the open-in menu's
};
