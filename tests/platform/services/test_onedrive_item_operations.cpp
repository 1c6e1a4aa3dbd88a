/*
 * Tests OneDriveClient's item operations against the fake OneDrive held by OneDriveWorld: sharing
 * links, tag-guarded delete and content upload, rename and move as partial updates, and
 * server-side copy with progress polling. Each test builds a fresh world and takes its signed-in
 * client. It seeds items straight into the fake, calls the client asynchronously and waits on a
 * std::optional that the callback fills. Results are checked both in the callback's answer and in
 * the fake's own state, such as stored bytes, children and the requests it saw.
 */
#include "OneDriveTestSupport.h"

#include <QJsonObject>
#include <QTemporaryDir>

using namespace cloudtest;
using Route = services::fake::FakeOneDrive::Route;

namespace {

// Pairs the item and the error that item callbacks report, so that one optional can hold a whole
// answer.
struct ItemAnswer {
    services::OneDriveItem item;
    services::OneDriveError error;
};

// Sends body as a partial update of item id and waits for the answer. If the wait fails,
// EXPECT_TRUE records it and a default ItemAnswer is returned, so callers' own checks then fail
// instead of reading an empty optional.
ItemAnswer patch(services::OneDriveClient &c, const QString &id, const QJsonObject &body)
{
    std::optional<ItemAnswer> r;
    c.updateItem(id, body, [&](const services::OneDriveItem &item, const services::OneDriveError &e) {
        r = ItemAnswer{item, e};
    });
    EXPECT_TRUE(await(r));
    return r.value_or(ItemAnswer{});
}

TEST(OneDriveItemOperationsTest, SharingLinkOfEitherKind)
{
    OneDriveWorld world;
    auto &c = world.signedInClient();
    const QString id = world.onedrive.addFile("root", "take.m4a", "x");
    // Both link kinds take the same path; the fake's URL embeds the type and then the id, so
    // "view" for id X is expected as .../view/X.
    for (const char *type : {"view", "edit"}) {
        std::optional<QPair<QString, services::OneDriveError>> r;
        c.createLink(id, type, [&](const QString &url, const services::OneDriveError &e) { r = {url, e}; });
        ASSERT_TRUE(await(r));
        EXPECT_TRUE(r->second.ok()) << r->second.message.toStdString();
        EXPECT_EQ(r->first, QStringLiteral("https://1drv.example/%1/%2").arg(type, id));
    }
}

TEST(OneDriveItemOperationsTest, DeleteAndContentUploadOnlyWhileTheTagsMatch)
{
    OneDriveWorld world;
    auto &c = world.signedInClient();
    const QString id = world.onedrive.addFile("root", "take.m4a", "first");
    // Both tags are read before the rename below. The test expects the fake to issue new ones
    // after it, so requests carrying these are refused with 412 (precondition failed).
    const QString staleETag = world.onedrive.eTagOf(id);
    const QString staleCTag = world.onedrive.cTagOf(id);
    world.onedrive.rename(id, "take 2.m4a"); // changed elsewhere meanwhile

    std::optional<services::OneDriveError> deleted;
    c.deleteItem(id, staleETag, [&](const services::OneDriveError &e) { deleted = e; });
    ASSERT_TRUE(await(deleted));
    EXPECT_EQ(deleted->status, 412);
    EXPECT_TRUE(deleted->isServiceError());
    // The refused delete must leave the item in place under its new name.
    EXPECT_FALSE(world.onedrive.childId("root", "take 2.m4a").isEmpty()) << "a stale delete removes nothing";

    // updateContent uploads from a local path, so the new content is written to a temporary file
    // first.
    QTemporaryDir dir;
    const QString local = dir.filePath("new.m4a");
    QFile f(local);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("second");
    f.close();
    std::optional<ItemAnswer> put;
    auto putDone = [&](const services::OneDriveItem &item, const services::OneDriveError &e) {
        put = ItemAnswer{item, e};
    };
    c.updateContent(id, staleCTag, local, putDone);
    ASSERT_TRUE(await(put));
    EXPECT_EQ(put->error.status, 412);
    EXPECT_EQ(world.onedrive.bytesOf(id), "first");

    // Cleared so the next wait only sees the answer to the new request.
    put.reset();
    // With the current cTag the same upload is accepted and replaces "first" with "second".
    c.updateContent(id, world.onedrive.cTagOf(id), local, putDone);
    ASSERT_TRUE(await(put));
    EXPECT_TRUE(put->error.ok()) << put->error.message.toStdString();
    EXPECT_EQ(world.onedrive.bytesOf(id), "second");

    deleted.reset();
    // The eTag is read again here, so it matches whatever tag the fake holds after the content
    // upload.
    c.deleteItem(id, world.onedrive.eTagOf(id), [&](const services::OneDriveError &e) { deleted = e; });
    ASSERT_TRUE(await(deleted));
    EXPECT_TRUE(deleted->ok()) << deleted->message.toStdString();
    EXPECT_TRUE(world.onedrive.childId("root", "take 2.m4a").isEmpty());
}

TEST(OneDriveItemOperationsTest, RenameAndMoveArePartialUpdates)
{
    OneDriveWorld world;
    auto &c = world.signedInClient();
    const QString talks = world.onedrive.addFolder("root", "Talks");
    world.onedrive.addFolder(talks, "2026");
    const QString id = world.onedrive.addFile("root", "take.m4a", "x");

    // Only the name is sent, so the parent stays the root, which the fake reports as
    // "/drive/root:".
    ItemAnswer renamed = patch(c, id, {{"name", "Monday.m4a"}});
    ASSERT_TRUE(renamed.error.ok()) << renamed.error.message.toStdString();
    EXPECT_EQ(renamed.item.name, "Monday.m4a");
    EXPECT_EQ(renamed.item.parentPath, "/drive/root:");

    // Only parentReference is sent; the name given by the rename must survive the move.
    ItemAnswer moved = patch(c, id, {{"parentReference", QJsonObject{{"path", "/drive/root:/Talks/2026"}}}});
    ASSERT_TRUE(moved.error.ok()) << moved.error.message.toStdString();
    EXPECT_EQ(moved.item.parentPath, "/drive/root:/Talks/2026");
    EXPECT_EQ(moved.item.name, "Monday.m4a");

    // A parent path that names no folder is answered with 404.
    ItemAnswer nowhere = patch(c, id, {{"parentReference", QJsonObject{{"path", "/drive/root:/Missing"}}}});
    EXPECT_EQ(nowhere.error.status, 404);
}

TEST(OneDriveItemOperationsTest, CopyReportsProgressThenTheCopyPollingTheMonitorWithoutTheToken)
{
    OneDriveWorld world;
    auto &c = world.signedInClient();
    const QString talks = world.onedrive.addFolder("root", "Talks");
    const QString id = world.onedrive.addFile("root", "take.m4a", "bytes");
    // With copyPolls at 2 the test expects three progress reports (notStarted, then inProgress
    // twice) and three monitor requests before the copy completes.
    world.onedrive.copyPolls = 2;

    QStringList statuses;
    std::optional<ItemAnswer> final;
    c.copyItem(
        id, "take.m4a", "/drive/root:/Talks", services::OneDriveClient::Conflict::Unset,
        [&](const services::OneDriveItem &item, const QString &status, const services::OneDriveError &e) {
            // A callback with no valid item and no error is a progress report; anything else ends
            // the copy.
            if (!item.isValid() && e.ok()) {
                statuses << status;
                return;
            }
            final = ItemAnswer{item, e};
        },
        10);
    ASSERT_TRUE(await(final));
    ASSERT_TRUE(final->error.ok()) << final->error.message.toStdString();
    EXPECT_EQ(final->item.name, "take.m4a");
    EXPECT_EQ(final->item.parentPath, "/drive/root:/Talks");
    EXPECT_EQ(world.onedrive.bytesOf(world.onedrive.childId(talks, "take.m4a")), "bytes");
    EXPECT_FALSE(world.onedrive.childId("root", "take.m4a").isEmpty()) << "the original stays";
    EXPECT_EQ(statuses, QStringList({"notStarted", "inProgress", "inProgress"}));

    // Each request the fake saw on the monitor route is counted, and each must have arrived
    // without an Authorization header.
    int monitorCalls = 0;
    for (const auto &seen : world.onedrive.requests()) {
        if (seen.route == Route::Monitor) {
            ++monitorCalls;
            EXPECT_TRUE(seen.authorization.isEmpty()) << "the monitor got the token";
        }
    }
    EXPECT_EQ(monitorCalls, 3);

    // A clash found by the copy ends it with the service's reason.
    final.reset();
    // take.m4a now exists in Talks from the first copy, so with Conflict::Fail the fake reports a
    // clash. Progress reports are ignored here, and the final error must carry the service's
    // message unchanged.
    c.copyItem(
        id, "take.m4a", "/drive/root:/Talks", services::OneDriveClient::Conflict::Fail,
        [&](const services::OneDriveItem &item, const QString &, const services::OneDriveError &e) {
            if (item.isValid() || !e.ok())
                final = ItemAnswer{item, e};
        },
        10);
    ASSERT_TRUE(await(final));
    EXPECT_FALSE(final->error.ok());
    EXPECT_EQ(final->error.message, "The name is taken.");
}

} // namespace
