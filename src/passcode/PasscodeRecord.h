#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What the keychain keeps of a passcode: a salted PBKDF2-HMAC-SHA256 hash (OpenSSL), never
// the digits. Stored as "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>".
class PasscodeRecord {
public:
    static constexpr int kDefaultIterations = 600000;
    static constexpr int kMaxIterations = 10000000;
    static constexpr int kSaltBytes = 16;
    static constexpr int kHashBytes = 32;

    // A new record with a fresh random salt. Slow on purpose: call it off the main thread.
    static PasscodeRecord create(const QString &passcode);
    // Whether passcode hashes to this record (constant-time comparison). Slow as create().
    bool matches(const QString &passcode) const;

    QByteArray encode() const;
    // Empty for anything that is not a well-formed record (the digits themselves included).
    static std::optional<PasscodeRecord> decode(const QByteArray &stored);

    int iterations() const { return m_iterations; }
    QByteArray salt() const { return m_salt; }
    QByteArray hash() const { return m_hash; }

    // Iterations of new records; tests lower it to keep runs short.
    static int iterationsForNewRecords();
    static void setIterationsForNewRecords(int iterations);

private:
    static QByteArray derive(const QString &passcode, const QByteArray &salt, int iterations);

    int m_iterations = 0;
    QByteArray m_salt;
    QByteArray m_hash;
};
