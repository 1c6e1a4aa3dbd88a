#include "cloud/onedrive/ODXItemActions.h"

#include "cloud/onedrive/ODXActionController.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"

ODXItemActions::ODXItemActions(services::OneDriveClient *client, ui::ViewController *screen, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_screen(screen)
{
}

QString ODXItemActions::currentName() const
{
    return currentItem.isValid() ? currentItem.name : QStringLiteral("OneDrive");
}

bool ODXItemActions::isSelected(const QString &itemId) const
{
    for (const services::OneDriveItem &item : selectedItems) {
        if (item.id == itemId)
            return true;
    }
    return false;
}

void ODXItemActions::toggleSelected(const services::OneDriveItem &item)
{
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
    if (!m_screen)
        return;
    auto *a = ui::AlertController::create(title, message);
    a->addAction(ui::AlertAction(button));
    m_screen->presentViewController(a, true);
}

void ODXItemActions::showError(const services::OneDriveError &error)
{
    alert(QStringLiteral("Error"), error.message.isEmpty() ? QStringLiteral("Something went wrong.") : error.message,
          QStringLiteral("OK"));
}

void ODXItemActions::dontDoThat(const QString &message)
{
    alert(QStringLiteral("Don't do that"), message, QStringLiteral("OK"));
}

void ODXItemActions::showFolderActionView()
{
    if (!m_screen || !m_client)
        return;
    QPointer<ODXItemActions> self(this);
    auto *sheet = ui::AlertController::create(QStringLiteral("Folder Actions!"), QString(), ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction(QStringLiteral("Select Stuff"), ui::AlertAction::Style::Default, [self] {
        if (!self)
            return;
        self->selectedItems.clear();
        self->selection = true;
        emit self->selectionChanged();
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Share %1").arg(currentName()), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        services::OneDriveItem folder = self->currentItem;
        if (!folder.isValid())
            folder.id = QStringLiteral("root");
        ODXActionController::shareItem(folder, self->m_client, self->m_screen,
                                       [self](const QString &url, const services::OneDriveError &error) {
                                           if (self)
                                               self->showShareLink(url, error);
                                       });
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("New Folder"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->newFolderRequested();
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Upload Text File"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->uploadTextFileRequested();
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Delete"), ui::AlertAction::Style::Destructive, [self] {
        if (!self || !self->m_client || !self->currentItem.isValid())
            return;   // the drive's root cannot go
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
    sheet->addAction(ui::AlertAction(QStringLiteral("SignOut"), ui::AlertAction::Style::Default, [self] {
        if (self)
            emit self->signOutRequested();
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Cancel"), ui::AlertAction::Style::Cancel));
    m_screen->presentViewController(sheet, true);
}

void ODXItemActions::showSelectionActionView()
{
    if (!m_screen || !m_client)
        return;
    QPointer<ODXItemActions> self(this);
    auto *sheet = ui::AlertController::create(QStringLiteral("Item Actions!"), QString(), ui::AlertController::Style::ActionSheet);
    sheet->addAction(ui::AlertAction(QStringLiteral("Stop Selecting"), ui::AlertAction::Style::Default, [self] {
        if (!self)
            return;
        self->selection = false;
        self->selectedItems.clear();
        emit self->selectionChanged();
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Move"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        if (self->selectedItems.size() != 1) {
            self->dontDoThat(QStringLiteral("You can't move multiple items"));
            return;
        }
        ODXActionController::moveItem(self->selectedItems.first(), self->m_client, self->m_screen,
                                      [self](const services::OneDriveItem &item, const services::OneDriveError &error) {
                                          if (self)
                                              self->showMovedOrCopiedItem(item, error);
                                      });
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Copy"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        if (self->selectedItems.size() != 1) {
            self->dontDoThat(QStringLiteral("You can't copy multiple items"));
            return;
        }
        ODXActionController::copyItem(self->selectedItems.first(), self->m_client, self->m_screen,
                                      [self](const services::OneDriveItem &item, const QString &,
                                             const services::OneDriveError &error) {
                                          // Progress calls carry neither an item nor an error.
                                          if (self && (item.isValid() || !error.ok()))
                                              self->showMovedOrCopiedItem(item, error);
                                      });
    }));
    sheet->addAction(ui::AlertAction(QStringLiteral("Rename"), ui::AlertAction::Style::Default, [self] {
        if (!self || !self->m_client)
            return;
        if (self->selectedItems.size() != 1) {
            self->dontDoThat(QString());
            return;
        }
        const QString oldName = self->selectedItems.first().name;
        ODXActionController::renameItem(self->selectedItems.first(), self->m_client, self->m_screen,
                                        [self, oldName](const services::OneDriveItem &item, const services::OneDriveError &error) {
                                            if (self)
                                                self->showRenamedItem(oldName, item.name, error);
                                        });
    }));
    m_screen->presentViewController(sheet, true);
}

void ODXItemActions::showShareLink(const QString &webUrl, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    alert(QStringLiteral(" %1 sharing link").arg(currentName()), webUrl, QStringLiteral("Ok"));
}

void ODXItemActions::showMovedOrCopiedItem(const services::OneDriveItem &item, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i).id == item.id && items.at(i).parentPath != item.parentPath) {
            items.removeAt(i);
            emit itemsChanged();
            break;
        }
    }
    alert(QStringLiteral("%1 now at %2").arg(item.name, item.parentPath), QStringLiteral("Nice!"), QStringLiteral("OK"));
}

void ODXItemActions::showRenamedItem(const QString &oldName, const QString &newName, const services::OneDriveError &error)
{
    if (!error.ok()) {
        showError(error);
        return;
    }
    alert(QStringLiteral("%1 renamed to %2").arg(oldName, newName), QString(), QStringLiteral("OK"));
}
