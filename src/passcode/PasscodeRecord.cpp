/*
 * Hashes a passcode with PBKDF2-HMAC-SHA256 through OpenSSL and converts a record to and from its
 * stored text. create() draws a fresh random salt and derives the hash using the current
 * process-wide iteration count. matches() derives again with the record's own salt and count, then
 * compares in constant time. encode() and decode() join and split the four '$'-separated fields.
 */
#include "passcode/PasscodeRecord.h"

#include <QList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <stdexcept>

namespace {

const QByteArray kScheme = QByteArrayLiteral("pbkdf2-sha256");
// Each record keeps its own count, so changing this affects only records created afterwards;
// records stored earlier still verify.
std::atomic<int> g_iterations{PasscodeRecord::kDefaultIterations};

} // namespace

int PasscodeRecord::iterationsForNewRecords()
{
    return g_iterations.load();
}

void PasscodeRecord::setIterationsForNewRecords(int iterations)
{
    // Clamped to the same 1..kMaxIterations range that decode() accepts, so every new record can
    // be read back: 0 becomes 1, and 20000000 becomes kMaxIterations.
    g_iterations = qBound(1, iterations, kMaxIterations);
}

QByteArray PasscodeRecord::derive(const QString &passcode, const QByteArray &salt, int iterations)
{
    const QByteArray secret = passcode.toUtf8();
    QByteArray out(kHashBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

PasscodeRecord PasscodeRecord::create(const QString &passcode)
{
    PasscodeRecord record;
    record.m_iterations = iterationsForNewRecords();
    record.m_salt = QByteArray(kSaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(record.m_salt.data()), kSaltBytes) != 1)
        throw std::runtime_error("no random bytes for the salt");
    record.m_hash = derive(passcode, record.m_salt, record.m_iterations);
    return record;
}

bool PasscodeRecord::matches(const QString &passcode) const
{
    // A default-constructed record (0 iterations, empty hash) never matches. This size check also
    // guarantees that CRYPTO_memcmp below can read kHashBytes from m_hash.
    if (m_hash.size() != kHashBytes || m_iterations < 1)
        return false;
    const QByteArray candidate = derive(passcode, m_salt, m_iterations);
    return CRYPTO_memcmp(candidate.constData(), m_hash.constData(), size_t(kHashBytes)) == 0;
}

QByteArray PasscodeRecord::encode() const
{
    return kScheme + '$' + QByteArray::number(m_iterations) + '$' + m_salt.toBase64() + '$' + m_hash.toBase64();
}

std::optional<PasscodeRecord> PasscodeRecord::decode(const QByteArray &stored)
{
    // Base64 never yields '$', so a well-formed record splits into exactly four parts; bare digits
    // split into one part and are rejected.
    const QList<QByteArray> parts = stored.split('$');
    if (parts.size() != 4 || parts[0] != kScheme)
        return std::nullopt;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return std::nullopt;
    const auto salt = QByteArray::fromBase64Encoding(parts[2], QByteArray::AbortOnBase64DecodingErrors);
    const auto hash = QByteArray::fromBase64Encoding(parts[3], QByteArray::AbortOnBase64DecodingErrors);
    // The salt needs at least 8 bytes, fewer than the kSaltBytes that create() writes, and the
    // hash must be exactly kHashBytes.
    if (!salt || !hash || salt.decoded.size() < 8 || hash.decoded.size() != kHashBytes)
        return std::nullopt;
    PasscodeRecord record;
    record.m_iterations = iterations;
    record.m_salt = salt.decoded;
    record.m_hash = hash.decoded;
    return record;
}
