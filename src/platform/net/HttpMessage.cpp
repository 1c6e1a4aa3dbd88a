/*
 * Implements the HTTP message types: header lists searched without letter case, files opened once
 * and read by position, bodies built from byte and file-range segments, and helpers for status
 * phrases, dates and percent-decoding. Body segments hold shared OpenFile pointers, so a file
 * stays open until the last segment naming it is gone.
 */
#include "platform/net/HttpMessage.h"

#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace net {

QByteArray HttpHeaders::value(QByteArrayView name) const
{
    for (const auto &[n, v] : m_fields)
        if (n.compare(name, Qt::CaseInsensitive) == 0)
            return v;
    return QByteArray();
}

bool HttpHeaders::contains(QByteArrayView name) const
{
    for (const auto &f : m_fields)
        if (f.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void HttpHeaders::add(const QByteArray &name, const QByteArray &value)
{
    m_fields.append({name, value});
}

void HttpHeaders::set(const QByteArray &name, const QByteArray &value)
{
    // Every field of that name goes, then one is appended, so a field that is set moves to the end
    // of the order.
    remove(name);
    add(name, value);
}

void HttpHeaders::remove(QByteArrayView name)
{
    m_fields.removeIf(
        [&](const QPair<QByteArray, QByteArray> &f) { return f.first.compare(name, Qt::CaseInsensitive) == 0; });
}

OpenFile::~OpenFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

std::shared_ptr<OpenFile> OpenFile::open(const QString &path, QString *error)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG check then refuses;
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (error)
            *error = QString::fromLocal8Bit(strerror(errno));
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("not a regular file");
        ::close(fd);
        return nullptr;
    }
    // O_NONBLOCK only kept a FIFO from blocking the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The private constructor leaves creation to open, so every OpenFile holds a checked
    // descriptor and the size it had when opened.
    std::shared_ptr<OpenFile> file(new OpenFile);
    file->m_fd = fd;
    file->m_size = st.st_size;
    file->m_path = path;
    return file;
}

QByteArray OpenFile::read(qint64 offset, qint64 length, bool *ok) const
{
    QByteArray data(length, Qt::Uninitialized);
    qint64 got = 0;
    while (got < length) {
        // pread leaves the descriptor's offset alone, so concurrent reads of one file do not
        // disturb each other; the loop retries interruptions and short reads.
        const ssize_t n = ::pread(m_fd, data.data() + got, size_t(length - got), off_t(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (ok)
                *ok = false;
            return QByteArray();
        }
        // End of file before length bytes shortens the result: asking 100 at offset 950 of a
        // 1000-byte file gives 50.
        if (n == 0)
            break;
        got += n;
    }
    data.truncate(got);
    if (ok)
        *ok = true;
    return data;
}

void HttpBody::append(const QByteArray &bytes)
{
    // Empty pieces add no segment, here and for zero-length file ranges, so isEmpty means the body
    // has no bytes at all.
    if (bytes.isEmpty())
        return;
    Segment s;
    s.bytes = bytes;
    s.length = bytes.size();
    m_segments.append(s);
}

void HttpBody::appendFile(std::shared_ptr<OpenFile> file, qint64 offset, qint64 length)
{
    if (!file)
        return;
    // A negative length means to the end: offset 200 of a 1000-byte file gives 800; an offset at
    // or past the end adds nothing.
    if (length < 0)
        length = file->size() - offset;
    if (length <= 0)
        return;
    Segment s;
    s.file = std::move(file);
    s.offset = offset;
    s.length = length;
    m_segments.append(s);
}

qint64 HttpBody::size() const
{
    qint64 total = 0;
    for (const Segment &s : m_segments)
        total += s.length;
    return total;
}

HttpResponse HttpResponse::bytes(int status, const QByteArray &body, const QByteArray &contentType)
{
    HttpResponse r;
    r.status = status;
    r.body = HttpBody(body);
    if (!contentType.isEmpty())
        r.headers.set("Content-Type", contentType);
    return r;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 202:
        return "Accepted";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Content Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

QByteArray httpDate(const QDateTime &time)
{
    // The C locale fixes English day and month names whatever the system locale, and the time is
    // turned to UTC first to match the "GMT" suffix.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

QByteArray percentDecode(QByteArrayView text)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // An escape needs two hex digits after "%", otherwise the "%" is copied as is: "a%20b"
        // gives "a b", while "%zz" and a trailing "%4" stay unchanged.
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.append(char(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

} // namespace net
