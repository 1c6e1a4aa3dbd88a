#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>
#include <optional>

namespace net {

// Header fields in the order sent; names compare without letter case.
class HttpHeaders {
public:
    QByteArray value(QByteArrayView name) const; // first field of that name, "" when none
    bool contains(QByteArrayView name) const;
    void add(const QByteArray &name, const QByteArray &value);
    void set(const QByteArray &name, const QByteArray &value); // replaces every field of that name
    void remove(QByteArrayView name);
    const QList<QPair<QByteArray, QByteArray>> &fields() const { return m_fields; }
    qsizetype size() const { return m_fields.size(); }

private:
    QList<QPair<QByteArray, QByteArray>> m_fields;
};

struct HttpRequest {
    QByteArray method; // as sent ("GET")
    QByteArray target; // as sent ("/files/a%20b?x=1")
    QByteArray path;   // target up to "?", still percent-encoded
    QByteArray query;  // after "?", without it
    int version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
    HttpHeaders headers;
    std::optional<qint64> contentLength;
    bool chunked = false;
    bool keepAlive = true; // what the client asked for (version and Connection header)
    QHostAddress peerAddress;
    quint16 peerPort = 0;

    // Filled when the body was read to memory or to a file.
    QByteArray body;
    QString bodyFile;

    QByteArray header(QByteArrayView name) const { return headers.value(name); }
};

// An open file shared by the answers that send parts of it. Reads are positional and
// thread-safe, so they may run off the main thread.
class OpenFile {
public:
    ~OpenFile();
    // nullptr when the path cannot be opened for reading or is not a regular file.
    static std::shared_ptr<OpenFile> open(const QString &path, QString *error = nullptr);
    qint64 size() const { return m_size; }
    QString path() const { return m_path; }
    // Reads up to length bytes at offset; empty on end of file or error (*ok false on error).
    QByteArray read(qint64 offset, qint64 length, bool *ok = nullptr) const;

private:
    OpenFile() = default;
    int m_fd = -1;
    qint64 m_size = 0;
    QString m_path;
};

// A body as a list of pieces: bytes, and ranges of open files (read 512 KiB at a time, off
// the main thread, while the answer is sent).
class HttpBody {
public:
    struct Segment {
        QByteArray bytes;
        std::shared_ptr<OpenFile> file;
        qint64 offset = 0;
        qint64 length = 0; // of the file range; bytes.size() otherwise
    };
    HttpBody() = default;
    HttpBody(const QByteArray &bytes) { append(bytes); }

    void append(const QByteArray &bytes);
    void appendFile(std::shared_ptr<OpenFile> file, qint64 offset = 0, qint64 length = -1);
    qint64 size() const;
    bool isEmpty() const { return m_segments.isEmpty(); }
    const QList<Segment> &segments() const { return m_segments; }

private:
    QList<Segment> m_segments;
};

struct HttpResponse {
    int status = 200;
    QByteArray reason;   // empty: the standard phrase of the status
    HttpHeaders headers; // Content-Length and Connection are set by the server
    HttpBody body;
    bool headOnly = false; // send the header of this body (its Content-Length) without it
    bool close = false;    // close the connection after this answer

    // Faults for tests of clients.
    int delayMs = 0;               // wait this long before the first byte
    qint64 bytesPerSecond = 0;     // send no faster than this (0: as fast as the peer reads)
    qint64 cutAfterBodyBytes = -1; // drop the connection after this many body bytes
    bool withoutLength = false;    // no Content-Length: the body ends when the connection closes

    static HttpResponse bytes(int status, const QByteArray &body, const QByteArray &contentType = QByteArray());
};

QByteArray reasonPhrase(int status);
// "Sun, 06 Nov 1994 08:49:37 GMT"
QByteArray httpDate(const QDateTime &time);
// Percent escapes decoded; "+" kept.
QByteArray percentDecode(QByteArrayView text);

} // namespace net
