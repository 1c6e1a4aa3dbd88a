#pragma once

#include "platform/services/OneDriveClient.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace ui {
class ViewController;
}

// The OneDrive browser's folder and selection action sheets with their result alerts and the
// selection mode. The browser keeps one, shows `items` (in order) and `currentItem`, and acts on
// the signals for what belongs to it (new folder, text file, sign-out, leaving the folder).
class ODXItemActions : public QObject {
    Q_OBJECT
public:
    ODXItemActions(services::OneDriveClient *client, ui::ViewController *screen, QObject *parent = nullptr);
    void setClient(services::OneDriveClient *client);

    bool selection = false;
    QList<services::OneDriveItem> selectedItems;
    QList<services::OneDriveItem> items; // the rows, in order
    services::OneDriveItem currentItem;  // the folder on screen (invalid: the root)

    // A tapped file row while selecting: added, or removed when already selected.
    void toggleSelected(const services::OneDriveItem &item);
    bool isSelected(const QString &itemId) const;

    void showFolderActionView();
    void showSelectionActionView();
    void showShareLink(const QString &webUrl, const services::OneDriveError &error);
    void showMovedOrCopiedItem(const services::OneDriveItem &item, const services::OneDriveError &error);
    void showRenamedItem(const QString &oldName, const QString &newName, const services::OneDriveError &error);
    void showError(const services::OneDriveError &error);

signals:
    void itemsChanged();
    // A moved item left the folder on screen.
    void itemRemoved(const QString &itemId);
    void selectionChanged();
    void newFolderRequested();
    void uploadTextFileRequested();
    void signOutRequested();
    // The folder on screen was deleted: the browser leaves it.
    void folderDeleted();

private:
    void dontDoThat(const QString &message);
    void alert(const QString &title, const QString &message, const QString &button);
    QString currentName() const;

    QPointer<services::OneDriveClient> m_client;
    QPointer<ui::ViewController> m_screen;
};
