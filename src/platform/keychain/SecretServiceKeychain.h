#pragma once

#include "platform/keychain/Keychain.h"

namespace keychain {

// The session's Secret Service (gnome-keyring, KeePassXC, ...) through QtKeychain; an item is
// the pair (service, account). QtKeychain's plaintext fallback is never enabled.
//
// Before each operation the session bus is asked whether a Secret Service runs or can be
// started, so a session without one answers NoBackend at once instead of waiting on
// time-outs. A read that finds nothing while the default collection is locked answers
// Locked, not NotFound, so a locked keychain is never taken for an empty one.
class SecretServiceKeychain : public Keychain {
public:
    void read(const QString &service, const QString &account, QObject *context, Completion done) override;
    void write(const QString &service, const QString &account, const QByteArray &secret, QObject *context,
               Completion done) override;
    void remove(const QString &service, const QString &account, QObject *context, Completion done) override;
    // The Secret Service's SearchItems on QtKeychain's attributes: locked items count, and
    // nothing is unlocked.
    void exists(const QString &service, const QString &account, QObject *context, Completion done) override;
};

} // namespace keychain
