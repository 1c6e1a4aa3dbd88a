#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace services {

// SHA-1 through libcrypto, which uses the CPU's SHA instructions where it has them (well over
// twice the speed of QCryptographicHash on such machines). Box checks every upload with it.
class Sha1 {
public:
    Sha1();
    ~Sha1();
    Sha1(const Sha1 &) = delete;
    Sha1 &operator=(const Sha1 &) = delete;

    void addData(const char *data, qint64 size);
    // The 20-byte digest of what was added; the hash then starts again.
    QByteArray result();

private:
    struct Context;
    Context *m_context;
};

// The SHA-1 of length bytes of the file from offset (to its end when length < 0), read in blocks;
// empty when the file cannot be read or ends early.
QByteArray fileSha1(const QString &path, qint64 offset = 0, qint64 length = -1);

// One read of the first size bytes of the file for two kinds of digest: each part of partSize
// bytes (the last may be shorter), handed to part(digest) in order as soon as it is known, and
// the whole, returned at the end. Returns empty when the file cannot be read or ends early, or
// when stop() answers true between blocks.
QByteArray fileSha1WithParts(const QString &path, qint64 size, qint64 partSize,
                             const std::function<void(const QByteArray &digest)> &part,
                             const std::function<bool()> &stop);

} // namespace services
