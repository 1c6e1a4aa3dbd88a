#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace net {

// Scans a multipart/form-data upload for its first part, in the pieces the body arrives in.
// The body must begin with "--" boundary CR LF; the part headers must end (CR LF CR LF)
// within the first maxHeadBytes; the part's content runs to CR LF "--" boundary, which is
// found even when split between pieces (that many last bytes are held back). Everything
// after the first part is dropped. Knows nothing of files, so it can be fuzzed on its own.
class MultipartScanner {
public:
    enum class State { Head, Content, Done, Refused };

    // The boundary of a Content-Type that begins with multipart/form-data and further on holds
    // boundary=, an optional double quote, the boundary (no double quote, semicolon or
    // comma) and an optional double quote; letter case ignored. Empty for any other type.
    static QByteArray boundaryOf(QByteArrayView contentType);

    // msieWindows: the request's User-Agent matches "MSIE .* Windows " (full Windows paths
    // are cut to their last component).
    MultipartScanner(const QByteArray &boundary, bool msieWindows, int maxHeadBytes = 8190);

    // Called when the first part's headers carry a quoted file name; answers false to store
    // nothing. Then onContent gets the content in order; false from it stops the scan.
    std::function<bool(const QString &fieldName, const QString &fileName)> onPart;
    std::function<bool(QByteArrayView bytes)> onContent;

    void feed(QByteArrayView piece);
    State state() const { return m_state; }
    // True when the first part ended with its separator (the content is whole).
    bool isComplete() const { return m_state == State::Done; }
    QString fieldName() const { return m_fieldName; }
    QString fileName() const { return m_fileName; }

    static bool userAgentIsMsieWindows(QByteArrayView userAgent);

private:
    void parseHead(qsizetype headEnd);
    void scanContent(QByteArrayView bytes);

    QByteArray m_separator; // "--" boundary
    QByteArray m_closing;   // CR LF "--" boundary
    bool m_msie;
    int m_maxHead;
    State m_state = State::Head;
    QByteArray m_buffer; // the head so far, then the held-back tail
    QString m_fieldName;
    QString m_fileName;
};

} // namespace net
