/*
 * Tests the Box file calls against a fake Box through a fixture whose world is already signed in.
 * The fixture's helpers start an asynchronous call, wait for its callback and return what it gave,
 * or default values on a timeout. The tests cover paged listing, form uploads and chunked upload
 * sessions with digests, downloads that pass through a download host, refusal of unsafe names,
 * folder creation and deletion by kind, token refresh when several requests are refused at once or
 * the keychain write is slow, and logout. Faults are injected per route with a count of requests
 * they affect, and the fake's request log is read back to count routes and inspect headers.
 */
#include "platform/services/BoxTestSupport.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace cloudtest;
using services::BoxError;
using services::BoxFiles;
using services::BoxItem;
using Route = services::fake::FakeBox::Route;
using Fault = services::fake::FakeBox::Fault;

namespace {

class BoxFilesTest : public ::testing::Test {
protected:
    // signedIn returns the files object of the signed-in account, or null; downloads go into the
    // local folder made here.
    void SetUp() override
    {
        files = world.signedIn();
        ASSERT_TRUE(files);
        local = world.home.makeFolder(QStringLiteral("Takes"));
    }

    struct Listing {
        QList<BoxItem> items;
        BoxError error;
    };
    // The second argument lets a test list through another client's files object instead of the
    // fixture's.
    Listing list(const QString &folderId, BoxFiles *with = nullptr)
    {
        std::optional<Listing> r;
        (with ? with : files)->folderItems(folderId, [&](const QList<BoxItem> &items, const BoxError &e) {
            r = Listing{items, e};
        });
        EXPECT_TRUE(await(r));
        return r.value_or(Listing{});
    }

    std::pair<BoxItem, BoxError> upload(const QString &path, const QString &folderId, const QString &name)
    {
        std::optional<std::pair<BoxItem, BoxError>> r;
        files->uploadFile(path, folderId, name, [&](const BoxItem &item, const BoxError &e) { r = {item, e}; });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<BoxItem, BoxError>{});
    }

    // An empty placer is the default; every download lands in the fixture's local folder.
    std::pair<QString, BoxError> download(const QString &fileId, const QString &name, BoxFiles::Placer place = {})
    {
        std::optional<std::pair<QString, BoxError>> r;
        files->downloadFile(fileId, -1, local, name, place, [&](const QString &path, const BoxError &e) {
            r = {path, e};
        });
        EXPECT_TRUE(await(r, 60000));
        return r.value_or(std::pair<QString, BoxError>{});
    }

    // Source files live in a folder apart from local, so downloads into local never meet them.
    QString localFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = world.home.makeFolder(QStringLiteral("Source")) + QLatin1Char('/') + name;
        writeFile(path, bytes);
        return path;
    }

    BoxWorld world;
    BoxFiles *files = nullptr;
    QString local;
};

TEST_F(BoxFilesTest, ListsEveryPageOfALargeFolderInOrder)
{
    QStringList expected;
    // Item i is a file when i % 500 == 0 (0, 500, ..., 2000), otherwise a web link when i % 3 ==
    // 0, else a folder; names are padded to four digits, "item 0007", so listing order equals
    // insertion order.
    for (int i = 0; i < 2500; ++i) {
        const QString name = QStringLiteral("item %1").arg(i, 4, 10, QLatin1Char('0'));
        if (i % 500 == 0)
            world.box.addFile(QStringLiteral("0"), name + ".m4a", "x");
        else if (i % 3 == 0)
            world.box.addWebLink(QStringLiteral("0"), name);
        else
            world.box.addFolder(QStringLiteral("0"), name);
        expected << (i % 500 == 0 ? name + ".m4a" : name);
    }
    const Listing all = list(QStringLiteral("0"));
    ASSERT_TRUE(all.error.ok()) << all.error.message.toStdString();
    QStringList names;
    for (const BoxItem &item : all.items)
        names << item.name;
    EXPECT_EQ(names, expected);
    // 2500 items at 1000 a page need three page requests.
    EXPECT_EQ(world.box.count(Route::Items), 3) << "1000 a page";
    // Item 0 is a file, item 1 is a folder (1 % 3 != 0) and item 3 is a web link (3 % 3 == 0).
    EXPECT_EQ(all.items.first().kind, BoxItem::Kind::File);
    EXPECT_EQ(all.items.at(1).kind, BoxItem::Kind::Folder);
    EXPECT_EQ(all.items.at(3).kind, BoxItem::Kind::WebLink);

    std::optional<std::pair<BoxItem, BoxError>> root;
    files->folderInfo(QStringLiteral("0"), [&](const BoxItem &f, const BoxError &e) { root = {f, e}; });
    ASSERT_TRUE(await(root));
    EXPECT_EQ(root->first.name, QStringLiteral("All Files"));
    EXPECT_EQ(root->first.kind, BoxItem::Kind::Folder);

    // A page that fails after its retries ends the listing with the error.
    world.box.inject(Route::Items, boxFault(404), 1);
    const Listing missing = list(QStringLiteral("0"));
    EXPECT_EQ(missing.error.kind, BoxError::Kind::NotFound);
}

TEST_F(BoxFilesTest, UploadsAFormStreamedFromTheFileWithItsDigest)
{
    // 300 KiB plus 7 bytes, so the body is not a whole number of KiB.
    const QByteArray bytes = randomBytes(300 * 1024 + 7);
    const QString path = localFile(QStringLiteral("Take \"1\".m4a"), bytes);
    std::vector<std::pair<qint64, qint64>> progress;
    std::optional<std::pair<BoxItem, BoxError>> r;
    files->uploadFile(
        path, QStringLiteral("0"), QStringLiteral("Take \"1\".m4a"),
        [&](const BoxItem &item, const BoxError &e) {
            r = {item, e};
        },
        [&](qint64 done, qint64 total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(await(r));
    ASSERT_TRUE(r->second.ok()) << r->second.message.toStdString();
    EXPECT_EQ(r->first.name, QStringLiteral("Take \"1\".m4a"));
    EXPECT_EQ(world.box.bytes(r->first.id), bytes);
    const QByteArray sha1 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
    // The fake records the Content-MD5 header as contentMd5; its value is compared with the SHA-1
    // hex of the bytes.
    EXPECT_EQ(world.box.requests().last().contentMd5, sha1);
    EXPECT_EQ(r->first.sha1.toLatin1(), sha1);
    ASSERT_FALSE(progress.empty());
    // The last progress report has both done and total equal to the file size.
    EXPECT_EQ(progress.back().first, bytes.size());
    EXPECT_EQ(progress.back().second, bytes.size());

    // The same name again: Box's name clash, nothing stored.
    const auto again = upload(path, QStringLiteral("0"), QStringLiteral("take \"1\".M4A"));
    EXPECT_EQ(again.second.kind, BoxError::Kind::NameInUse);
    EXPECT_EQ(again.second.status, 409);
    EXPECT_EQ(world.box.children(QStringLiteral("0")).size(), 1);

    // An empty file goes up too.
    const auto empty = upload(localFile(QStringLiteral("empty.txt"), QByteArray()), QStringLiteral("0"),
                              QStringLiteral("empty.txt"));
    EXPECT_TRUE(empty.second.ok()) << empty.second.message.toStdString();
}

TEST_F(BoxFilesTest, TheServiceRefusesAFormWhoseDigestDoesNotMatch)
{
    const QString path = localFile(QStringLiteral("a.m4a"), "the bytes that are sent");
    // Built by hand and sent straight through the transport, bypassing uploadFile: the multipart
    // form is the body prefix, then the file's bytes, then the suffix, with the header digest
    // taken from different bytes.
    net::ApiRequest r;
    r.url = QUrl(world.box.uploadBaseUrl().toString() + "/2.0/files/content");
    r.headers = {{"Content-Type", "multipart/form-data; boundary=xyz"},
                 {"Content-MD5", QCryptographicHash::hash("other bytes", QCryptographicHash::Sha1).toHex()}};
    r.body = "--xyz\r\nContent-Disposition: form-data; "
             "name=\"attributes\"\r\n\r\n{\"name\":\"a.m4a\",\"parent\":{\"id\":\"0\"}}"
             "\r\n--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.m4a\"\r\n\r\n";
    r.bodyFile = path;
    r.bodySuffix = "\r\n--xyz--\r\n";
    std::optional<BoxError> e;
    files->transport().send(
        r, [&](const net::ApiResponse &resp, const net::TransferError &t) { e = BoxError::from(resp, t); });
    ASSERT_TRUE(await(e));
    EXPECT_EQ(e->kind, BoxError::Kind::BadDigest);
    EXPECT_EQ(e->status, 400);
    EXPECT_TRUE(world.box.children(QStringLiteral("0")).isEmpty());

    // The file before the attributes is refused as well.
    r.body = "--xyz\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.m4a\"\r\n\r\n";
    // Drops the last header, Content-MD5, so this second request is refused for its part order and
    // not for a digest.
    r.headers.removeLast();
    e.reset();
    files->transport().send(
        r, [&](const net::ApiResponse &resp, const net::TransferError &t) { e = BoxError::from(resp, t); });
    ASSERT_TRUE(await(e));
    EXPECT_EQ(e->status, 400);
    EXPECT_TRUE(world.box.children(QStringLiteral("0")).isEmpty());
}

TEST_F(BoxFilesTest, LargeFilesGoInAnUploadSessionOfDigestedParts)
{
    BoxFiles::Options o = files->options();
    // A 1 MiB threshold; the file below is 1 MiB plus 12345 bytes, so it goes in a session.
    o.chunkedUploadThreshold = 1 << 20;
    files->setOptions(o);
    // With 256 KiB parts the file makes four full parts and one of 12345 bytes, five in all; the
    // injected 500 adds one resend, hence 5 + 1 part requests.
    world.box.partSize = 256 * 1024;
    world.box.commitWaits = 2; // 202 + Retry-After: 0 twice, then the file
    const QByteArray bytes = randomBytes((1 << 20) + 12345, 11);
    const QString path = localFile(QStringLiteral("long.m4a"), bytes);
    world.box.inject(Route::Part, boxFault(500), 1); // a part sent again

    qint64 last = 0;
    bool monotonic = true;
    std::optional<std::pair<BoxItem, BoxError>> r;
    files->uploadFile(
        path, QStringLiteral("0"), QStringLiteral("long.m4a"),
        [&](const BoxItem &item, const BoxError &e) {
            r = {item, e};
        },
        [&](qint64 done, qint64) {
            // Stays true only if every progress report is at least the one before.
            monotonic = monotonic && done >= last;
            last = done;
        });
    ASSERT_TRUE(await(r));
    ASSERT_TRUE(r->second.ok()) << r->second.message.toStdString();
    EXPECT_EQ(world.box.bytes(r->first.id), bytes);
    EXPECT_EQ(world.box.count(Route::Upload), 0) << "no form upload";
    EXPECT_EQ(world.box.count(Route::Session), 1);
    EXPECT_EQ(world.box.count(Route::Part), 5 + 1);
    // Two 202 answers from commitWaits plus the final commit make three commit requests.
    EXPECT_EQ(world.box.count(Route::Commit), 3);
    for (const auto &seen : world.box.requests()) {
        if (seen.route == Route::Part || seen.route == Route::Commit) {
            // Every part and commit request must carry a Digest header beginning "sha=".
            EXPECT_TRUE(seen.digest.startsWith("sha=")) << seen.path.toStdString();
        }
    }
    EXPECT_EQ(last, bytes.size());
    EXPECT_TRUE(monotonic);
    EXPECT_EQ(world.box.openSessions(), 0);

    // A part refused for its digest ends the upload and the session.
    world.box.inject(Route::Part, boxFault(400, "bad_digest"), 1);
    const auto refused = upload(path, QStringLiteral("0"), QStringLiteral("other.m4a"));
    EXPECT_EQ(refused.second.kind, BoxError::Kind::BadDigest);
    // Waited for, since the session may close after the upload's callback has run.
    EXPECT_TRUE(waitUntil([&] { return world.box.openSessions() == 0; })) << "aborted";
    EXPECT_TRUE(world.box.childId(QStringLiteral("0"), QStringLiteral("other.m4a")).isEmpty());

    // A name in use is refused when the session is asked for.
    const auto clash = upload(path, QStringLiteral("0"), QStringLiteral("LONG.m4a"));
    EXPECT_EQ(clash.second.kind, BoxError::Kind::NameInUse);

    // A file cut short once its session is asked for fails as unreadable and ends the session.
    std::optional<std::pair<BoxItem, BoxError>> cut;
    files->uploadFile(path, QStringLiteral("0"), QStringLiteral("cut.m4a"), [&](const BoxItem &item, const BoxError &e) {
        cut = {item, e};
    });
    // The file is shrunk to 1000 bytes after uploadFile has returned and before await runs the
    // event loop.
    ASSERT_TRUE(QFile::resize(path, 1000));
    ASSERT_TRUE(await(cut));
    EXPECT_EQ(cut->second.kind, BoxError::Kind::Local) << cut->second.message.toStdString();
    EXPECT_TRUE(waitUntil([&] { return world.box.openSessions() == 0; })) << "aborted";
    EXPECT_TRUE(world.box.childId(QStringLiteral("0"), QStringLiteral("cut.m4a")).isEmpty());
}

TEST_F(BoxFilesTest, DownloadsHopToTheDownloadHostWithoutTheToken)
{
    const QByteArray bytes = randomBytes(200 * 1024, 3);
    const QString id = world.box.addFile(QStringLiteral("0"), QStringLiteral("take.m4a"), bytes);
    // The first two content requests get 202 with Retry-After, so three reach the Content route.
    world.box.notReady = 2; // 202 + Retry-After twice first

    const auto [path, error] = download(id, QStringLiteral("take.m4a"));
    ASSERT_TRUE(error.ok()) << error.message.toStdString();
    EXPECT_EQ(path, local + QStringLiteral("/take.m4a"));
    EXPECT_EQ(readAll(path), bytes);
    EXPECT_EQ(world.box.count(Route::Content), 3);
    int apiCalls = 0;
    for (const auto &seen : world.box.requests())
        if (seen.route == Route::Content)
            apiCalls += seen.authorization.startsWith("Bearer ");
    // Every request to the API origin carries the bearer token.
    EXPECT_EQ(apiCalls, 3) << "the API origin gets the token";
    // Exactly one request reached the download host, and it had no Authorization header.
    ASSERT_EQ(world.box.downloadAuthorizations().size(), 1);
    EXPECT_TRUE(world.box.downloadAuthorizations().first().isEmpty()) << "the download host never does";
    EXPECT_EQ(namesIn(local), QStringList{"take.m4a"});
}

TEST_F(BoxFilesTest, AFailedDownloadLeavesNothingAndAnExistingFileStays)
{
    const QByteArray bytes = randomBytes(300 * 1024, 5);
    const QString id = world.box.addFile(QStringLiteral("0"), QStringLiteral("take.m4a"), bytes);

    // Cut three times (every retry): no partial file.
    Fault cut;
    // Each faulted download body ends after 1000 bytes; four such faults are injected.
    cut.cutAfterBodyBytes = 1000;
    world.box.inject(Route::Download, cut, 4);
    const auto failed = download(id, QStringLiteral("take.m4a"));
    EXPECT_EQ(failed.second.kind, BoxError::Kind::Network);
    EXPECT_TRUE(namesIn(local).isEmpty()) << namesIn(local).join(',').toStdString();
    // Later downloads in this test get the whole body.
    world.box.clearFaults();

    // An existing file is not replaced; with a placer the download goes where it says.
    writeFile(local + "/take.m4a", "mine");
    // With no placer an existing file of the same name makes the download fail and leaves the file
    // as it was.
    const auto exists = download(id, QStringLiteral("take.m4a"));
    EXPECT_FALSE(exists.second.ok());
    EXPECT_EQ(readAll(local + "/take.m4a"), "mine");
    // The placer gets the finished temporary file and returns where it put it, or an empty string
    // if the rename failed; its second argument is not used here.
    const auto placed = download(id, QStringLiteral("take.m4a"), [&](const QString &temp, QString *) {
        const QString to = local + "/take 1.m4a";
        return QFile::rename(temp, to) ? to : QString();
    });
    ASSERT_TRUE(placed.second.ok()) << placed.second.message.toStdString();
    EXPECT_EQ(readAll(local + "/take 1.m4a"), bytes);
    EXPECT_EQ(readAll(local + "/take.m4a"), "mine");
    QStringList names = namesIn(local);
    names.sort();
    EXPECT_EQ(names, (QStringList{"take 1.m4a", "take.m4a"}));
}

TEST_F(BoxFilesTest, HostileNamesNeverLeaveTheFolder)
{
    const QString id = world.box.addFile(QStringLiteral("0"), QStringLiteral("x"), "payload");
    // The parent of local, checked afterwards to show nothing escaped upward.
    const QString outside = QFileInfo(local).path();
    const QStringList before = namesIn(outside);
    // A name with an embedded NUL character, alongside traversal, absolute, empty, slash, newline
    // and 300-character names.
    const QString nul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    for (const QString &name :
         {QStringLiteral("../escape.m4a"), QStringLiteral("../../escape"), QStringLiteral(".."), QStringLiteral("."),
          QString(), QStringLiteral("a/b.m4a"), QStringLiteral("/tmp/abs.m4a"), QStringLiteral("sub/../../up"), nul,
          QStringLiteral("line\nbreak"), QString(300, QLatin1Char('n'))}) {
        const auto r = download(id, name);
        EXPECT_EQ(r.second.kind, BoxError::Kind::UnsafeName) << name.toStdString();
        EXPECT_TRUE(r.first.isEmpty());
    }
    EXPECT_TRUE(namesIn(local).isEmpty());
    EXPECT_EQ(namesIn(outside), before);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/abs.m4a")));
    // No request reached the download host, so every name was refused before any download began.
    EXPECT_TRUE(world.box.downloadAuthorizations().isEmpty()) << "refused before asking the service";
}

TEST_F(BoxFilesTest, FoldersAreMadeAndItemsDeletedByKind)
{
    std::optional<std::pair<BoxItem, BoxError>> made;
    files->createFolder(QStringLiteral("Takes"), QStringLiteral("0"), [&](const BoxItem &f, const BoxError &e) {
        made = {f, e};
    });
    ASSERT_TRUE(await(made));
    ASSERT_TRUE(made->second.ok());
    EXPECT_EQ(made->first.kind, BoxItem::Kind::Folder);
    const QString folder = made->first.id;
    world.box.addFile(folder, QStringLiteral("inner.m4a"), "x");
    const QString sub = world.box.addFolder(folder, QStringLiteral("sub"));
    world.box.addFile(sub, QStringLiteral("deep.m4a"), "y");
    const QString file = world.box.addFile(QStringLiteral("0"), QStringLiteral("f.m4a"), "z");
    const QString link = world.box.addWebLink(QStringLiteral("0"), QStringLiteral("link"));

    made.reset();
    // Differs from "Takes" only in case and is refused as a name in use.
    files->createFolder(QStringLiteral("takes"), QStringLiteral("0"), [&](const BoxItem &f, const BoxError &e) {
        made = {f, e};
    });
    ASSERT_TRUE(await(made));
    EXPECT_EQ(made->second.kind, BoxError::Kind::NameInUse);

    // Deletes by kind and returns the error, or a default one if no answer came.
    auto remove = [&](BoxItem::Kind kind, const QString &id) {
        std::optional<BoxError> e;
        files->deleteItem(kind, id, [&](const BoxError &x) { e = x; });
        EXPECT_TRUE(await(e));
        return e.value_or(BoxError{});
    };
    EXPECT_TRUE(remove(BoxItem::Kind::Folder, folder).ok());
    // Deleting the folder also removed its subfolder and that subfolder's file.
    EXPECT_FALSE(world.box.contains(sub)) << "recursive";
    // A file id deleted as a web link is not found; the file is then still there to delete as a
    // file.
    EXPECT_EQ(remove(BoxItem::Kind::WebLink, file).kind, BoxError::Kind::NotFound) << "by its own kind only";
    EXPECT_TRUE(remove(BoxItem::Kind::File, file).ok());
    EXPECT_TRUE(remove(BoxItem::Kind::WebLink, link).ok());
    // Kind Other is refused, whatever the id.
    EXPECT_FALSE(remove(BoxItem::Kind::Other, QStringLiteral("1")).ok());
    EXPECT_TRUE(world.box.children(QStringLiteral("0")).isEmpty());

    std::optional<QString> me;
    files->currentUser([&](const QString &id, const QString &, const BoxError &) { me = id; });
    ASSERT_TRUE(await(me));
    EXPECT_EQ(*me, world.box.userId);
}

TEST_F(BoxFilesTest, ParallelRejectedTokensMakeOneRefreshWhoseTokenIsStoredFirst)
{
    world.box.addFolder(QStringLiteral("0"), QStringLiteral("a"));
    // Both listings below are refused, so both need a new access token.
    world.box.auth().expireAccessTokens(); // the service no longer takes the token
    std::optional<Listing> first;
    std::optional<Listing> second;
    files->folderItems(QStringLiteral("0"), [&](const QList<BoxItem> &i, const BoxError &e) { first = Listing{i, e}; });
    files->folderItems(QStringLiteral("0"), [&](const QList<BoxItem> &i, const BoxError &e) {
        second = Listing{i, e};
    });
    ASSERT_TRUE(await(first));
    ASSERT_TRUE(await(second));
    EXPECT_TRUE(first->error.ok()) << first->error.message.toStdString();
    EXPECT_TRUE(second->error.ok()) << second->error.message.toStdString();
    // Two refused requests lead to one refresh, and no refresh token is sent twice.
    EXPECT_EQ(world.box.auth().refreshes, 1);
    EXPECT_EQ(world.box.auth().reusedRefreshTokens, 0);

    // The keychain holds the new refresh token: a later run refreshes with it.
    BoxWorld::fastRetries(files);
    // A second client loads its users from the keychain, as a later run would.
    services::BoxClient later;
    std::optional<services::SessionResult> loaded;
    later.loadUsers([&](const services::SessionResult &r) { loaded = r; });
    ASSERT_TRUE(await(loaded));
    // Expired again so the reloaded client must refresh with the refresh token it read from the
    // keychain.
    world.box.auth().expireAccessTokens();
    BoxFiles *again = later.files(world.box.userId);
    ASSERT_TRUE(again);
    const Listing afterRestart = list(QStringLiteral("0"), again);
    EXPECT_TRUE(afterRestart.error.ok()) << afterRestart.error.message.toStdString();
    // That refresh is the second in all and reuses no token, so the stored token was the newest
    // one.
    EXPECT_EQ(world.box.auth().refreshes, 2);
    EXPECT_EQ(world.box.auth().reusedRefreshTokens, 0);
}

// Writes wait until released (a slow keychain); reads and removals go straight through.
class HeldKeychain : public keychain::Keychain {
public:
    explicit HeldKeychain(std::shared_ptr<keychain::MemoryKeychain> inner)
        : m_inner(std::move(inner))
    {
    }
    void read(const QString &s, const QString &a, QObject *c, Completion done) override
    {
        m_inner->read(s, a, c, done);
    }
    void remove(const QString &s, const QString &a, QObject *c, Completion done) override
    {
        m_inner->remove(s, a, c, done);
    }
    // While hold is set the write is queued with its arguments and a copy of the inner pointer,
    // which keeps the memory keychain alive until it runs.
    void write(const QString &s, const QString &a, const QByteArray &secret, QObject *c, Completion done) override
    {
        if (!hold) {
            m_inner->write(s, a, secret, c, done);
            return;
        }
        held.append([=, inner = m_inner] { inner->write(s, a, secret, c, done); });
    }
    // hold is cleared first so writes started by a replayed write go straight through;
    // std::exchange empties the queue before any write runs.
    void release()
    {
        hold = false;
        for (auto &write : std::exchange(held, {}))
            write();
    }
    bool hold = false;
    QList<std::function<void()>> held;

private:
    std::shared_ptr<keychain::MemoryKeychain> m_inner;
};

TEST_F(BoxFilesTest, ARefreshedTokenIsUsedOnlyOnceItsSuccessorIsStored)
{
    auto held = std::make_shared<HeldKeychain>(world.keychain);
    // From here the environment hands out the holding keychain in place of the memory one.
    world.home.env().set<keychain::Keychain>(held);
    held->hold = true;
    world.box.auth().expireAccessTokens();

    std::optional<Listing> first;
    std::optional<Listing> second;
    files->folderItems(QStringLiteral("0"), [&](const QList<BoxItem> &i, const BoxError &e) { first = Listing{i, e}; });
    // The refresh has happened once its successor token's write is queued.
    ASSERT_TRUE(waitUntil([&] { return !held->held.isEmpty(); }));
    EXPECT_EQ(world.box.auth().refreshes, 1);
    // Meanwhile another request asks for a token: it waits as well.
    files->folderItems(QStringLiteral("0"), [&](const QList<BoxItem> &i, const BoxError &e) {
        second = Listing{i, e};
    });
    // Gives the second listing time to go out if it did not wait.
    QTest::qWait(200);
    // Only the first, refused request reached the fake; neither listing has answered while the
    // write is held.
    EXPECT_EQ(world.box.count(Route::Items), 1) << "only the refused request went out";
    EXPECT_FALSE(first.has_value());
    EXPECT_FALSE(second.has_value());

    held->release();
    ASSERT_TRUE(await(first));
    ASSERT_TRUE(await(second));
    EXPECT_TRUE(first->error.ok());
    EXPECT_TRUE(second->error.ok());
    // Both listings share that one refresh.
    EXPECT_EQ(world.box.auth().refreshes, 1);
    const QStringList secrets = world.box.auth().issuedSecrets();
    // The stored accounts item holds the newest issued secret.
    EXPECT_TRUE(world.keychain->value("org.murmelo.box", "accounts").contains(secrets.last().toUtf8()));
}

TEST_F(BoxFilesTest, LogoutRevokesAndNoSecretIsLeftOutsideTheKeychain)
{
    LogCapture logs;
    const QString id = world.box.addFile(QStringLiteral("0"), QStringLiteral("take.m4a"), "bytes");
    EXPECT_TRUE(download(id, QStringLiteral("take.m4a")).second.ok());
    // Eight 500 faults on the Items route, so this listing fails after its retries.
    world.box.inject(Route::Items, boxFault(500), 8);
    EXPECT_FALSE(list(QStringLiteral("0")).error.ok()); // a failure is logged, too
    world.box.auth().expireAccessTokens();
    world.box.clearFaults();
    EXPECT_TRUE(list(QStringLiteral("0")).error.ok()); // after a refresh

    const QStringList secrets = world.box.auth().issuedSecrets();
    // At least four secrets were issued across sign-in and refresh.
    ASSERT_GE(secrets.size(), 4);
    const QByteArray item = world.keychain->value("org.murmelo.box", "accounts");
    EXPECT_TRUE(item.contains(secrets.last().toUtf8()));
    // No issued secret and not the client secret may appear in any file under the home or in any
    // captured log line.
    for (const QString &secret : secrets + QStringList{world.box.auth().clientSecret}) {
        EXPECT_TRUE(filesContaining(world.home.root(), secret.toUtf8()).isEmpty()) << secret.toStdString();
        for (const QString &line : LogCapture::lines())
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }

    const int revocations = world.box.auth().revocations;
    std::optional<services::SessionResult> out;
    world.client->logout(world.box.userId, [&](const services::SessionResult &r) { out = r; });
    ASSERT_TRUE(await(out));
    EXPECT_TRUE(out->ok());
    // Logout made at least one revocation.
    EXPECT_GT(world.box.auth().revocations, revocations);
    EXPECT_FALSE(world.keychain->contains("org.murmelo.box", "accounts"));
    // After logout the fake no longer knows the second newest issued secret.
    EXPECT_EQ(world.box.auth().check(secrets.at(secrets.size() - 2)),
              services::fake::FakeAuthorizationServer::TokenState::Unknown);
    // The account's files object is gone once logged out.
    EXPECT_EQ(world.client->files(world.box.userId), nullptr);
}

} // namespace
