/*
 * A test-side HTTP client on a plain blocking socket, plus helpers that keep the Qt event loop
 * turning so a server on the same thread can answer. whileServing runs the client on its own
 * thread while this thread processes events. RawHttpClient buffers received bytes in m_buf, and
 * read parses one response out of it, leaving any extra bytes for the next call. exchange combines
 * these for one request on a fresh connection.
 */
#pragma once

#include "platform/net/HttpMessage.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace nettest {

// Runs fn on a thread of its own while this thread's event loop turns (the server lives
// here); answers fn's result.
template <class F>
auto whileServing(F fn) -> decltype(fn())
{
    // std::launch::async forces a new thread. Polling with a zero wait and processing events for
    // up to 5 ms at a time lets the server on this thread run meanwhile.
    auto future = std::async(std::launch::async, std::move(fn));
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // get also rethrows any exception fn threw.
    return future.get();
}

// Turns the event loop for ms milliseconds.
inline void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Objects scheduled with deleteLater are destroyed during the spin too.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

struct Response {
    bool ok = false; // a whole answer arrived
    int status = 0;
    QByteArray head;
    net::HttpHeaders headers;
    QByteArray body;
    QByteArray header(QByteArrayView name) const { return headers.value(name); }
};

// A blocking client over a plain socket, to say exactly what goes on the wire. Use it from
// whileServing().
class RawHttpClient {
public:
    RawHttpClient() = default;
    ~RawHttpClient() { close(); }
    RawHttpClient(const RawHttpClient &) = delete;

    // Closing first lets one client reconnect, dropping the old socket and any unread bytes. The
    // sticky m_eof flag is not cleared here.
    bool connect(quint16 port, bool ipv6 = false)
    {
        close();
        m_fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        int rc;
        if (ipv6) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            a.sin6_port = htons(port);
            a.sin6_addr = in6addr_loopback;
            rc = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(port);
            a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            rc = ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        }
        return rc == 0;
    }
    // To 127.0.0.1 from another loopback address (127.0.0.2, ...): another client to the server.
    bool connectFrom(const char *sourceIPv4, quint16 port)
    {
        close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return false;
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // Binding before connect fixes the source address, so the server sees a separate peer. A
        // failed parse or bind returns false with the socket left open until close.
        if (::inet_pton(AF_INET, sourceIPv4, &from.sin_addr) != 1
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&from), sizeof from) != 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        m_buf.clear();
    }
    // A half-close: the server sees the end of the request stream but can still send its answer.
    void shutdownWrite() { ::shutdown(m_fd, SHUT_WR); }

    bool send(const QByteArray &bytes)
    {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL makes a write to a closed peer return an error instead of raising
            // SIGPIPE in the test process. The loop covers partial sends.
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Reads one answer (Content-Length, chunked, or up to the close). head: the request was HEAD.
    Response read(int timeoutMs = 5000, bool head = false)
    {
        Response r;
        qsizetype end;
        // The loop fills until the blank line that ends the head. A timeout or close returns r
        // with ok still false.
        while ((end = m_buf.indexOf("\r\n\r\n")) < 0)
            if (!fill(timeoutMs))
                return r;
        // head keeps the final CRLF CRLF, and any body bytes already received stay in m_buf.
        r.head = m_buf.left(end + 4);
        m_buf.remove(0, end + 4);
        const QList<QByteArray> lines = r.head.split('\n');
        const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
        // "HTTP/1.1 200 OK" splits so that element 1 is "200". A malformed status line gives 0.
        r.status = statusLine.value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Splitting on LF and trimming removes the CR. Lines without a name before the colon,
            // including the status line's tail, are skipped.
            if (colon > 0)
                r.headers.add(line.left(colon), line.mid(colon + 1).trimmed());
        }
        // A HEAD answer, 204 and 304 carry no body, so nothing more is read even if a
        // Content-Length is present.
        if (head || r.status == 204 || r.status == 304) {
            r.ok = true;
            return r;
        }
        if (r.header("Transfer-Encoding").toLower() == "chunked") {
            for (;;) {
                qsizetype nl;
                while ((nl = m_buf.indexOf("\r\n")) < 0)
                    if (!fill(timeoutMs))
                        return r;
                // The chunk size is hex: "1a" is 26 bytes.
                const qint64 size = m_buf.left(nl).toLongLong(nullptr, 16);
                // The wait covers the size line, its CRLF, the data and the trailing CRLF. For
                // "5\r\nhello\r\n", nl is 1 and 10 bytes are needed.
                while (m_buf.size() < nl + 2 + size + 2)
                    if (!fill(timeoutMs))
                        return r;
                r.body += m_buf.mid(nl + 2, size);
                m_buf.remove(0, nl + 2 + size + 2);
                // The zero-size chunk ends the body after its own "0\r\n\r\n" has been consumed.
                if (size == 0)
                    break;
            }
            r.ok = true;
            return r;
        }
        if (r.headers.contains("Content-Length")) {
            const qint64 length = r.header("Content-Length").toLongLong();
            // On a short read, body keeps what did arrive and ok stays false.
            while (m_buf.size() < length)
                if (!fill(timeoutMs)) {
                    r.body = m_buf;
                    return r;
                }
            r.body = m_buf.left(length);
            m_buf.remove(0, length);
            r.ok = true;
            return r;
        }
        // With no length given, the body runs until close or a timeout of silence, and either
        // counts as complete.
        while (fill(timeoutMs)) { }
        r.body = m_buf;
        m_buf.clear();
        r.ok = true;
        return r;
    }

    // True when the server closed the connection (end of stream or reset) within timeoutMs
    // and sent nothing more.
    bool closedByPeer(int timeoutMs = 5000)
    {
        const qsizetype before = m_buf.size();
        while (fill(timeoutMs)) { }
        // True only if the end of stream was seen and no new bytes arrived. Since m_eof is sticky,
        // an earlier close also counts.
        return m_eof && m_buf.size() == before;
    }
    bool sawEof() const { return m_eof; }
    QByteArray pending() const { return m_buf; }

    // Reads what arrives until the peer closes or timeoutMs pass in silence.
    QByteArray readUntilClose(int timeoutMs = 5000)
    {
        while (fill(timeoutMs)) { }
        QByteArray all = m_buf;
        m_buf.clear();
        return all;
    }

private:
    bool fill(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        // A timeout or poll error returns false without marking the end of stream.
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buf[65536];
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        // recv returning 0 is an orderly close and a negative value is a reset or error; both set
        // m_eof.
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_buf.append(buf, n);
        return true;
    }

    int m_fd = -1;
    QByteArray m_buf;
    bool m_eof = false;
};

// One request on a fresh connection.
inline Response exchange(quint16 port, const QByteArray &request, bool head = false)
{
    // Capturing by reference is fine because whileServing waits for the lambda to finish.
    return whileServing([&] {
        RawHttpClient c;
        if (!c.connect(port))
            return Response();
        c.send(request);
        return c.read(5000, head);
    });
}

} // namespace nettest
