/*
 * Scans a multipart/form-data upload, fed in pieces, for its first part and passes that part's
 * content on without gathering it. feed() buffers until the part's head ends, checking meanwhile
 * that the data begins with the separator line; parseHead() takes the file and field names from
 * Content-Disposition and asks onPart whether to go on. scanContent() then hands content to
 * onContent, holding back enough bytes to find the closing delimiter when it is split across
 * pieces. The state ends as Done at that delimiter, or Refused on malformed input, an oversize
 * head or a refusing callback, after which feed() ignores further pieces.
 */
#include "platform/net/MultipartScanner.h"

#include <QRegularExpression>

namespace net {

QByteArray MultipartScanner::boundaryOf(QByteArrayView contentType)
{
    // Captures the boundary with or without quotes, ending at a quote, semicolon or comma; a
    // non-matching type gives an empty result, which the constructor refuses.
    static const QRegularExpression re(QStringLiteral("^multipart/form-data.*boundary=\"?([^\";,]+)\"?"),
                                       QRegularExpression::CaseInsensitiveOption
                                           | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(contentType));
    return m.hasMatch() ? m.captured(1).toLatin1() : QByteArray();
}

bool MultipartScanner::userAgentIsMsieWindows(QByteArrayView userAgent)
{
    static const QRegularExpression re(QStringLiteral("MSIE .* Windows "));
    return re.match(QString::fromLatin1(userAgent)).hasMatch();
}

MultipartScanner::MultipartScanner(const QByteArray &boundary, bool msieWindows, int maxHeadBytes)
    : m_separator("--" + boundary)
    , m_closing("\r\n--" + boundary)
    , m_msie(msieWindows)
    , m_maxHead(maxHeadBytes)
{
    if (boundary.isEmpty())
        m_state = State::Refused;
}

void MultipartScanner::feed(QByteArrayView piece)
{
    if (m_state == State::Head) {
        m_buffer.append(piece);
        const QByteArray start = m_separator + "\r\n";
        const qsizetype n = std::min(m_buffer.size(), start.size());
        // Compares only as many bytes as have arrived, so a wrong start is refused at once rather
        // than after the whole head.
        if (QByteArrayView(m_buffer).first(n) != QByteArrayView(start).first(n)) {
            m_state = State::Refused;
            m_buffer.clear();
            return;
        }
        // The search starts at the CRLF ending the separator line, so a part with no header lines
        // at all is found too.
        const qsizetype end = m_buffer.indexOf("\r\n\r\n", start.size() - 2);
        // Without the terminator it waits until the buffer reaches m_maxHead; a terminator ending
        // past that limit is refused as well.
        if (end < 0 || end + 4 > m_maxHead) {
            if (m_buffer.size() >= m_maxHead || (end >= 0 && end + 4 > m_maxHead)) {
                m_state = State::Refused;
                m_buffer.clear();
            }
            return;
        }
        parseHead(end);
        if (m_state != State::Content) {
            m_buffer.clear();
            return;
        }
        // Bytes after the head already belong to the content.
        const QByteArray rest = m_buffer.mid(end + 4);
        m_buffer.clear();
        scanContent(rest);
        return;
    }
    if (m_state == State::Content)
        scanContent(piece);
}

void MultipartScanner::parseHead(qsizetype headEnd)
{
    // Stays Refused unless every check below passes.
    m_state = State::Refused;
    const QByteArray head = m_buffer.mid(m_separator.size() + 2, headEnd - m_separator.size() - 2);
    QByteArray disposition;
    for (const QByteArray &line : head.split('\n')) {
        const QByteArray l = line.endsWith('\r') ? line.chopped(1) : line;
        if (l.toLower().startsWith("content-disposition:")) {
            disposition = l.mid(20);
            break;
        }
    }
    if (disposition.isEmpty())
        return;

    const qsizetype fn = disposition.indexOf("filename=");
    // Only a quoted filename is accepted; a part without one is refused.
    if (fn < 0 || fn + 9 >= disposition.size() || disposition.at(fn + 9) != '"')
        return;
    // The raw quoted text runs to the first double quote not escaped by a backslash.
    QByteArray raw;
    bool closed = false;
    for (qsizetype i = fn + 10; i < disposition.size(); ++i) {
        const char c = disposition.at(i);
        if (c == '\\' && i + 1 < disposition.size()) {
            raw.append(c).append(disposition.at(++i));
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            raw.append(c);
        }
    }
    if (!closed)
        return;
    QByteArray name;
    const bool drive = raw.size() >= 3 && std::isalpha(uchar(raw.at(0))) && raw.at(1) == ':' && raw.at(2) == '\\';
    // For C:\dir\a.txt this keeps a.txt; for other agents backslash escapes are undone, so a\"b
    // becomes a"b.
    if (m_msie && (drive || raw.startsWith("\\\\"))) {
        // Old Internet Explorer sends the whole Windows path, backslashes unescaped.
        name = raw.mid(raw.lastIndexOf('\\') + 1);
    } else {
        for (qsizetype i = 0; i < raw.size(); ++i)
            name.append(raw.at(i) == '\\' && i + 1 < raw.size() ? raw.at(++i) : raw.at(i));
    }
    m_fileName = QString::fromUtf8(name);

    // The leading space keeps filename= from matching.
    const qsizetype nm = disposition.indexOf(" name=");
    if (nm >= 0) {
        QByteArray field = disposition.mid(nm + 6);
        if (field.startsWith('"'))
            field.remove(0, 1);
        qsizetype stop = field.size();
        for (char c : {'"', ';'}) {
            const qsizetype at = field.indexOf(c);
            if (at >= 0)
                stop = std::min(stop, at);
        }
        m_fieldName = QString::fromUtf8(field.left(stop));
    }
    if (onPart && !onPart(m_fieldName, m_fileName))
        return;
    m_state = State::Content;
}

void MultipartScanner::scanContent(QByteArrayView bytes)
{
    m_buffer.append(bytes);
    const qsizetype at = m_buffer.indexOf(m_closing);
    if (at >= 0) {
        if (at > 0 && onContent && !onContent(QByteArrayView(m_buffer).first(at))) {
            m_state = State::Refused;
            m_buffer.clear();
            return;
        }
        m_state = State::Done;
        m_buffer.clear();
        return;
    }
    // Holds back the last m_closing.size() bytes: with a 10-byte delimiter and 100 bytes buffered
    // without a match, 90 go out and 10 wait.
    const qsizetype keep = std::min(m_buffer.size(), m_closing.size());
    const qsizetype out = m_buffer.size() - keep;
    if (out > 0) {
        if (onContent && !onContent(QByteArrayView(m_buffer).first(out))) {
            m_state = State::Refused;
            m_buffer.clear();
            return;
        }
        m_buffer.remove(0, out);
    }
}

} // namespace net
