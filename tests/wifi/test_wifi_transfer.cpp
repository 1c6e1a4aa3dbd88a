/*
 * Tests WifiTransfer: its list of entries under Documents, how uploads and deletions are kept
 * inside Documents, the result start() gives for each network situation, and the HTTP server it
 * runs. SetUp puts fake reachability and network-interface services into the test environment, and
 * each test edits their fields before calling start(). Port 0 lets the system choose a free port,
 * which port() then reads from the server. Requests go over raw sockets inside whileServing. A
 * file outside Documents whose content must stay "keep" shows that no name reaches beyond
 * Documents.
 */
#include "wifi/WifiTransfer.h"

#include "../platform/net/RawHttpClient.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Reachability.h"
#include "platform/net/FileTransferServer.h"
#include "platform/net/NetworkInterfaces.h"
#include "support/Services.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>

using nettest::RawHttpClient;
using nettest::whileServing;
using Kind = WifiTransfer::StartResult::Kind;

namespace {

// A missing file reads as a marker that differs from any expected content, empty content included.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first; a failed ASSERT here only leaves this helper.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

net::InterfaceInfo iface(const QString &name, const QString &address, bool up = true, bool loopback = false)
{
    return {name, up, up, loopback, {QHostAddress(address)}};
}

// A whole multipart POST to /files with one part named newfile and boundary XyZ; Content-Length is
// computed from the body, so the server reads exactly the body.
QByteArray uploadRequest(const QByteArray &fileName, const QByteArray &content)
{
    const QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"" + fileName
                            + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
    return "POST /files HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; boundary=XyZ\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

class WifiTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        reach = std::make_shared<foundation::FakeReachability>();
        home.env().set<foundation::Reachability>(reach);
        interfaces = std::make_shared<net::FakeNetworkInterfaces>();
        // The default: loopback plus one IPv4 interface that is up, enough for start() to succeed.
        interfaces->list = {iface("lo", "127.0.0.1", true, true), iface("eth0", "192.0.2.7")};
        home.env().set<net::NetworkInterfaces>(interfaces);
        transfer = std::make_unique<WifiTransfer>();
        transfer->setPort(0);
        outside = home.root() + "/outside";
        // The victim file lies outside Documents; the deletion test checks it still holds "keep".
        writeFile(outside + "/victim", "keep");
    }

    QString tempUpload(const QByteArray &bytes)
    {
        // The static counter keeps temp names distinct across every test in the process.
        static int n = 0;
        const QString path = foundation::Paths::temporaryDirectory() + "/upload-" + QString::number(++n);
        writeFile(path, bytes);
        return path;
    }

    quint16 port() const { return transfer->httpServer()->listeningPort(); }

    testsupport::TestEnvironment home;
    std::shared_ptr<foundation::FakeReachability> reach;
    std::shared_ptr<net::FakeNetworkInterfaces> interfaces;
    std::unique_ptr<WifiTransfer> transfer;
    QString outside;
};

TEST_F(WifiTransferTest, FileListHoldsEveryEntryBelowDocuments)
{
    transfer->loadFileList();
    // An empty Documents gives an empty list, and the text form of that is "[]".
    EXPECT_TRUE(transfer->fileList().isEmpty());
    EXPECT_EQ(transfer->fileListText(), "[]");

    home.makeFile("It's.m4a");
    home.makeFile(".hidden");
    home.makeFile("Deleted/old.wav");
    home.makeFile("Talks/2024/b.wav");
    // The list is what the last reload saw.
    EXPECT_TRUE(transfer->fileList().isEmpty());
    // Hidden entries, folders and nested folders all count, named by their path relative to
    // Documents: seven entries here.
    transfer->loadFileList();
    const QStringList files = transfer->fileList();
    EXPECT_EQ(
        QSet<QString>(files.begin(), files.end()),
        (QSet<QString>{"It's.m4a", ".hidden", "Deleted", "Deleted/old.wav", "Talks", "Talks/2024", "Talks/2024/b.wav"}));
    EXPECT_EQ(transfer->numberOfFiles(), 7);
    const int quoted = int(files.indexOf("It's.m4a"));
    // The id in the text is the entry's index in fileList(), and the apostrophe is escaped as \'.
    EXPECT_TRUE(transfer->fileListText().contains("{'name':'It\\'s.m4a', 'id':" + QByteArray::number(quoted) + "}"));
    EXPECT_EQ(transfer->fileNameAtIndex(quoted), "It's.m4a");
    EXPECT_EQ(transfer->filePathForFileName("Talks/2024/b.wav"), home.doc("Talks/2024/b.wav"));
}

TEST_F(WifiTransferTest, UploadLandsInDocumentsWithoutReplacing)
{
    home.makeFile("Take.m4a", "old");
    const QString fresh = tempUpload("new bytes");
    // A stored upload is moved, so its temp file is gone, and the list includes it without a
    // reload.
    transfer->newFileDidUpload("New take.m4a", fresh);
    EXPECT_EQ(readFile(home.doc("New take.m4a")), "new bytes");
    EXPECT_FALSE(QFile::exists(fresh));
    EXPECT_TRUE(transfer->fileList().contains("New take.m4a"));

    // A name that exists keeps its file; the upload stays where it was for the server to remove.
    const QString again = tempUpload("replacement");
    transfer->newFileDidUpload("Take.m4a", again);
    EXPECT_EQ(readFile(home.doc("Take.m4a")), "old");
    // The refused upload's temp file is left for the server to remove.
    EXPECT_TRUE(QFile::exists(again));

    // An empty name or an empty temp path stores nothing.
    transfer->newFileDidUpload("", again);
    transfer->newFileDidUpload("Other.m4a", "");
    EXPECT_FALSE(QFile::exists(home.doc("Other.m4a")));
}

TEST_F(WifiTransferTest, NamesNeverReachOutsideDocuments)
{
    home.makeFile("Deleted/old.wav", "trash");
    home.makeFile("Talks/b.wav", "bee");
    home.makeFile("a.m4a", "a");
    ASSERT_TRUE(QFile::link(outside, home.doc("outlink")));

    // Each name is absolute, climbs out with .., goes through the symlink, is . or .., holds a
    // NUL, or lies in a subfolder; even "Talks/new.m4a" is refused though Talks exists.
    const QString uploads[] = {"../escape.m4a",
                               "/tmp/escape.m4a",
                               "Talks/../../escape.m4a",
                               "Talks/new.m4a",
                               QString("bad") + QChar(0) + "name",
                               "outlink/escape.m4a",
                               ".",
                               ".."};
    for (const QString &name : uploads) {
        const QString temp = tempUpload("up");
        transfer->newFileDidUpload(name, temp);
        // Every refused upload leaves its temp file in place.
        EXPECT_TRUE(QFile::exists(temp)) << name.toStdString();
    }
    EXPECT_FALSE(QFile::exists(home.root() + "/escape.m4a"));
    EXPECT_FALSE(QFile::exists(outside + "/escape.m4a"));
    EXPECT_FALSE(QFile::exists(home.doc("Talks/new.m4a")));

    // Each of these names is empty or the root, leaves Documents, goes through the symlink, or
    // names the Deleted folder itself in some spelling; none may be removed.
    const QString deletes[] = {"",
                               "/",
                               ".",
                               "..",
                               "Deleted",
                               "Deleted/",
                               "./Deleted",
                               "../outside",
                               "../outside/victim",
                               "outlink",
                               "outlink/victim",
                               "/etc/hostname"};
    for (const QString &name : deletes)
        transfer->fileShouldDelete(name);
    EXPECT_EQ(readFile(outside + "/victim"), "keep");
    // The link survives, and so does the file behind it.
    EXPECT_TRUE(QFileInfo(home.doc("outlink")).isSymLink());
    EXPECT_EQ(readFile(home.doc("Deleted/old.wav")), "trash");
    EXPECT_EQ(readFile(home.doc("a.m4a")), "a");

    // What lies inside goes: a file, a folder with its contents, a file in the trash.
    for (const char *name : {"a.m4a", "Talks", "Deleted/old.wav", "not there"})
        transfer->fileShouldDelete(name);
    EXPECT_FALSE(QFile::exists(home.doc("a.m4a")));
    EXPECT_FALSE(QFile::exists(home.doc("Talks")));
    EXPECT_FALSE(QFile::exists(home.doc("Deleted/old.wav")));
    EXPECT_TRUE(QFileInfo(home.doc("Deleted")).isDir());
    const QStringList left = transfer->fileList();
    // Only the kept Deleted folder and the untouched symlink remain.
    EXPECT_EQ(QSet<QString>(left.begin(), left.end()), (QSet<QString>{"Deleted", "outlink"}));
}

TEST_F(WifiTransferTest, StartSaysWhatIsMissingAndMakesNoServer)
{
    using Status = foundation::Reachability::Status;
    const struct {
        const char *what;
        Status status;
        QList<net::InterfaceInfo> interfaces;
        Kind kind;
    } cases[] = {
        {"offline", Status::NotReachable, {iface("eth0", "192.0.2.7")}, Kind::NoNetwork},
        {"mobile data only", Status::ReachableViaWWAN, {iface("wwan0", "10.1.2.3")}, Kind::NoLocalNetwork},
        {"no interface", Status::ReachableViaWiFi, {iface("lo", "127.0.0.1", true, true)}, Kind::NoLocalNetwork},
        {"interface down", Status::ReachableViaWiFi, {iface("eth0", "192.0.2.7", false)}, Kind::NoLocalNetwork},
        {"IPv6 only", Status::ReachableViaWiFi, {iface("eth0", "2001:db8::7")}, Kind::NoLocalNetwork},
    };
    // One transfer serves all cases; each start must name what is missing and leave no server
    // behind.
    for (const auto &c : cases) {
        reach->status = c.status;
        interfaces->list = c.interfaces;
        EXPECT_EQ(transfer->start().kind, c.kind) << c.what;
        EXPECT_FALSE(transfer->hasServer()) << c.what;
    }
}

TEST_F(WifiTransferTest, AddressIsTheFirstLocalInterfaceThatIsUp)
{
    // lo is loopback, docker0 is down, wlan0 has only IPv6, so enp3s0 is the first to qualify and
    // wlan1 after it is ignored.
    interfaces->list = {iface("lo", "127.0.0.1", true, true), iface("docker0", "172.17.0.1", false),
                        iface("wlan0", "fe80::1"), iface("enp3s0", "192.0.2.9"), iface("wlan1", "198.51.100.4")};
    const WifiTransfer::StartResult r = transfer->start();
    ASSERT_EQ(r.kind, Kind::Started) << r.error.toStdString();
    EXPECT_EQ(r.host, "192.0.2.9");
    EXPECT_EQ(r.port, port());
    EXPECT_NE(r.port, 0);
    // The address joins the scheme, the host and the bound port.
    EXPECT_EQ(r.address(), "http://192.0.2.9:" + QString::number(r.port));
}

TEST_F(WifiTransferTest, RunningServerListsTakesUploadsAndStaysUpOnAnotherStart)
{
    home.makeFile("It's.m4a", "quote");
    ASSERT_EQ(transfer->start().kind, Kind::Started);
    EXPECT_TRUE(transfer->isRunning());
    net::FileTransferServer *server = transfer->httpServer();
    const quint16 p = port();

    const auto list = whileServing([&] {
        RawHttpClient c;
        c.connect(p);
        c.send("GET /files HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.read();
    });
    // The server lists files in the same quoted form as fileListText().
    EXPECT_EQ(list.body, "[{'name':'It\\'s.m4a', 'id':0}]");

    const auto uploaded = whileServing([&] {
        RawHttpClient c;
        c.connect(p);
        c.send(uploadRequest("From browser.wav", "pcm"));
        return c.read();
    });
    // An accepted upload is answered with a 302 redirect.
    EXPECT_EQ(uploaded.status, 302);
    EXPECT_EQ(readFile(home.doc("From browser.wav")), "pcm");
    EXPECT_TRUE(transfer->fileList().contains("From browser.wav"));

    // The WiFi button again: the same server, and an open connection goes on.
    RawHttpClient kept;
    // A connection opened before the second start, to show it outlives that call.
    ASSERT_TRUE(kept.connect(p));
    const auto first = whileServing([&] {
        kept.send("GET /files/It's.m4a HTTP/1.1\r\nHost: h\r\n\r\n");
        return kept.read();
    });
    EXPECT_EQ(first.body, "quote");
    // Starting again while running keeps the same server object.
    EXPECT_EQ(transfer->start().kind, Kind::Started);
    EXPECT_EQ(transfer->httpServer(), server);
    const auto second = whileServing([&] {
        // The space in the name arrives percent-encoded.
        kept.send("GET /files/From%20browser.wav HTTP/1.1\r\nHost: h\r\n\r\n");
        return kept.read();
    });
    EXPECT_EQ(second.body, "pcm");
}

TEST_F(WifiTransferTest, PortTakenIsReported)
{
    QTcpServer holder;
    // Holding a system-chosen port and giving it to the transfer makes its server fail to bind.
    ASSERT_TRUE(holder.listen(QHostAddress::Any, 0));
    transfer->setPort(holder.serverPort());
    const WifiTransfer::StartResult r = transfer->start();
    EXPECT_EQ(r.kind, Kind::ServerFailed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_FALSE(transfer->isRunning());

    // Once the port is free, the switch starts it.
    holder.close();
    QString error;
    // The switch starts the server even after a failed start(), once the port is free.
    EXPECT_TRUE(transfer->setServiceOn(true, &error)) << error.toStdString();
    EXPECT_TRUE(transfer->isRunning());
}

TEST_F(WifiTransferTest, SwitchStopsAndStartsTheServerAndCutsDownloads)
{
    QString error;
    EXPECT_TRUE(transfer->setServiceOn(true, &error));
    // Turning the switch on before start() makes no server.
    EXPECT_FALSE(transfer->hasServer()); // nothing before the WiFi button

    // 16 MiB cannot arrive during the 200 ms spin, so receiving fewer bytes before the close shows
    // the download was cut.
    home.makeFile("big.wav", QByteArray(16 << 20, 'x'));
    ASSERT_EQ(transfer->start().kind, Kind::Started);
    const quint16 p = port();
    RawHttpClient download;
    ASSERT_TRUE(download.connect(p));
    download.send("GET /files/big.wav HTTP/1.1\r\nHost: h\r\n\r\n");
    nettest::spin(200);
    EXPECT_TRUE(transfer->setServiceOn(false));
    EXPECT_FALSE(transfer->isRunning());
    const QByteArray got = whileServing([&] { return download.readUntilClose(5000); });
    EXPECT_LT(got.size(), (16 << 20));

    ASSERT_TRUE(transfer->setServiceOn(true, &error)) << error.toStdString();
    EXPECT_TRUE(transfer->isRunning());
    const auto list = whileServing([&] {
        RawHttpClient c;
        c.connect(port());
        c.send("GET /files HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.read();
    });
    EXPECT_EQ(list.status, 200);
}

TEST_F(WifiTransferTest, GoingAwayWhileServingClosesConnections)
{
    home.makeFile("big.wav", QByteArray(16 << 20, 'x'));
    ASSERT_EQ(transfer->start().kind, Kind::Started);
    RawHttpClient download;
    ASSERT_TRUE(download.connect(port()));
    download.send("GET /files/big.wav HTTP/1.1\r\nHost: h\r\n\r\n");
    nettest::spin(200);
    // Destroying the transfer mid-download must close the client connection.
    transfer.reset();
    const QByteArray got = whileServing([&] { return download.readUntilClose(5000); });
    EXPECT_LT(got.size(), (16 << 20));
}

// An upload that cannot be stored for want of space says so in the redirect (the page shows
// it) and leaves nothing of itself, whether the disk fills while the body arrives or when it
// is moved into Documents; one that fits still lands.
TEST_F(WifiTransferTest, AnUploadThatCannotBeStoredSaysSoAndKeepsNothing)
{
    struct Row {
        const char *name;
        QString smallFolder; // on a 64 KiB disk
        QByteArray fileName;
        qsizetype size;
        QByteArray location;
    };
    const Row rows[] = {
        {"the temporary folder fills", foundation::Paths::temporaryDirectory(), "Big take.wav", 300000,
         "/#failed=Big%20take.wav"},
        {"Documents fills", home.documents(), "Big take.wav", 300000, "/#failed=Big%20take.wav"},
        {"Documents has room", home.documents(), "Small take.wav", 20000, "/"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Mounts a 64 KiB tmpfs on the row's folder, so 300000 bytes cannot fit but 20000 can;
        // without root the test is skipped.
        testsupport::SmallDisk disk(row.smallFolder, 64 << 10);
        MURMELO_NEEDS_SERVICE(disk.ok(), "a tmpfs mount (root): " << disk.error().toStdString());
        // A fresh transfer per row, made after the small disk is mounted.
        transfer = std::make_unique<WifiTransfer>();
        transfer->setPort(0);
        ASSERT_EQ(transfer->start().kind, Kind::Started);
        const QStringList before = transfer->fileList();
        QByteArray content(row.size, Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = char(i * 13 + i / 97);
        const auto answer = whileServing([&] {
            RawHttpClient c;
            c.connect(port());
            c.send(uploadRequest(row.fileName, content));
            return c.read();
        });
        EXPECT_EQ(answer.status, 302);
        // A failed upload redirects to "/#failed=" with the percent-encoded file name; a stored
        // one to "/".
        EXPECT_EQ(answer.header("Location"), row.location);
        transfer->loadFileList();
        if (row.location == "/") {
            EXPECT_EQ(readFile(home.doc(QString::fromUtf8(row.fileName))), content);
        } else {
            EXPECT_EQ(transfer->fileList(), before) << "nothing of the upload is listed";
            // Listings with and without hidden entries match only when no hidden partial file was
            // left.
            EXPECT_EQ(QDir(home.documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                      QDir(home.documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
                << "no hidden half-made file";
        }
        // The temp folder holds no files afterwards, whether the upload was stored or refused.
        EXPECT_TRUE(QDir(foundation::Paths::temporaryDirectory()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        transfer.reset();
    }
}

} // namespace
