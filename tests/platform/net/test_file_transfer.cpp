/*
 * Drives a FileTransferServer over real localhost sockets. Each test builds a home with Documents
 * and a docroot through TestEnvironment, calls start to listen on a port the system picks with a
 * fresh DocumentsFileList as delegate, then sends hand-built HTTP bytes through RawHttpClient. It
 * checks the status, headers, body and what is left on disk. The list object only exists after
 * start, so tests that create files afterwards call loadFileList before expecting them to be
 * listed. The cases cover the listing format, routing and keep-alive, byte ranges, multipart
 * uploads, form deletes, paths leading out of Documents, stopping, a removed delegate, a taken
 * port, document-root preparation and stalled connections from one address.
 */
#include "platform/net/FileTransferServer.h"
#include "DocumentsFileList.h"
#include "RawHttpClient.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace net;
using namespace nettest;

namespace {

// Each byte comes from a formula of its index alone, so the same length always gives the same
// content. A test can therefore build an expected slice with left, mid or right instead of storing
// it.
QByteArray pattern(qsizetype n)
{
    // Qt::Uninitialized skips zero-filling, because the loop overwrites every byte.
    QByteArray b(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

// Returns the marker "<missing>" when the file cannot be opened, so a comparison against expected
// content fails visibly instead of matching an empty read.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Builds a body with a single form part under the fixed boundary B0undary. field defaults to
// newfile; passing another name produces a first part that the server must not store.
QByteArray multipart(const QByteArray &fileName, const QByteArray &content, const QByteArray &field = "newfile")
{
    return "--B0undary\r\nContent-Disposition: form-data; name=\"" + field + "\"; filename=\"" + fileName
           + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--B0undary--\r\n";
}

// Frames body as a POST with an exact Content-Length. The default type names the same B0undary
// that multipart writes, so the two literals must change together.
QByteArray post(const QByteArray &path, const QByteArray &body,
                const QByteArray &type = "multipart/form-data; boundary=B0undary")
{
    return "POST " + path + " HTTP/1.1\r\nHost: h\r\nContent-Type: " + type
           + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The members are destroyed in reverse order: server first, then list, then home. The server
// therefore goes away before its delegate and the directories it serves.
class FileTransferTest : public ::testing::Test {
protected:
    // Provides the temporary root, the Documents folder (doc and documents), the temp directory
    // (env().tempDir) and the folders the tests inspect.
    testsupport::TestEnvironment home;
    // Held through unique_ptr because start hands only its raw pointer to the server. Resetting it
    // is how ADelegateThatIsGoneIsNeverCalled removes the delegate while the server keeps running.
    std::unique_ptr<DocumentsFileList> list;
    FileTransferServer server;
    QString docroot;
    // Filled from listeningPort in start, because setPort(0) lets the system choose a free port.
    quint16 port = 0;

    // The docroot gets an index page at its root and one in sub, so "/" and "/sub/" give different
    // bodies. Deleted is made in Documents so it appears in listings and survives delete tests.
    void SetUp() override
    {
        docroot = home.root() + "/docroot";
        QDir().mkpath(docroot + "/sub");
        writeFile(docroot + "/index.html", "<html>page</html>");
        writeFile(docroot + "/sub/index.html", "<html>sub</html>");
        home.makeFolder("Deleted");
    }
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        // The parent directory is made first so nested paths work. ASSERT_TRUE in a void helper
        // only returns from the helper, not from the calling test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Listens on localhost only. If start fails, the error text is streamed into the assertion
    // message.
    void start()
    {
        list = std::make_unique<DocumentsFileList>();
        server.setListenAddress(QHostAddress::LocalHost);
        server.setPort(0);
        server.setDocumentRoot(docroot);
        server.setDelegate(list.get(), list.get());
        QString error;
        ASSERT_TRUE(server.start(&error)) << error.toStdString();
        port = server.listeningPort();
    }
    // head is forwarded to exchange for HEAD requests, whose answers carry a Content-Length but no
    // body.
    Response request(const QByteArray &raw, bool head = false) { return exchange(port, raw, head); }
    Response get(const QByteArray &path) { return request("GET " + path + " HTTP/1.1\r\nHost: h\r\n\r\n"); }
    // Polls every 20 ms for up to 10 s. It returns whether the count really reached zero, not
    // merely whether the time ran out.
    bool waitUntilNoConnections()
    {
        QElapsedTimer t;
        t.start();
        while (server.connectionCount() > 0 && t.elapsed() < 10000)
            spin(20);
        return server.connectionCount() == 0;
    }
    // Only files are listed. Tests expect this to be empty after every upload, meaning no upload
    // left a temporary file behind.
    QStringList tempFiles() { return QDir(home.env().tempDir).entryList(QDir::Files | QDir::NoDotAndDotDot); }
};

// The listing is a bracketed, comma-separated list of {'name':'…', 'id':n} entries, with
// apostrophes in names escaped by a backslash. The expected text is rebuilt from the list in its
// own order, with each id equal to the list index.
TEST_F(FileTransferTest, FileListIsTheSingleQuotedTextOfEveryEntryBelowDocuments)
{
    // Removing Documents also removes the Deleted folder made in SetUp, so the first listing is
    // exactly "[]" with Content-Length 2.
    QDir(home.documents()).removeRecursively();
    QDir().mkpath(home.documents());
    start();
    const Response empty = get("/files");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "[]");
    EXPECT_EQ(empty.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(empty.header("Cache-Control"), "private, max-age=0, must-revalidate");
    EXPECT_EQ(empty.header("Content-Length"), "2");
    EXPECT_EQ(empty.header("Accept-Ranges"), "bytes");
    EXPECT_TRUE(empty.header("Date").endsWith(" GMT"));
    EXPECT_EQ(empty.header("Connection"), "close");

    home.makeFile("It's.m4a");
    home.makeFile("Talks/b.wav");
    home.makeFile(".hidden");
    list->loadFileList();
    // The upper-case path gets the same listing, so matching of the /files route ignores case.
    const Response r = get("/FILES");
    EXPECT_EQ(r.status, 200);
    QStringList expected;
    for (int i = 0; i < list->numberOfFiles(); ++i) {
        QString n = list->fileNameAtIndex(i);
        // The replace happens in place on the copy n, before it is placed into the entry.
        expected << QStringLiteral("{'name':'%1', 'id':%2}").arg(n.replace("'", "\\'")).arg(i);
    }
    EXPECT_EQ(r.body, ("[" + expected.join(",") + "]").toUtf8());
    EXPECT_TRUE(r.body.contains("{'name':'It\\'s.m4a', 'id':"));
    EXPECT_TRUE(r.body.contains("{'name':'Talks', 'id':"));
    EXPECT_TRUE(r.body.contains("{'name':'Talks/b.wav', 'id':"));
    EXPECT_TRUE(r.body.contains("{'name':'.hidden', 'id':"));
    // Four entries: It's.m4a, the folder Talks, Talks/b.wav and the dot file. Folders and hidden
    // names are listed too.
    EXPECT_EQ(list->numberOfFiles(), 4);
}

// Each case is sent on a new connection, followed by a plain GET on the same socket to learn
// whether the server kept the connection open.
TEST_F(FileTransferTest, AnswersEveryKindOfRequestWithItsStatusAndKeepsTheConnectionWhereDue)
{
    home.makeFile("rec.m4a", pattern(1000));
    home.makeFile("empty.m4a", QByteArray());
    home.makeFile("Talks/b.wav", "bee");
    start();
    struct Case {
        QByteArray request;
        int status;
        QByteArray body; // checked when not empty
        bool keepsOpen;
    };
    auto g = [](const QByteArray &target) { return "GET " + target + " HTTP/1.1\r\nHost: h\r\n\r\n"; };
    // HTTP/1.0 gets 505 even when it asks for keep-alive. A query on a static page, "/sub" without
    // its slash, and extra segments all give 404. Under /files only a single encoded segment is
    // served: Talks/b.wav is 404 but Talks%2Fb.wav is 200. Empty files and folders are 404. Any
    // other method gets 405. A broken header gets 400 and the connection closes, as does the
    // /files listing.
    const QList<Case> cases{
        {"GET /files HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", 505, "", true},
        {"POST /files HTTP/1.0\r\nConnection: keep-alive\r\nContent-Length: 3\r\n\r\nabc", 505, "", true},
        {g("/"), 200, "<html>page</html>", true},
        {g("/index.html"), 200, "<html>page</html>", true},
        {g("/sub/"), 200, "<html>sub</html>", true},
        {g("/index.html?x=1"), 404, "", true},
        {g("/nothing.html"), 404, "", true},
        {g("/sub"), 404, "", true},
        {g("/files.json"), 404, "", true},
        {g("/files/"), 404, "", true},
        {g("/files/missing.m4a"), 404, "", true},
        {g("/files/empty.m4a"), 404, "", true},
        {g("/files/Talks"), 404, "", true},
        {g("/files/Talks/b.wav"), 404, "", true},
        {g("/files/Talks%2Fb.wav"), 200, "bee", true},
        {g("/Files/rec.m4a"), 200, pattern(1000), true},
        {"PUT /files/rec.m4a HTTP/1.1\r\nContent-Length: 1\r\n\r\nx", 405, "", true},
        {"DELETE /files/rec.m4a HTTP/1.1\r\n\r\n", 405, "", true},
        {"HEAD /files HTTP/1.1\r\n\r\n", 405, "", true},
        {"PUT /index.html HTTP/1.1\r\n\r\n", 405, "", true},
        {"OPTIONS * HTTP/1.1\r\n\r\n", 405, "", true},
        {"BREW /pot HTTP/1.1\r\n\r\n", 405, "", true},
        {"GET / HTTP/1.1\r\nbroken header\r\n\r\n", 400, "", false},
        {g("/files"), 200, "", false},
    };
    for (const Case &c : cases) {
        // The lambda returns a pair, so whileServing hands back both the first answer and the
        // keep-alive result.
        const auto [r, open] = whileServing([&] {
            RawHttpClient client;
            client.connect(port);
            client.send(c.request);
            Response r = client.read();
            bool open = false;
            // open is true only if the follow-up GET can be sent and is answered with 200 within 2
            // s. A send to a closed socket leaves it false.
            if (client.send("GET /index.html HTTP/1.1\r\nHost: h\r\n\r\n"))
                open = client.read(2000).status == 200;
            return std::pair{r, open};
        });
        EXPECT_EQ(r.status, c.status) << c.request.constData();
        EXPECT_EQ(open, c.keepsOpen) << c.request.constData();
        EXPECT_EQ(r.header("Accept-Ranges"), "bytes") << c.request.constData();
        EXPECT_FALSE(r.header("Date").isEmpty()) << c.request.constData();
        // Content-Type is allowed only on 200 answers.
        EXPECT_FALSE(r.headers.contains("Content-Type") && c.status != 200) << c.request.constData();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(r.body, c.body) << c.request.constData();
        }
        // Error answers carry an empty body with an explicit Content-Length of 0.
        if (c.status >= 400) {
            EXPECT_EQ(r.header("Content-Length"), "0") << c.request.constData();
        }
    }
    // HEAD is accepted for static pages even though HEAD /files is 405. 17 is the length of
    // "<html>page</html>", and no Content-Type is sent.
    const Response head = request("HEAD /index.html HTTP/1.1\r\nHost: h\r\n\r\n", true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "17");
    EXPECT_FALSE(head.headers.contains("Content-Type"));
}

// Each case asks for a slice of a 1000-byte recording. Content-Range and Content-Length must match
// the bytes actually returned.
TEST_F(FileTransferTest, ByteRangesOfARecording)
{
    const QByteArray data = pattern(1000);
    home.makeFile("rec.m4a", data);
    start();
    auto ranged = [&](const QByteArray &range) {
        return request("GET /files/rec.m4a HTTP/1.1\r\nHost: h\r\nRange: " + range + "\r\n\r\n");
    };
    struct Case {
        QByteArray range;
        int status;
        QByteArray contentRange;
        QByteArray body;
    };
    const QList<Case> cases{
        {"bytes=0-99", 206, "bytes 0-99/1000", data.left(100)},
        {"bytes=900-", 206, "bytes 900-999/1000", data.mid(900)},
        {"bytes=-10", 206, "bytes 990-999/1000", data.right(10)},
        {"bytes=995-5000", 206, "bytes 995-999/1000", data.mid(995)},
        {"bytes=1000-", 416, "bytes */1000", ""},
        {"bytes=x-y", 200, "", data},
        {"bytes=0-50,10-20", 200, "", data},
    };
    for (const Case &c : cases) {
        const Response r = ranged(c.range);
        EXPECT_EQ(r.status, c.status) << c.range.constData();
        EXPECT_EQ(r.header("Content-Range"), c.contentRange) << c.range.constData();
        EXPECT_EQ(r.body, c.body) << c.range.constData();
        // The 416 answer has no body, so its Content-Length must read 0.
        EXPECT_EQ(r.header("Content-Length").toLongLong(), c.body.size()) << c.range.constData();
    }

    // Three ranges give a multipart answer. "-5" is the last five bytes, 995-999.
    const Response multi = ranged("bytes=0-9,500-509,-5");
    ASSERT_EQ(multi.status, 206);
    const QByteArray type = multi.header("Content-Type");
    ASSERT_TRUE(type.startsWith("multipart/byteranges; boundary="));
    // The boundary is everything after the first '=' in the Content-Type.
    const QByteArray boundary = type.mid(type.indexOf('=') + 1);
    EXPECT_EQ(boundary.size(), 36);
    QByteArray expected;
    // Each part is CRLF, "--" plus the boundary, its own Content-Range line, a blank line, then
    // the slice. The closing delimiter after the last part adds a trailing "--".
    for (auto [first, last] : {std::pair{0, 9}, {500, 509}, {995, 999}})
        expected += "\r\n--" + boundary + "\r\nContent-Range: bytes " + QByteArray::number(first) + '-'
                    + QByteArray::number(last) + "/1000\r\n\r\n" + data.mid(first, last - first + 1);
    expected += "\r\n--" + boundary + "--\r\n";
    EXPECT_EQ(multi.body, expected);
    EXPECT_NE(ranged("bytes=0-9,20-29").header("Content-Type"), type); // a fresh boundary each time
}

TEST_F(FileTransferTest, UploadLandsInDocumentsAndRedirectsEvenWhenTheSeparatorIsSplit)
{
    start();
    const QByteArray content = pattern(50000);
    const QByteArray body = multipart("New take.m4a", content);
    const QByteArray raw = post("/files", body);
    // Cut inside the closing separator, sent apart, so that it arrives in two pieces.
    const qsizetype cut = raw.indexOf("\r\n--B0undary--") + 6;
    // The cut lands 6 bytes into "\r\n--B0undary--", so the first send ends with "\r\n--B0" and
    // the second begins "undary--". The 150 ms pause keeps the two pieces apart so the server has
    // to join the separator across two reads.
    const Response r = whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send(raw.left(cut));
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        c.send(raw.mid(cut));
        Response r = c.read();
        EXPECT_TRUE(c.closedByPeer());
        return r;
    });
    // A stored upload redirects to "/" with a fixed 67-byte HTML body and closes the connection.
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(r.header("Location"), "/");
    EXPECT_EQ(r.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(r.body, "<html><body>You are being <a href=\"/\">redirected</a>.</body></html>");
    EXPECT_EQ(r.body.size(), 67);
    EXPECT_EQ(r.header("Content-Length"), "67");
    // Unlike the answers in the other tests, this redirect carries neither Date nor Accept-Ranges.
    EXPECT_FALSE(r.headers.contains("Date"));
    EXPECT_FALSE(r.headers.contains("Accept-Ranges"));
    EXPECT_EQ(r.header("Connection"), "close");
    EXPECT_EQ(readFile(home.doc("New take.m4a")), content);
    // The new file shows up in the list without a call to loadFileList.
    EXPECT_TRUE(list->files().contains("New take.m4a"));
    // An empty temp directory shows that the upload's temporary file did not remain there.
    EXPECT_TRUE(tempFiles().isEmpty());
}

// When the name already exists, the stored file keeps its old content and the redirect tells the
// page so.
TEST_F(FileTransferTest, UploadOfAnExistingNameKeepsTheFileAndTellsTheBrowser)
{
    home.makeFile("It's.m4a", "original");
    start();
    const Response r = request(post("/files", multipart("It's.m4a", "replacement")));
    EXPECT_EQ(r.status, 302);
    // The name travels in the fragment exists=, percent-encoded, so the apostrophe becomes %27.
    EXPECT_EQ(r.header("Location"), "/#exists=It%27s.m4a");
    EXPECT_EQ(r.body, "<html><body>You are being <a href=\"/#exists=It%27s.m4a\">redirected</a>.</body></html>");
    EXPECT_EQ(readFile(home.doc("It's.m4a")), "original");
    EXPECT_TRUE(tempFiles().isEmpty());
    // No calls were recorded on the list, so the refused upload did not reach the delegate.
    EXPECT_TRUE(list->calls.isEmpty());
}

// Each body lacks a storable first part, yet each is still answered with a plain redirect to "/"
// and stores nothing.
TEST_F(FileTransferTest, BodiesWithoutAStorableFirstPartStoreNothingAndAreStillAnswered)
{
    start();
    // In order: the part is under another field; the filename is unquoted; the body is not
    // multipart; the type is text/plain; the closing separator is missing; there is no body at
    // all.
    const QList<QByteArray> requests{
        post("/files", multipart("a.m4a", "x", "other")),
        post("/files",
             "--B0undary\r\nContent-Disposition: form-data; name=\"newfile\"; filename=a.m4a\r\n\r\nx\r\n--B0undary--"),
        post("/files", "not multipart at all"),
        post("/files", multipart("a.m4a", "x"), "text/plain"),
        post("/files",
             "--B0undary\r\nContent-Disposition: form-data; name=\"newfile\"; filename=\"cut.m4a\"\r\n\r\nno end"),
        "POST /files HTTP/1.1\r\nHost: h\r\n\r\n",
    };
    const QStringList before = list->files();
    for (const QByteArray &raw : requests) {
        const Response r = request(raw);
        EXPECT_EQ(r.status, 302) << raw.constData();
        EXPECT_EQ(r.header("Location"), "/") << raw.constData();
    }
    // The list is reloaded from disk before comparing, so the check sees the files actually
    // present and not only the list's own record.
    list->loadFileList();
    EXPECT_EQ(list->files(), before);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// The client sends about half of a body of roughly 200 kB and then disconnects. No partial file or
// temporary file may remain.
TEST_F(FileTransferTest, ACutUploadLeavesNoTemporaryFile)
{
    start();
    const QByteArray body = multipart("big.m4a", pattern(200000));
    // The client object is destroyed when the lambda returns, which closes its socket mid-body.
    whileServing([&] {
        RawHttpClient c;
        c.connect(port);
        c.send(post("/files", body).left(100000));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return 0; // the client goes away mid-body
    });
    // Gives the server 200 ms to notice the closed socket and clean up before checking.
    spin(200);
    EXPECT_TRUE(tempFiles().isEmpty());
    EXPECT_FALSE(QFile::exists(home.doc("big.m4a")));
    EXPECT_EQ(server.connectionCount(), 0);
}

// A POST of a url-encoded form with _method=DELETE removes the file or folder named in the path.
TEST_F(FileTransferTest, DeleteFormRemovesAFileOrAFolderWithItsContents)
{
    home.makeFile("Talks/b.wav");
    home.makeFile("Talks/deep/c.wav");
    home.makeFile("a b.m4a");
    start();
    struct Case {
        QByteArray path;
        QByteArray form;
        QString gone;
    };
    // The value is matched without regard to case and may follow other fields. Asking to delete a
    // missing name is still answered with a redirect to "/".
    const QList<Case> cases{
        {"/files/Talks", "_method=DELETE", "Talks"},
        {"/files/a%20b.m4a", "x=1&_method=delete", "a b.m4a"},
        {"/files/missing.m4a", "_method=delete", ""},
    };
    for (const Case &c : cases) {
        const Response r = request(post(c.path, c.form, "application/x-www-form-urlencoded"));
        EXPECT_EQ(r.status, 302) << c.path.constData();
        EXPECT_EQ(r.header("Location"), "/") << c.path.constData();
        if (!c.gone.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(home.doc(c.gone))) << c.path.constData();
        }
    }
    // Talks went with its nested deep/c.wav, leaving only the Deleted folder made in SetUp.
    EXPECT_EQ(list->files(), QStringList{"Deleted"});
}

// Files and folders are placed outside Documents, and symlinks inside Documents point to them.
// Every route must leave them unread and unchanged.
TEST_F(FileTransferTest, NothingOutsideDocumentsIsEverReadWrittenOrRemoved)
{
    const QString outside = home.root() + "/data/outside.txt";
    writeFile(outside, "secret");
    const QString outsideDir = home.root() + "/data/elsewhere";
    writeFile(outsideDir + "/inner.txt", "inner");
    home.makeFile("Talks/b.wav", "bee");
    // These links live inside Documents but resolve outside it, so the server must not follow
    // them.
    ASSERT_TRUE(QFile::link(outside, home.doc("link-out")));
    ASSERT_TRUE(QFile::link(outsideDir, home.doc("dir-out")));
    start();
    // The names cover parent references, plain and percent-encoded; absolute paths; embedded NUL;
    // the two symlinks and a path through one; bare or doubled slashes; "." in both forms; a
    // parent step out of Deleted; and the empty name.
    const QList<QByteArray> names{
        QByteArray(".."),
        "../outside.txt",
        "%2e%2e%2Foutside.txt",
        "..%2Foutside.txt",
        "Talks%2F..%2F..%2Foutside.txt",
        QByteArray("%2F") + QUrl::toPercentEncoding(outside),
        "%2Fetc%2Fpasswd",
        "a%00b",
        "%00",
        "link-out",
        "dir-out",
        "dir-out%2Finner.txt",
        "%2F",
        "%2F%2F",
        ".",
        "%2E",
        "Deleted%2F..",
        "",
    };
    // For each name, a download must be 404. The delete form is still answered with a redirect but
    // must remove nothing, as the checks after the loop confirm.
    for (const QByteArray &name : names) {
        const Response g = get("/files/" + name);
        EXPECT_TRUE(g.status == 404) << name.constData() << " " << g.status;
        const Response d = request(post("/files/" + name, "_method=delete", "application/x-www-form-urlencoded"));
        EXPECT_EQ(d.status, 302) << name.constData();
        // For the static route, the empty name reaches "/" and gets the index page. Any other name
        // must be 404.
        const Response s = get("/" + name);
        EXPECT_TRUE(s.status == 404 || s.body == "<html>page</html>") << name.constData();
    }
    // None of these upload filenames may be stored. Each is answered with a redirect that is not
    // the plain "/" of a stored upload.
    for (const QByteArray &fileName :
         {QByteArray("../up.txt"), QByteArray("/tmp/abs.txt"), QByteArray("a/b.txt"), QByteArray(".."), QByteArray("."),
          QByteArray(""), QByteArray("link-out"), QByteArray("dir-out/x.txt"), QByteArray("Deleted")}) {
        const Response u = request(post("/files", multipart(fileName, "evil")));
        EXPECT_EQ(u.status, 302) << fileName.constData();
        EXPECT_NE(u.header("Location"), "/") << fileName.constData();
    }
    // Everything outside Documents, and the real file inside it, keeps its bytes. No stray upload
    // appears beside the data folder or under /tmp.
    EXPECT_EQ(readFile(outside), "secret");
    EXPECT_EQ(readFile(outsideDir + "/inner.txt"), "inner");
    EXPECT_EQ(QDir(outsideDir).entryList(QDir::Files), QStringList{"inner.txt"});
    EXPECT_FALSE(QFile::exists(home.root() + "/data/up.txt"));
    EXPECT_FALSE(QFile::exists("/tmp/abs.txt"));
    // Documents and Deleted must still be directories after the "..", "." and "Deleted%2F.."
    // deletes.
    EXPECT_TRUE(QFileInfo(home.documents()).isDir());
    EXPECT_TRUE(QFileInfo(home.doc("Deleted")).isDir());
    EXPECT_EQ(readFile(home.doc("Talks/b.wav")), "bee");
    EXPECT_TRUE(tempFiles().isEmpty());
    // The server is still running and serving after all the refused requests.
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(get("/files/Talks%2Fb.wav").body, "bee");
}

// A 32 MiB download is started and the server is stopped while it is still sending.
TEST_F(FileTransferTest, StoppingClosesARunningDownload)
{
    const QByteArray data = pattern(32 << 20);
    home.makeFile("long.wav", data);
    start();
    // The client reads until the server closes, for at most 5 s, and returns how many bytes it
    // got.
    auto client = std::async(std::launch::async, [this] {
        RawHttpClient c;
        c.connect(port);
        c.send("GET /files/long.wav HTTP/1.1\r\nHost: h\r\n\r\n");
        return c.readUntilClose(5000).size();
    });
    // Gives the download 100 ms to begin before stopping.
    spin(100);
    server.stop();
    EXPECT_FALSE(server.isRunning());
    // The future is polled with zero-length waits between spin calls instead of being blocked on
    // with get().
    while (client.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        spin(5);
    // Fewer bytes than the file means the transfer was cut short, not completed before the stop.
    EXPECT_LT(client.get(), data.size());
    EXPECT_EQ(server.connectionCount(), 0);
    RawHttpClient after;
    // After stop the port no longer accepts connections.
    EXPECT_FALSE(after.connect(port));
}

// Once the delegate is gone, routes that need it give 503 and static pages are still served.
TEST_F(FileTransferTest, ADelegateThatIsGoneIsNeverCalled)
{
    start();
    // The server still holds the raw pointer it was given, so this checks that it detects the
    // delegate is gone instead of calling it.
    list.reset();
    EXPECT_EQ(get("/files").status, 503);
    EXPECT_EQ(request(post("/files", multipart("a.m4a", "x"))).status, 503);
    EXPECT_EQ(get("/").status, 200);
    EXPECT_TRUE(tempFiles().isEmpty());
}

// A second server on a port already in use fails to start, fills in the error text and reports
// that it is not running.
TEST_F(FileTransferTest, ATakenPortIsReported)
{
    start();
    FileTransferServer second;
    second.setListenAddress(QHostAddress::LocalHost);
    second.setPort(port);
    QString error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(second.isRunning());
}

// prepareDocumentRoot copies the bundle folder into tempDir/docroot. Calling it again rebuilds the
// copy from scratch.
TEST_F(FileTransferTest, DocumentRootIsMadeAnewFromTheBundleFolder)
{
    const QString bundle = home.root() + "/bundle";
    writeFile(bundle + "/index.html", "v1");
    const QString root = FileTransferServer::prepareDocumentRoot(bundle);
    EXPECT_EQ(root, home.env().tempDir + "/docroot");
    // This file exists only in the copy. It must vanish on the next preparation, which shows the
    // old copy is replaced, not merged.
    writeFile(root + "/stale.html", "old");
    writeFile(bundle + "/index.html", "v2");
    FileTransferServer::prepareDocumentRoot(bundle);
    EXPECT_EQ(readFile(root + "/index.html"), "v2");
    EXPECT_FALSE(QFile::exists(root + "/stale.html"));
}

// One client cannot lock the others out of the page: stalled connections (half a request
// head each) of one address, of one that keeps opening them again, or of several addresses
// together beyond every slot, still leave a browser at another address served within the
// generous deadline of its read.
TEST_F(FileTransferTest, StalledConnectionsOfOneClientLeaveAnotherServed)
{
    home.makeFile("take.m4a", "pcm");
    start();
    struct Row {
        const char *name;
        QList<const char *> attackers;
        int connectionsEach;
        bool reopening;
    };
    // The third row opens 5 × 16 = 80 stalled connections across five addresses.
    const Row rows[] = {
        {"one address, 70 stalled", {"127.0.0.1"}, 70, false},
        {"one address opening them again and again", {"127.0.0.1"}, 70, true},
        {"five addresses, 16 each (more than every slot)",
         {"127.0.0.1", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"},
         16,
         false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps every stalled client alive for the whole row. Destroying one would close its
        // socket and free a slot.
        std::vector<std::unique_ptr<RawHttpClient>> stalled;
        // Each stalled request stops partway through a header value, so its head never completes.
        auto stall = [&](const char *from) {
            auto c = std::make_unique<RawHttpClient>();
            // A client that fails to connect or send is dropped instead of kept.
            if (c->connectFrom(from, port) && c->send("GET /files HTTP/1.1\r\nHost: h\r\nX-Wait: "))
                stalled.push_back(std::move(c));
        };
        whileServing([&] {
            for (const char *from : row.attackers)
                for (int i = 0; i < row.connectionsEach; ++i)
                    stall(from);
            return 0;
        });
        // The reopening thread loops only in the second row. In the other rows it sets stopped at
        // once.
        std::atomic<bool> attacking{row.reopening};
        std::atomic<bool> stopped{false};
        // Opens a new stalled connection from the first address every 5 ms while the browser
        // waits.
        std::thread again([&] {
            std::vector<std::unique_ptr<RawHttpClient>> more;
            while (attacking) {
                auto c = std::make_unique<RawHttpClient>();
                if (c->connectFrom(row.attackers.first(), port))
                    c->send("GET /files HTTP/1.1\r\nHost: h\r\nX-Wait: ");
                more.push_back(std::move(c));
                // Once more than 200 clients are held, the oldest 100 are destroyed, which closes
                // their sockets and keeps the number bounded.
                if (more.size() > 200)
                    more.erase(more.begin(), more.begin() + 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            stopped = true;
        });
        const Response served = whileServing([&] {
            RawHttpClient browser;
            // An empty Response has ok false, so a failed connect shows up as the "not served"
            // expectation.
            if (!browser.connectFrom("127.0.0.2", port))
                return Response{};
            browser.send("GET /files HTTP/1.1\r\nHost: h\r\n\r\n");
            return browser.read(5000);
        });
        // The browser's result is already stored, so the reopening loop is ended before the
        // checks.
        attacking = false;
        while (!stopped)
            spin(5); // the server goes on accepting, so a last connect cannot hang
        again.join();
        EXPECT_TRUE(served.ok) << "the other address was not served within 5 s";
        EXPECT_EQ(served.status, 200);
        EXPECT_TRUE(served.body.contains("{'name':'take.m4a'")) << served.body.constData();
        // Clearing closes every stalled socket. The next row must start with no connections left
        // on the server.
        stalled.clear();
        EXPECT_TRUE(waitUntilNoConnections());
    }
}

} // namespace
