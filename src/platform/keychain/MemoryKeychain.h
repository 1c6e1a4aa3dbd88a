#pragma once

#include "platform/keychain/Keychain.h"

#include <QHash>
#include <QMutex>
#include <QPair>

namespace keychain {

// Items in memory, for tests. Answers like the real keychain: later, on the main thread.
// setFailure() makes every operation fail with that status (NoBackend, Locked, Denied...)
// until it is set back to Ok, without touching the stored items.
class MemoryKeychain : public Keychain {
public:
    void read(const QString &service, const QString &account, QObject *context, Completion done) override;
    void write(const QString &service, const QString &account, const QByteArray &secret, QObject *context,
               Completion done) override;
    void remove(const QString &service, const QString &account, QObject *context, Completion done) override;
    // Sees items whatever setFailure() says but NoBackend and Failed: existence needs no unlocking.
    void exists(const QString &service, const QString &account, QObject *context, Completion done) override;

    void setFailure(Status status);

    // Direct access for test set-up and checks.
    bool contains(const QString &service, const QString &account) const;
    QByteArray value(const QString &service, const QString &account) const;
    void insert(const QString &service, const QString &account, const QByteArray &secret);
    QList<QPair<QString, QString>> keys() const; // (service, account) of every item
    // Reads, writes and removals (what touches a secret or may prompt); exists() calls apart.
    int operationCount() const;
    int existsCount() const;

private:
    void answer(QObject *context, Completion done, Result result);

    mutable QMutex m_mutex;
    QHash<QPair<QString, QString>, QByteArray> m_items;
    Status m_failure = Status::Ok;
    int m_operations = 0;
    int m_existsCalls = 0;
};

} // namespace keychain
