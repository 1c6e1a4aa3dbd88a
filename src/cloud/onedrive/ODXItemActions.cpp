/*
 * Keeps the OneDrive browser's selection state and its rows on screen, and drives the two action
 * sheets over them. showFolderActionView acts on currentItem, where an invalid item means the
 * root, and it hands folder creation, text upload and sign-out to the browser by signals.
 * showSelectionActionView acts on selectedItems and allows move, copy and rename only when exactly
 * one item is selected. Results come back through the show methods: an error becomes the shared
 * error alert, and a success becomes a short alert, with a moved row removed from items. Every
 * sheet action and completion holds a QPointer to this object and does nothing once the object is
 * gone.
 */
#include "cloud/onedrive/ODXItemActions.h"

#include "cloud/onedrive/ODXActionController.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"

namespace {
QString loc(const char *id)
{
    return foundation::localized(id);
}
} // namespace

ODXItemActions::ODXItemActions(services::OneDriveClient *client, ui::ViewController *screen, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_screen(screen)
{
}

QString ODXItemActions::currentName() const
{
    // The root has no valid item, so its name is given as "OneDrive".
    return currentItem.isValid() ? currentItem.name : QStringLiteral("OneDrive");
}

bool ODXItemActions::isSelected(const QString &itemId) const
{
    // Matched by id alone, so a selected item whose other fields have changed still counts as
    // selected.
    for (const services::OneDriveItem &item : selectedItems) {
        if (item.id == itemId)
            return true;
    }
    return false;
}

void ODXItemActions::toggleSelected(const services::OneDriveItem &item)
{
    // A second tap on the same id removes it, and each call emits selectionChanged exactly once;
    // e.g. tapping A, then B, then A again leaves [B].
    for (qsizetype i = 0; i < selectedItems.size(); ++i) {
        if (selectedItems.at(i).id == item.id) {
            selectedItems.removeAt(i);
            emit selectionChanged();
            return;
        }
    }
    selectedItems.append(item);
    emit selectionChanged();
}

void ODXItemActions::alert(const QString &title, const QString &message, const QString &button)
{
    // Alerts are dropped once the screen is gone.
    if (!m_screen)
        return;
    auto *a = ui::AlertController::create(title, message);
    a->addAction(ui::AlertAction(button));
    m_screen->presentViewController(a, true);
}

void ODXItemActions::setClient(services::OneDriveClient *client)
{
    // Sheet actions read m_client when they are tapped, so an open sheet sees a client set
    // meanwhile.
    m_client = client;
}

void ODXItemActions::showError(const services::OneDriveError &error)
{
    ODXActionController::showErrorAlert(m_screen, error);
}

void ODXItemActions::dontDoThat(const QString &message)
{
    alert(loc("Don't do that"), message, loc("OK"));
}

void ODXItemActions::showFolderActionView()
{
    // Without a screen or a client, no sheet is shown.
    if (!m_screen || !m_client)
        return;
    QPointer<ODXItemActions> self(this);
    auto *sheet = ui::AlertController::create(loc("Folder Actions!"), QString(), ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction(loc("Select Stuff"), ui::AlertAction::Style::Default, [self] {
        if (!self)
            return;
        // Entering selection always starts from an empty selection.
        self->selectedItems.clear();
        self->selection = true;
        emit self->selectionChanged();
    }));
    sheet->addAction(ui::AlertAction(loc("Share %@").arg(currentName()), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        // A copy of the folder on screen. For the root, its id is set to "root" so the link is
        // asked for the drive's root.
        services::OneDriveItem folder = self->currentItem;
        if (!folder.isValid())
            folder.id = QStringLiteral("root");
        ODXActionController::shareItem(folder, self->m_client, self->m_screen,
                                       [self](const QString &url, const services::OneDriveError &error) {
                                           if (self)
                                               self->showShareLink(url, error);
                                       });
    }));
    sheet->addAction(ui::AlertAction(loc("New Folder"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->newFolderRequested();
    }));
    sheet->addAction(ui::AlertAction(loc("Upload Text File"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->uploadTextFileRequested();
    }));
    sheet->addAction(ui::AlertAction(loc("Delete"), ui::AlertAction::Style::Destructive, [self] {
        if (!self || !self->m_client)
            return;
        if (!self->currentItem.isValid()) {
            // The root is never deleted; the message is looked up by the key
            // "onedrive_root_stays".
            self->alert(loc("Don't do that"), loc("onedrive_root_stays"), loc("OK"));
            return;
        }
        // On success the browser is told to leave the folder; on failure the error alert is shown
        // instead.
        ODXActionController::deleteItem(self->currentItem, self->m_client, self->m_screen,
                                        [self](const services::OneDriveError &error) {
                                            if (!self)
                                                return;
                                            if (error.ok())
                                                emit self->folderDeleted();
                                            else
                                                self->showError(error);
                                        });
    }));
    sheet->addAction(ui::AlertAction(loc("SignOut"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->signOutRequested();
    }));
    sheet->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    m_screen->presentViewController(sheet, true);
}

void ODXItemActions::showSelectionActionView()
{
    if (!m_screen || !m_client)
        return;
    QPointer<ODXItemActions> self(this);
    auto *sheet = ui::AlertController::create(loc("Item Actions!"), QString(), ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction(loc("Stop Selecting"), ui::AlertAction::Style::Default, [self] {
        if (!self)
            return;
        // Leaving selection clears the selected items, just as entering it does.
        self->selection = false;
        self->selectedItems.clear();
        emit self->selectionChanged();
    }));
    sheet->addAction(ui::AlertAction(loc("Move"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        // Move, copy and rename need exactly one selected item; zero or several only raise the
        // refusal alert.
        if (self->selectedItems.size() != 1) {
            self->dontDoThat(loc("You can't move multiple items"));
            return;
        }
        ODXActionController::moveItem(self->selectedItems.first(), self->m_client, self->m_screen,
                                      [self](const services::OneDriveItem &item, const services::OneDriveError &error) {
                                          if (self)
                                              self->showMovedOrCopiedItem(item, error);
                                      });
    }));
    sheet->addAction(ui::AlertAction(loc("Copy"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        if (self->selectedItems.size() != 1) {
            self->dontDoThat(loc("You can't copy multiple items"));
            return;
        }
        ODXActionController::copyItem(
            self->selectedItems.first(), self->m_client, self->m_screen,
            [self](const services::OneDriveItem &item, const QString &, const services::OneDriveError &error) {
                // Progress calls carry neither an item nor an error.
                if (self && (item.isValid() || !error.ok()))
                    self->showMovedOrCopiedItem(item, error);
            });
    }));
    sheet->addAction(ui::AlertAction(loc("Rename"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        if (self->selectedItems.size() != 1) {
            // Rename's refusal alert has an empty message, unlike the refusals for move and copy.
            self->dontDoThat(QString());
            return;
        }
        // The old name is captured before the request, so the result alert can show both names.
        const QString oldName = self->selectedItems.first().name;
        ODXActionController::renameItem(
            self->selectedItems.first(), self->m_client, self->m_screen,
            [self, oldName](const services::OneDriveItem &item, const services::OneDriveError &error) {
                if (self)
                    self->showRenamedItem(oldName, item.name, error);
            });
    }));
    // This sheet has no Cancel action of its own.
    m_screen->presentViewController(sheet, true);
}

void ODXItemActions::showShareLink(const QString &webUrl, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    // Titled with the current folder's name, since that folder is what was shared; the body is the
    // link itself.
    alert(loc(" %@ sharing link").arg(currentName()), webUrl, loc("Ok"));
}

void ODXItemActions::showMovedOrCopiedItem(const services::OneDriveItem &item, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    // A row is removed only when its id matches and its parent path differs from the result's,
    // that is, when the item left this folder. Only the first match is removed, so at most one
    // itemRemoved and one itemsChanged are emitted.
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == item.id && items.at(i).parentPath != item.parentPath) {
            items.removeAt(i);
            emit itemRemoved(item.id);
            emit itemsChanged();
            break;
        }
    }
    // Shown on every success, whether or not a row was removed.
    alert(loc("%@ now at %@").arg(item.name, item.parentPath), loc("Nice!"), loc("OK"));
}

void ODXItemActions::showRenamedItem(const QString &oldName, const QString &newName, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    // The old name is the one captured when Rename was tapped; the new one comes from the item the
    // service returned.
    alert(loc("%@ renamed to %@").arg(oldName, newName), QString(), loc("OK"));
}
