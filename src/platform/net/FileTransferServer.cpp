/*
 * Serves a file list, downloads, uploads and deletions under the file-list path, and static files
 * of a document root, by implementing the HttpHandler callbacks of an HttpServer. headersReceived
 * attaches an UploadForm to each HTTP/1.1 POST to a file-list path and feeds it the body as it
 * arrives. requestReceived then dispatches by method and path, finds that form again as a direct
 * child of the exchange, and answers uploads and deletions with a redirect whose fragment reports
 * the result. Names from the browser go through safeJoin against the files root, and resolved
 * paths must stay under the canonical root, before a file is sent or the delegate is told.
 */
#include "platform/net/FileTransferServer.h"

#include "platform/foundation/Environment.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/net/ByteRanges.h"
#include "platform/net/DnsSdPublisher.h"
#include "platform/net/MultipartScanner.h"
#include "platform/net/NetworkInterfaces.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>

#include <sys/stat.h>

namespace net {

namespace {

// redirect() fills %1 with the location.
const QByteArray kRedirectBody = "<html><body>You are being <a href=\"%1\">redirected</a>.</body></html>";

QList<QByteArray> components(const QByteArray &path)
{
    return path.split('/'); // "/files/x" -> "", "files", "x"
}

bool isFileListPath(const QByteArray &path)
{
    const QList<QByteArray> c = components(path);
    if (c.size() < 2)
        return false;
    // Only the text before the first dot of the first segment counts, without case: "/files",
    // "/FILES/x" and "/files.json" qualify, "/filesx" does not.
    const QByteArray first = c[1].left(c[1].indexOf('.') < 0 ? c[1].size() : c[1].indexOf('.'));
    return first.compare("files", Qt::CaseInsensitive) == 0;
}

QString decodedName(const QByteArray &component)
{
    return QString::fromUtf8(percentDecode(component));
}

bool existsNoFollow(const QString &path)
{
    struct stat st;
    // lstat looks at a link itself, so a symbolic link counts as existing even when its target is
    // missing.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isUnder(const QString &path, const QString &root)
{
    // root plus "/" must prefix the path, so root itself and a sibling such as root + "2/x" are
    // not under it; an empty root never contains anything.
    return !root.isEmpty() && path.startsWith(root + u'/');
}

// The body of a POST to a file-list path: a multipart upload into a temporary file, or
// URL-encoded fields. Child of its exchange: when the exchange goes (answered or cut), an
// upload not handed on is removed.
class UploadForm : public QObject {
public:
    UploadForm(HttpExchange *exchange)
        : QObject(exchange)
    {
        const HttpRequest &r = exchange->request();
        const QByteArray boundary = MultipartScanner::boundaryOf(r.header("Content-Type"));
        // Without a multipart boundary no scanner is made, and feed treats the body as URL-encoded
        // fields.
        if (boundary.isEmpty())
            return;
        scanner = std::make_unique<MultipartScanner>(boundary,
                                                     MultipartScanner::userAgentIsMsieWindows(r.header("User-Agent")));
        // At each part's start: maps the lower-cased field name to the part's file name and opens
        // a fresh UUID-named temporary file; NewOnly refuses an existing file, and a failed open
        // marks the store failed and returns false.
        scanner->onPart = [this](const QString &field, const QString &fileName) {
            fields.insert(field.toLower(), fileName);
            tempPath = foundation::Paths::temporaryDirectory() + u'/'
                       + QUuid::createUuid().toString(QUuid::WithoutBraces);
            file.setFileName(tempPath);
            if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                tempPath.clear();
                storeFailed = true;
                return false;
            }
            fields.insert(QStringLiteral("tmpfilename"), tempPath);
            return true;
        };
        scanner->onContent = [this](QByteArrayView bytes) {
            if (file.write(bytes.constData(), bytes.size()) == bytes.size())
                return true;
            // A full disk, say: what was written goes now; the rest of the body is dropped.
            storeFailed = true;
            discard();
            return false;
        };
    }
    // Runs when the exchange is destroyed, so an upload never handed on leaves no temporary file.
    ~UploadForm() override { discard(); }

    // Removes the upload unless it was handed on; done before answering, so a client that
    // reads the answer never finds the temporary file.
    void discard()
    {
        file.close();
        if (!tempPath.isEmpty())
            QFile::remove(tempPath);
        tempPath.clear();
    }

    void feed(QByteArrayView piece)
    {
        if (scanner) {
            scanner->feed(piece);
            return;
        }
        // URL-encoded: each piece on its own, fields split at "&" and "=", keys lower-cased.
        for (const QString &part : QString::fromUtf8(piece).split(u'&')) {
            const QStringList kv = part.split(u'=');
            if (kv.size() == 2)
                fields.insert(kv[0].toLower(), kv[1]);
        }
    }
    enum class Upload {
        None,   // no file under "newfile", or its part never ended: nothing to store
        Whole,  // the part arrived whole and is in tempPath, closed
        Failed, // it could not be stored (nothing of it is kept)
    };
    // Decides the fate of the "newfile" upload once the body is in: a complete scan with no write
    // error is flushed and closed, a flush or close error becomes Failed, and any failure removes
    // the temporary file.
    Upload upload()
    {
        if (!scanner || !fields.contains(QStringLiteral("newfile")))
            return Upload::None;
        if (!storeFailed && scanner->isComplete() && !tempPath.isEmpty()) {
            const bool flushed = file.flush();
            file.close();
            if (flushed && file.error() == QFileDevice::NoError)
                return Upload::Whole;
            storeFailed = true;
        }
        if (storeFailed) {
            discard();
            return Upload::Failed;
        }
        return Upload::None;
    }

    std::unique_ptr<MultipartScanner> scanner;
    QHash<QString, QString> fields;
    QString tempPath;
    QFile file;
    bool storeFailed = false;
};

} // namespace

FileTransferServer::FileTransferServer(QObject *parent)
    : QObject(parent)
{
    m_http.options().port = kDefaultPort;
    // One browser must not lock the others out.
    m_http.options().maxConnectionsPerAddress = 16;
    m_http.options().crowdedConnections = 8;
    // Redirects stay bare; every other answer advertises byte ranges, which sendFile serves, and
    // carries the current date from Environment.
    m_http.options().decorate = [](HttpResponse &r) {
        if (r.status == 302)
            return;
        r.headers.set("Accept-Ranges", "bytes");
        r.headers.set("Date", httpDate(foundation::Environment::current().currentDateTime()));
    };
    m_http.setHandler(static_cast<HttpHandler *>(this));
}

FileTransferServer::~FileTransferServer()
{
    stop();
}

void FileTransferServer::setDelegate(FileListDelegate *delegate, QObject *lifetime)
{
    m_delegate = delegate;
    // The flag tells "no lifetime given" apart from "lifetime object destroyed", since the
    // QPointer is null in both cases.
    m_delegateHasLifetime = lifetime != nullptr;
    m_delegateLifetime = lifetime;
}

FileListDelegate *FileTransferServer::delegate() const
{
    if (m_delegateHasLifetime && !m_delegateLifetime)
        return nullptr;
    return m_delegate;
}

QString FileTransferServer::filesRoot() const
{
    return m_filesRoot.isEmpty() ? foundation::Paths::documentsDirectory() : m_filesRoot;
}

bool FileTransferServer::start(QString *error)
{
    // Stopping first lets start be called again to rebind, for instance after setPort.
    stop();
    if (!m_http.listen(error))
        return false;
    m_publisher = std::make_unique<DnsSdPublisher>();
    QString name = m_name;
    if (name.isEmpty())
        name = QStringLiteral("Murmelo on %1").arg(QSysInfo::machineHostName());
    // Published after listening with m_http.port(), so port 0 advertises the port actually bound.
    m_publisher->publish(name, m_type, m_domain, m_http.port());
    return true;
}

void FileTransferServer::stop()
{
    m_publisher.reset();
    m_http.close();
}

bool FileTransferServer::isPublished() const
{
    return m_publisher && m_publisher->isPublished();
}

QString FileTransferServer::hostAddress()
{
    return NetworkInterfaces::localIPv4Address(NetworkInterfaces::current()->interfaces());
}

QString FileTransferServer::prepareDocumentRoot(const QString &bundleFolder)
{
    const QString root = foundation::Paths::temporaryDirectory() + QStringLiteral("/docroot");
    QFileInfo info(root);
    // A link or plain file at root is removed as itself; only a real folder is removed
    // recursively.
    if (info.isSymLink() || info.isFile())
        QFile::remove(root);
    else if (info.isDir())
        QDir(root).removeRecursively();
    QDir().mkpath(root);
    QDirIterator it(bundleFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString from = it.next();
        const QString to = root + u'/' + QDir(bundleFolder).relativeFilePath(from);
        QDir().mkpath(QFileInfo(to).absolutePath());
        QFile::copy(from, to);
        // Fixed permissions, owner read and write, others read, whatever the source file had.
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
    return root;
}

QByteArray FileTransferServer::fileListText(FileListDelegate &delegate)
{
    QByteArray text = "[";
    // Example: names "a.m4a" and "it's" give [{'name':'a.m4a', 'id':0},{'name':'it\'s', 'id':1}];
    // no files give "[]".
    const int count = delegate.numberOfFiles();
    for (int i = 0; i < count; ++i) {
        QString name = delegate.fileNameAtIndex(i);
        name.replace(u'\'', QStringLiteral("\\'"));
        text += "{'name':'" + name.toUtf8() + "', 'id':" + QByteArray::number(i) + "},";
    }
    if (text.endsWith(','))
        text.chop(1);
    return text + "]";
}

void FileTransferServer::headersReceived(HttpExchange &exchange)
{
    const HttpRequest &r = exchange.request();
    // Only HTTP/1.1 POSTs to file-list paths get an UploadForm, parented to the exchange so it
    // goes with it.
    if (r.version == 11 && r.method == "POST" && isFileListPath(r.path)) {
        auto *form = new UploadForm(&exchange);
        exchange.readBodyPieces([form](QByteArrayView piece) { form->feed(piece); });
    } else {
        exchange.discardBody();
    }
}

void FileTransferServer::requestReceived(HttpExchange &exchange)
{
    const HttpRequest &r = exchange.request();
    if (r.version != 11) {
        respondError(exchange, 505);
        return;
    }
    const bool get = r.method == "GET";
    const bool head = r.method == "HEAD";
    // Outside the file-list path only GET and HEAD are allowed, both served from the document
    // root.
    if (!isFileListPath(r.path)) {
        if (get || head)
            sendStatic(exchange);
        else
            respondError(exchange, 405);
        return;
    }
    // On the file-list path HEAD is refused as well; only GET and POST pass.
    if (!get && r.method != "POST") {
        respondError(exchange, 405);
        return;
    }
    FileListDelegate *d = delegate();
    if (!d) {
        respondError(exchange, 503);
        return;
    }
    const QList<QByteArray> c = components(r.path);
    if (get) {
        // Exactly "/files" (any case) lists; "/files.json" has two components but fails this
        // comparison and falls to the 404 branch.
        if (c.size() == 2 && c[1].compare("files", Qt::CaseInsensitive) == 0) {
            HttpResponse list = HttpResponse::bytes(200, fileListText(*d), "text/plain; charset=utf-8");
            list.headers.set("Cache-Control", "private, max-age=0, must-revalidate");
            list.close = true;
            exchange.respond(list);
        } else if (c.size() >= 3 && !c[2].isEmpty()) {
            // Only the third component names the file: "/files/a%20b/c" downloads "a b" and
            // ignores "/c".
            download(exchange, decodedName(c[2]));
        } else {
            respondError(exchange, 404);
        }
        return;
    }
    auto *form = exchange.findChild<UploadForm *>(QString(), Qt::FindDirectChildrenOnly);
    // A form with _method=delete (any case) is a deletion; the redirect to "/" follows whether or
    // not anything was erased.
    if (form && form->fields.value(QStringLiteral("_method")).compare(QLatin1String("delete"), Qt::CaseInsensitive) == 0) {
        if (c.size() >= 3 && !c[2].isEmpty())
            erase(decodedName(c[2]));
        redirect(exchange, "/");
        return;
    }
    const QByteArray location = upload(exchange);
    // The temporary upload goes before the answer, not with the connection.
    delete form;
    redirect(exchange, location);
}

void FileTransferServer::download(HttpExchange &exchange, const QString &name)
{
    const QString root = filesRoot();
    // The name must pass safeJoin against the files root before the delegate is asked for its
    // path.
    if (!foundation::safeJoin(root, name, foundation::SubPath::Allow).ok) {
        respondError(exchange, 404);
        return;
    }
    const QString path = delegate()->filePathForFileName(name);
    // The delegate's path must still lead into the root once links are resolved.
    const QString real = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, giving 404; comparing canonical paths rejects
    // links that lead out of the root.
    if (real.isEmpty() || !isUnder(real, QFileInfo(root).canonicalFilePath())) {
        respondError(exchange, 404);
        return;
    }
    sendFile(exchange, real, false);
}

void FileTransferServer::erase(const QString &name)
{
    const QString root = filesRoot();
    const foundation::SafeNameResult safe = foundation::safeJoin(root, name, foundation::SubPath::Allow);
    // A refused name or one with nothing on disk is ignored; a dangling link still counts as
    // existing and is passed on.
    if (!safe.ok || !existsNoFollow(safe.path))
        return;
    if (FileListDelegate *d = delegate())
        d->fileShouldDelete(name);
}

QByteArray FileTransferServer::upload(HttpExchange &exchange)
{
    auto *form = exchange.findChild<UploadForm *>(QString(), Qt::FindDirectChildrenOnly);
    if (!form)
        return "/";
    // Each return is the redirect target; e.g. "my song.m4a" already present gives
    // "/#exists=my%20song.m4a".
    const QByteArray location = [&]() -> QByteArray {
        const UploadForm::Upload stored = form->upload();
        if (stored == UploadForm::Upload::None)
            return "/";
        const QString name = form->fields.value(QStringLiteral("newfile"));
        const QByteArray encoded = QUrl::toPercentEncoding(name);
        if (stored == UploadForm::Upload::Failed)
            return "/#failed=" + encoded;
        // Refuse rejects subfolder names here, whereas downloads and deletions Allow them.
        const foundation::SafeNameResult safe = foundation::safeJoin(filesRoot(), name, foundation::SubPath::Refuse);
        if (!safe.ok)
            return "/#refused=" + encoded;
        if (existsNoFollow(safe.path))
            return "/#exists=" + encoded;
        if (FileListDelegate *d = delegate())
            d->newFileDidUpload(name, form->tempPath);
        // The delegate is expected to have put the file at safe.path; if nothing is there
        // afterwards, or there is no delegate, the result is failed.
        if (!existsNoFollow(safe.path))
            return "/#failed=" + encoded;
        return "/";
    }();
    // Runs for every outcome, so an incomplete or unclaimed temporary file is removed before the
    // redirect.
    form->discard();
    return location;
}

void FileTransferServer::sendStatic(HttpExchange &exchange)
{
    const HttpRequest &r = exchange.request();
    // The whole target names the file: a query string is part of the name.
    QString rel = decodedName(r.target);
    if (rel.startsWith(u'/'))
        rel.remove(0, 1);
    // Example: "/" becomes "index.html", "/css/" becomes "css/index.html", "/a%20b.js?v=2" becomes
    // "a b.js?v=2".
    if (rel.isEmpty() || rel.endsWith(u'/'))
        rel += QStringLiteral("index.html");
    const QString root = QFileInfo(m_documentRoot).canonicalFilePath();
    // An unset or missing document root, or a NUL from a %00 escape, gives 404.
    if (m_documentRoot.isEmpty() || root.isEmpty() || rel.contains(QChar(0))) {
        respondError(exchange, 404);
        return;
    }
    // cleanPath folds ".." as text: root "/t/docroot" with "../x" becomes "/t/x", which isUnder
    // rejects; the canonical check then catches links leading out.
    const QString joined = QDir::cleanPath(root + u'/' + rel);
    const QString real = QFileInfo(joined).canonicalFilePath();
    if (!isUnder(joined, root) || real.isEmpty() || !isUnder(real, root)) {
        respondError(exchange, 404);
        return;
    }
    sendFile(exchange, real, r.method == "HEAD");
}

void FileTransferServer::sendFile(HttpExchange &exchange, const QString &path, bool headOnly)
{
    const std::shared_ptr<OpenFile> file = OpenFile::open(path);
    // Missing, non-regular and empty files all answer 404.
    if (!file || file->size() == 0) {
        respondError(exchange, 404);
        return;
    }
    const qint64 size = file->size();
    HttpResponse r;
    r.headOnly = headOnly;
    QList<ByteRange> ranges;
    const QByteArray rangeHeader = exchange.request().header("Range");
    const RangeRequest kind = rangeHeader.isEmpty() ? RangeRequest::Whole : parseByteRanges(rangeHeader, size, &ranges);
    if (kind == RangeRequest::Unsatisfiable) {
        r.status = 416;
        r.headers.set("Content-Range", "bytes */" + QByteArray::number(size));
    } else if (kind == RangeRequest::Whole) {
        r.body.appendFile(file);
    } else if (ranges.size() == 1) {
        r.status = 206;
        // Example: first 0 and last 99 of a 1000-byte file give "bytes 0-99/1000".
        r.headers.set("Content-Range", "bytes " + QByteArray::number(ranges[0].first) + '-'
                                           + QByteArray::number(ranges[0].last) + '/' + QByteArray::number(size));
        r.body.appendFile(file, ranges[0].first, ranges[0].length());
    } else {
        r.status = 206;
        // Each part carries its own Content-Range inside the multipart body, separated by a fresh
        // random boundary; all parts read the one open file.
        const QByteArray boundary = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        r.headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
        for (const ByteRange &range : ranges) {
            r.body.append("\r\n--" + boundary + "\r\nContent-Range: bytes " + QByteArray::number(range.first) + '-'
                          + QByteArray::number(range.last) + '/' + QByteArray::number(size) + "\r\n\r\n");
            r.body.appendFile(file, range.first, range.length());
        }
        r.body.append("\r\n--" + boundary + "--\r\n");
    }
    exchange.respond(r);
}

void FileTransferServer::respondError(HttpExchange &exchange, int status)
{
    // Empty body and no Content-Type, so the status line carries the whole answer.
    exchange.respond(HttpResponse::bytes(status, QByteArray()));
}

void FileTransferServer::redirect(HttpExchange &exchange, const QByteArray &location)
{
    // A 302 with a small HTML link for clients that ignore Location; the connection closes after
    // it, and decorate adds no Date or Accept-Ranges.
    HttpResponse r = HttpResponse::bytes(
        302, QString::fromLatin1(kRedirectBody).arg(QString::fromUtf8(location)).toUtf8(), "text/html; charset=utf-8");
    r.headers.set("Location", location);
    r.close = true;
    exchange.respond(r);
}

} // namespace net
