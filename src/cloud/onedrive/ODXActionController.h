#pragma once

#include "platform/services/OneDriveClient.h"

#include <QString>

#include <functional>

class OneDriveBrowsing;

namespace ui {
class AlertController;
class ViewController;
} // namespace ui

// The dialogs behind the OneDrive item action sheets: each presents an alert from the given
// screen and, once confirmed, runs the client's operation with the completion unchanged. Typed
// paths and names are sent as typed (Graph refuses what it cannot take, and says why).
class ODXActionController {
public:
    using LinkDone = services::OneDriveClient::LinkDone;
    using Done = services::OneDriveClient::Done;
    using ItemDone = services::OneDriveClient::ItemDone;
    using CopyDone = services::OneDriveClient::CopyDone;
    using Conflict = services::OneDriveClient::Conflict;

    // "/drive/root:/<typed>".
    static QString parentReferencePath(const QString &typed);

    static ui::AlertController *shareControllerWithViewCompletion(std::function<void()> view, std::function<void()> edit);
    static void shareItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                          ui::ViewController *viewController, LinkDone completion);
    static void deleteItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                           ui::ViewController *viewController, Done completion);
    static void moveItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                         ui::ViewController *viewController, ItemDone completion);
    static void copyItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                         ui::ViewController *viewController, CopyDone completion);
    static void copyItem(const services::OneDriveItem &item, services::OneDriveClient *client, Conflict conflict,
                         ui::ViewController *viewController, CopyDone completion);
    static void renameItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                           ui::ViewController *viewController, ItemDone completion);
    // The file at path below parentId as "<name>.txt" (its name with percent escapes removed
    // and the extension made "txt").
    static void uploadNewFileWithParent(const QString &parentId, services::OneDriveClient *client, const QString &path,
                                        ItemDone completion);
    static QString plainTextName(const QString &path);
    // The file at path as the item's new content, while the item's cTag still matches.
    static void updateFileContent(const services::OneDriveItem &item, services::OneDriveClient *client,
                                  const QString &path, ItemDone completion);

    // Asks for a name ("Create New Folder") on viewController and creates the folder under
    // parentId; the service gives it a free name when the name is taken. Cancel calls nothing.
    static void createNewFolderWithParentId(const QString &parentId, OneDriveBrowsing *client,
                                            ui::ViewController *viewController, ItemDone completion);

    // Asks for a name ("Create New Text file") on viewController and makes an empty text file
    // of that name under parentId (OneDriveBrowsing::createTextFile). Cancel calls nothing.
    static void createLocalPlainTextFileWithParent(const QString &parentId, OneDriveBrowsing *client,
                                                   ui::ViewController *viewController, ItemDone completion);

    // The error alert of the browser: a title by the error's class, its message, "OK".
    static void showErrorAlert(ui::ViewController *viewController, const services::OneDriveError &error);

    // Copy polling interval (tests shorten it).
    static int copyPollMs;
};
