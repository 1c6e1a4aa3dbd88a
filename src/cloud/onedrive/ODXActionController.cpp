/*
 * Builds the alerts behind OneDrive item actions and, when the user confirms, calls the client
 * with the caller's completion. Each confirm closure captures copies of the item's id (and its
 * name or eTag where needed) plus a QPointer to the client or browsing object. A confirm tapped
 * after that object is destroyed therefore does nothing, and no completion runs. Dialogs that take
 * text share askForText, which tracks the field's text in a shared string as it changes, and the
 * confirm action reads that string. Cancel buttons carry no action, so cancelling never calls a
 * completion. The upload and content-update helpers call the client directly, without a dialog.
 */
#include "cloud/onedrive/ODXActionController.h"

#include "cloud/onedrive/OneDriveBrowsing.h"
#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/ViewController.h"

#include "platform/ui/presentation/AlertController.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QLineEdit>
#include <QPointer>
#include <QUrl>

// Interval in milliseconds handed to the client's copyItem. Being static, a change affects every
// copy started afterwards.
int ODXActionController::copyPollMs = 1000;

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

// An alert with one text field; confirm gets the typed text.
void askForText(ui::ViewController *viewController, const QString &title, const QString &placeholder,
                const QString &confirmTitle, std::function<void(const QString &)> confirm)
{
    // The alert has no message; the title, placeholder and confirm label come from the caller.
    auto *alert = ui::AlertController::create(title, QString());
    alert->addTextField([placeholder](QLineEdit *field) { field->setPlaceholderText(placeholder); });
    QPointer<ui::AlertController> guard(alert);
    // The field is read before the alert goes.
    auto typed = std::make_shared<QString>();
    // The connection's context object is the alert, so the connection ends with the alert; the
    // shared string lives on through the captures.
    QObject::connect(alert->textFields().first(), &QLineEdit::textChanged, alert,
                     [typed](const QString &text) { *typed = text; });
    alert->addAction(
        ui::AlertAction(confirmTitle, ui::AlertAction::Style::Default, [typed, confirm] { confirm(*typed); }));
    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    // askForText returns once the alert is presented; confirm runs later, only if the confirm
    // button is tapped.
    viewController->presentViewController(alert, true);
}

} // namespace

QString ODXActionController::parentReferencePath(const QString &typed)
{
    // Example: "Docs/Reports" gives "/drive/root:/Docs/Reports"; the typed text is inserted as is.
    return QStringLiteral("/drive/root:/%1").arg(typed);
}

ui::AlertController *ODXActionController::shareControllerWithViewCompletion(std::function<void()> view,
                                                                            std::function<void()> edit)
{
    // Each of the two choices runs the caller's closure; Cancel runs none.
    auto *alert = ui::AlertController::create(loc("What Kind of Link?"), QString());
    alert->addAction(ui::AlertAction(loc("View Only"), ui::AlertAction::Style::Default, std::move(view)));
    alert->addAction(ui::AlertAction(loc("Edit"), ui::AlertAction::Style::Default, std::move(edit)));
    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    return alert;
}

void ODXActionController::shareItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                    ui::ViewController *viewController, LinkDone completion)
{
    QPointer<services::OneDriveClient> c(client);
    const QString id = item.id;
    // Both choices share this closure and differ only in the link type they pass, "view" or
    // "edit".
    auto link = [c, id, completion](const QString &type) {
        if (c)
            c->createLink(id, type, completion);
    };
    viewController->presentViewController(shareControllerWithViewCompletion([link] { link(QStringLiteral("view")); },
                                                                            [link] { link(QStringLiteral("edit")); }),
                                          true);
}

void ODXActionController::deleteItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                     ui::ViewController *viewController, Done completion)
{
    auto *alert = ui::AlertController::create(loc("Are you sure you want to delete %@").arg(item.name),
                                              loc("This action is final"));
    QPointer<services::OneDriveClient> c(client);
    const QString id = item.id;
    // The id and eTag are copied when the alert is built, and both are passed to deleteItem when
    // Delete is tapped.
    const QString eTag = item.eTag;
    alert->addAction(ui::AlertAction(loc("Delete"), ui::AlertAction::Style::Destructive, [c, id, eTag, completion] {
        if (c)
            c->deleteItem(id, eTag, completion);
    }));
    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    viewController->presentViewController(alert, true);
}

void ODXActionController::moveItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                   ui::ViewController *viewController, ItemDone completion)
{
    QPointer<services::OneDriveClient> c(client);
    const QString id = item.id;
    askForText(viewController, loc("Move Item"), loc("Enter Path from root"), loc("Move"),
               [c, id, completion](const QString &typed) {
                   if (c)
                       c->updateItem(id,
                                     {{QStringLiteral("parentReference"),
                                       QJsonObject{{QStringLiteral("path"), parentReferencePath(typed)}}}},
                                     completion);
               });
}

void ODXActionController::copyItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                   ui::ViewController *viewController, CopyDone completion)
{
    // This overload passes Conflict::Unset through to the client's copyItem.
    copyItem(item, client, Conflict::Unset, viewController, std::move(completion));
}

void ODXActionController::copyItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                   Conflict conflict, ui::ViewController *viewController, CopyDone completion)
{
    QPointer<services::OneDriveClient> c(client);
    const QString id = item.id;
    const QString name = item.name;
    askForText(viewController, loc(" Copy %@").arg(item.name), loc("Enter Path from root"), loc("Copy"),
               [c, id, name, conflict, completion](const QString &typed) {
                   if (c)
                       c->copyItem(id, name, parentReferencePath(typed), conflict, completion, copyPollMs);
               });
}

void ODXActionController::renameItem(const services::OneDriveItem &item, services::OneDriveClient *client,
                                     ui::ViewController *viewController, ItemDone completion)
{
    QPointer<services::OneDriveClient> c(client);
    const QString id = item.id;
    askForText(viewController, loc(" Rename %@").arg(item.name), loc("Enter New Name"), loc("Rename"),
               [c, id, completion](const QString &typed) {
                   // Only the name field is sent, so the item stays in its folder.
                   if (c)
                       c->updateItem(id, {{QStringLiteral("name"), typed}}, completion);
               });
}

QString ODXActionController::plainTextName(const QString &path)
{
    // The last path component is percent-decoded as UTF-8 and then handed to textFileName; e.g.
    // "/tmp/My%20Notes.md" becomes "My Notes.md" before that call.
    return OneDriveBrowsing::textFileName(QUrl::fromPercentEncoding(QFileInfo(path).fileName().toUtf8()));
}

void ODXActionController::uploadNewFileWithParent(const QString &parentId, services::OneDriveClient *client,
                                                  const QString &path, ItemDone completion)
{
    // Unlike the dialog actions, this calls the client directly, so the caller must pass a client
    // that is not null.
    client->upload(path, parentId, plainTextName(path), std::move(completion));
}

void ODXActionController::updateFileContent(const services::OneDriveItem &item, services::OneDriveClient *client,
                                            const QString &path, ItemDone completion)
{
    // The item's cTag is passed to the client along with its id.
    client->updateContent(item.id, item.cTag, path, std::move(completion));
}

void ODXActionController::createNewFolderWithParentId(const QString &parentId, OneDriveBrowsing *client,
                                                      ui::ViewController *viewController, ItemDone completion)
{
    // Without a screen nothing is shown, and the completion is never called.
    if (!viewController)
        return;
    auto *alert = ui::AlertController::create(loc("Create New Folder"), QString());
    alert->addTextField([](QLineEdit *field) { field->setPlaceholderText(loc("New Folder")); });
    // The field's text is read before the alert goes away.
    auto name = std::make_shared<QString>();
    // value(0) gives null when the alert has no field. Then no connection is made, and OK sends an
    // empty name.
    if (QLineEdit *field = alert->textFields().value(0))
        QObject::connect(field, &QLineEdit::textChanged, alert, [name](const QString &text) { *name = text; });
    QPointer<OneDriveBrowsing> browsing(client);
    // The name is read from the shared string when OK is tapped. Note that createFolder takes
    // parentId before the name.
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [browsing, parentId, name, completion] {
        if (browsing)
            browsing->createFolder(parentId, *name, completion);
    }));
    alert->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    viewController->presentViewController(alert, true);
}

void ODXActionController::createLocalPlainTextFileWithParent(const QString &parentId, OneDriveBrowsing *client,
                                                             ui::ViewController *viewController, ItemDone completion)
{
    if (!viewController)
        return;
    QPointer<OneDriveBrowsing> browsing(client);
    askForText(viewController, loc("Create New Text file"), loc("NewFile"), loc("OK"),
               [browsing, parentId, completion](const QString &typed) {
                   // createTextFile gets the parent and the name exactly as typed.
                   if (browsing)
                       browsing->createTextFile(parentId, typed, completion);
               });
}

void ODXActionController::showErrorAlert(ui::ViewController *viewController, const services::OneDriveError &error)
{
    if (!viewController)
        return;
    // The title is chosen by OneDriveBrowsing from the error, and the body is the error's message.
    auto *alert = ui::AlertController::create(OneDriveBrowsing::errorAlertTitle(error), error.message);
    alert->addAction(ui::AlertAction(loc("OK")));
    viewController->presentViewController(alert, true);
}
