/*
 * Computes SHA-1 digests through libcrypto's EVP interface. Sha1 wraps one digest context and
 * restarts it after each result. The two file helpers read through a fixed 1 MiB buffer into it.
 * fileSha1 hashes one byte range. fileSha1WithParts feeds each block to two hashers, one per part
 * and one for the whole file, so a single pass over the file yields both.
 */
#include "platform/services/FileDigest.h"

#include <QFile>

#include <openssl/evp.h>

#include <algorithm>

namespace services {

namespace {
// 1 MiB: the read buffer's size and the largest single read, so memory use stays the same however
// large the file is.
constexpr qint64 kBlock = 1 << 20;
}

struct Sha1::Context {
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
};

Sha1::Sha1()
    : m_context(new Context)
{
    EVP_DigestInit_ex(m_context->ctx, EVP_sha1(), nullptr);
}

Sha1::~Sha1()
{
    EVP_MD_CTX_free(m_context->ctx);
    delete m_context;
}

void Sha1::addData(const char *data, qint64 size)
{
    EVP_DigestUpdate(m_context->ctx, data, size_t(size));
}

QByteArray Sha1::result()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, digest, &length);
    // Reinitialising straight after finalising lets the same object hash the next run of data,
    // which fileSha1WithParts relies on for its per-part hasher.
    EVP_DigestInit_ex(m_context->ctx, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QByteArray fileSha1(const QString &path, qint64 offset, qint64 length)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return QByteArray();
    Sha1 hash;
    QByteArray block(kBlock, Qt::Uninitialized);
    // A negative length means up to the end: for a 10 MiB file and offset 4 MiB, 6 MiB are read.
    qint64 left = length < 0 ? file.size() - offset : length;
    while (left > 0) {
        const qint64 n = file.read(block.data(), std::min(left, kBlock));
        // A read of zero or an error before left reaches zero means the file ended early, so the
        // partial digest is dropped.
        if (n <= 0)
            return QByteArray();
        hash.addData(block.constData(), n);
        left -= n;
    }
    return hash.result();
}

QByteArray fileSha1WithParts(const QString &path, qint64 size, qint64 partSize,
                             const std::function<void(const QByteArray &)> &part, const std::function<bool()> &stop)
{
    QFile file(path);
    if (partSize <= 0 || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    Sha1 whole;
    Sha1 piece;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (qint64 offset = 0; offset < size; offset += partSize) {
        qint64 left = std::min(partSize, size - offset);
        while (left > 0) {
            if (stop && stop())
                return QByteArray();
            const qint64 n = file.read(block.data(), std::min(left, kBlock));
            if (n <= 0)
                return QByteArray();
            piece.addData(block.constData(), n);
            whole.addData(block.constData(), n);
            left -= n;
        }
        // result() restarts piece, so the next part begins from an empty hash while whole keeps
        // accumulating.
        part(piece.result());
    }
    return whole.result();
}

} // namespace services
