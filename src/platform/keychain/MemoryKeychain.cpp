/*
 * An in-memory keychain. Each asynchronous operation takes the mutex, counts itself, and then
 * either reports the status set by setFailure() or acts on the hash keyed by (service, account).
 * It releases the lock before it builds the message and hands the Result to answer(), which posts
 * the completion to the main thread. The direct accessors lock the same mutex, so tests can seed
 * and inspect items while operations run.
 */
#include "platform/keychain/MemoryKeychain.h"

#include "platform/foundation/Dispatch.h"

#include <QPointer>

namespace keychain {

// guard goes null when the context is destroyed. hasContext tells "no context given", where the
// answer is always delivered, apart from "context given and since destroyed", where it is dropped.
// An empty done is skipped.
void MemoryKeychain::answer(QObject *context, Completion done, Result result)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    foundation::Dispatch::mainAsync([guard, hasContext, done = std::move(done), result = std::move(result)] {
        if ((hasContext && !guard) || !done)
            return;
        done(result);
    });
}

void MemoryKeychain::read(const QString &service, const QString &account, QObject *context, Completion done)
{
    Result r;
    {
        // The lock covers only the state. describe() and the dispatch run after it is released.
        QMutexLocker lock(&m_mutex);
        ++m_operations;
        // The injected failure is checked before the lookup, so it wins even when the item exists,
        // and data stays empty.
        if (m_failure != Status::Ok) {
            r.status = m_failure;
        } else if (auto it = m_items.constFind({service, account}); it != m_items.constEnd()) {
            r.data = *it;
        } else {
            r.status = Status::NotFound;
        }
    }
    // describe() runs on the final status, Ok included, so every answer carries a message.
    r.message = describe(r.status);
    answer(context, std::move(done), std::move(r));
}

void MemoryKeychain::write(const QString &service, const QString &account, const QByteArray &secret, QObject *context,
                           Completion done)
{
    Result r;
    {
        QMutexLocker lock(&m_mutex);
        ++m_operations;
        // Under an injected failure nothing is stored. Otherwise insert replaces any secret
        // already held for the same pair.
        if (m_failure != Status::Ok)
            r.status = m_failure;
        else
            m_items.insert({service, account}, secret);
    }
    r.message = describe(r.status);
    answer(context, std::move(done), std::move(r));
}

void MemoryKeychain::remove(const QString &service, const QString &account, QObject *context, Completion done)
{
    Result r;
    {
        QMutexLocker lock(&m_mutex);
        ++m_operations;
        // Removing a pair that is absent still answers Ok.
        if (m_failure != Status::Ok)
            r.status = m_failure;
        else
            m_items.remove({service, account});
    }
    r.message = describe(r.status);
    answer(context, std::move(done), std::move(r));
}

void MemoryKeychain::exists(const QString &service, const QString &account, QObject *context, Completion done)
{
    Result r;
    {
        QMutexLocker lock(&m_mutex);
        // Counted apart from m_operations, so operationCount() only reflects reads, writes and
        // removals.
        ++m_existsCalls;
        // Locked or Denied failures fall through to the lookup, so presence is still reported.
        if (m_failure == Status::NoBackend || m_failure == Status::Failed)
            r.status = m_failure;
        else if (!m_items.contains({service, account}))
            r.status = Status::NotFound;
    }
    r.message = describe(r.status);
    answer(context, std::move(done), std::move(r));
}

void MemoryKeychain::setFailure(Status status)
{
    QMutexLocker lock(&m_mutex);
    m_failure = status;
}

bool MemoryKeychain::contains(const QString &service, const QString &account) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.contains({service, account});
}

QByteArray MemoryKeychain::value(const QString &service, const QString &account) const
{
    QMutexLocker lock(&m_mutex);
    return m_items.value({service, account});
}

// Bypasses the injected failure and both counters.
void MemoryKeychain::insert(const QString &service, const QString &account, const QByteArray &secret)
{
    QMutexLocker lock(&m_mutex);
    m_items.insert({service, account}, secret);
}

QList<QPair<QString, QString>> MemoryKeychain::keys() const
{
    QMutexLocker lock(&m_mutex);
    return m_items.keys();
}

int MemoryKeychain::operationCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_operations;
}

int MemoryKeychain::existsCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_existsCalls;
}

} // namespace keychain
