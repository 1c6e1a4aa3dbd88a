/*
 * A keychain on the session's Secret Service. read, write and remove go through startOperation(),
 * which builds a self-deleting Operation on the main thread. start() checks the session bus and
 * asks the bus daemon whether the secrets name is owned or activatable. It then runs the matching
 * QtKeychain job and maps its error to a Status, probing the default collection's Locked property
 * for most errors. finish() posts the Result. exists() skips QtKeychain and calls SearchItems
 * directly. Every completion arrives later on the main thread and is dropped if a given context
 * was destroyed.
 */
#include "platform/keychain/SecretServiceKeychain.h"

#include "platform/foundation/Dispatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QPointer>

#include <qt6keychain/keychain.h>

namespace keychain {

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
// Time-out for each individual bus call, in milliseconds.
constexpr int kBusTimeoutMs = 5000;

enum class Op { Read, Write, Remove };

// One operation: probe the bus, run the QtKeychain job, classify the outcome, answer.
class Operation : public QObject {
public:
    // The context is held as a QPointer. m_hasContext remembers whether one was passed, so a null
    // context is still answered.
    Operation(Op op, QString service, QString account, QByteArray secret, QObject *context, Keychain::Completion done)
        : m_op(op)
        , m_service(std::move(service))
        , m_account(std::move(account))
        , m_secret(std::move(secret))
        , m_context(context)
        , m_hasContext(context != nullptr)
        , m_done(std::move(done))
    {
    }

    void start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus there is nothing to probe, so NoBackend is returned before any bus
        // call.
        if (!bus.isConnected()) {
            finish(Status::NoBackend, QStringLiteral("no session bus"));
            return;
        }
        busCall(QStringLiteral("NameHasOwner"), {kSecrets}, [this](const QDBusMessage &reply) {
            // An error reply or a false answer falls through to the activatable check rather than
            // failing.
            if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
                runJob();
                return;
            }
            // A name that is not running but is activatable still lets the job run, and the bus
            // starts the service for it.
            busCall(QStringLiteral("ListActivatableNames"), {}, [this](const QDBusMessage &names) {
                if (names.type() == QDBusMessage::ReplyMessage
                    && names.arguments().value(0).toStringList().contains(kSecrets))
                    runJob();
                else
                    finish(Status::NoBackend, QStringLiteral("no Secret Service on the session bus"));
            });
        });
    }

private:
    // Asks the bus daemon itself and passes the raw reply to then, whatever its type.
    void busCall(const QString &method, const QVariantList &args, std::function<void(const QDBusMessage &)> then)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                           QStringLiteral("/org/freedesktop/DBus"),
                                                           QStringLiteral("org.freedesktop.DBus"), method);
        call.setArguments(args);
        watch(QDBusConnection::sessionBus().asyncCall(call, kBusTimeoutMs), std::move(then));
    }

    void watch(const QDBusPendingCall &pending, std::function<void(const QDBusMessage &)> then)
    {
        // The watcher is a child of the Operation and the slot uses it as context, so nothing runs
        // after the Operation is deleted.
        auto *watcher = new QDBusPendingCallWatcher(pending, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [then = std::move(then)](QDBusPendingCallWatcher *w) {
            // Deleted later, not now, because then may call finish().
            w->deleteLater();
            then(w->reply());
        });
    }

    void runJob()
    {
        QKeychain::Job *job = nullptr;
        switch (m_op) {
        case Op::Read:
            job = new QKeychain::ReadPasswordJob(m_service, this);
            break;
        case Op::Write: {
            auto *w = new QKeychain::WritePasswordJob(m_service, this);
            w->setBinaryData(m_secret);
            job = w;
            break;
        }
        case Op::Remove:
            job = new QKeychain::DeletePasswordJob(m_service, this);
            break;
        }
        // Once the write job has the secret, the Operation's own copy is zero-filled and emptied.
        m_secret.fill('\0');
        m_secret.clear();
        // Keeps QtKeychain from storing the secret in plaintext when no backend is present.
        job->setInsecureFallback(false);
        // The job must outlive its finished signal so jobFinished() can read error() and
        // binaryData(). It is freed by the deleteLater below.
        job->setAutoDelete(false);
        job->setKey(m_account);
        connect(job, &QKeychain::Job::finished, this, [this](QKeychain::Job *j) { jobFinished(j); });
        job->start();
    }

    void jobFinished(QKeychain::Job *job)
    {
        // Only deferred, so error(), errorString() and binaryData() below still work.
        job->deleteLater();
        const QKeychain::Error error = job->error();
        const QString message = job->errorString();
        if (error == QKeychain::NoError) {
            if (m_op == Op::Read)
                m_data = static_cast<QKeychain::ReadPasswordJob *>(job)->binaryData();
            finish(Status::Ok, QString());
            return;
        }
        Status status = Status::Failed;
        switch (error) {
        case QKeychain::EntryNotFound:
            status = Status::NotFound;
            break;
        case QKeychain::AccessDeniedByUser:
            status = Status::Denied;
            break;
        case QKeychain::AccessDenied:
            status = Status::Denied;
            break;
        case QKeychain::NoBackendAvailable:
            status = Status::NoBackend;
            break;
        case QKeychain::CouldNotDeleteEntry:
            status = Status::Failed;
            break;
        default:
            status = Status::Failed;
            break;
        }
        // A generic failure whose message names a bus error becomes NoBackend. For example, a
        // message containing "org.freedesktop.DBus.Error.NoReply" turns Failed into NoBackend.
        if (status == Status::Failed && isBusFailure(message))
            status = Status::NoBackend;
        // NoBackend and a refusal by the user are final. NotFound, AccessDenied (mapped to Denied)
        // and Failed go through the lock check, which can turn them into Locked.
        if (status == Status::NoBackend || error == QKeychain::AccessDeniedByUser) {
            finish(status, message);
            return;
        }
        // Locked collections hide their items: ask before calling it "not found".
        checkLocked(status, message);
    }

    // Substring match on the job's error text, since QtKeychain only hands back a generic error
    // code for these.
    static bool isBusFailure(const QString &message)
    {
        static const char *const markers[] = {"org.freedesktop.DBus.Error.ServiceUnknown",
                                              "org.freedesktop.DBus.Error.NoReply",
                                              "org.freedesktop.DBus.Error.Disconnected",
                                              "org.freedesktop.DBus.Error.NameHasNoOwner",
                                              "org.freedesktop.DBus.Error.Spawn",
                                              "Cannot autolaunch D-Bus",
                                              "Could not connect"};
        for (const char *m : markers)
            if (message.contains(QLatin1String(m)))
                return true;
        return false;
    }

    // Reads the Locked property of the default collection alias. An error reply counts as
    // unlocked, so the original status is kept.
    void checkLocked(Status status, const QString &message)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kSecrets, QStringLiteral("/org/freedesktop/secrets/aliases/default"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
        watch(QDBusConnection::sessionBus().asyncCall(call, kBusTimeoutMs),
              [this, status, message](const QDBusMessage &reply) {
                  const bool locked = reply.type() == QDBusMessage::ReplyMessage
                                      && qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
                  if (locked)
                      finish(Status::Locked, message.isEmpty() ? QStringLiteral("default collection locked") : message);
                  else
                      finish(status, message);
              });
    }

    // Moving m_data leaves it empty, and moving m_done hands the completion to the posted task. An
    // empty message falls back to describe(status).
    void finish(Status status, const QString &message)
    {
        Result r;
        r.status = status;
        r.data = std::move(m_data);
        r.message = message.isEmpty() ? describe(status) : message;
        QPointer<QObject> guard(m_context);
        const bool hasContext = m_hasContext;
        Keychain::Completion done = std::move(m_done);
        // Always later than the call and on the main thread.
        foundation::Dispatch::mainAsync([guard, hasContext, done = std::move(done), r = std::move(r)] {
            if ((hasContext && !guard) || !done)
                return;
            done(r);
        });
        // The jobs and watchers are children of the Operation, so they are deleted with it.
        deleteLater();
    }

    Op m_op;
    QString m_service;
    QString m_account;
    QByteArray m_secret;
    QByteArray m_data;
    QPointer<QObject> m_context;
    bool m_hasContext;
    Keychain::Completion m_done;
};

// Arguments are copied into the task, so callers' references need not outlive the call. The
// Operation is created on the main thread.
void startOperation(Op op, const QString &service, const QString &account, const QByteArray &secret, QObject *context,
                    Keychain::Completion done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    // Operations live on the main thread, where QtKeychain's and the bus's answers arrive.
    foundation::Dispatch::mainAsync([=, done = std::move(done)]() mutable {
        // A destroyed context means no Operation is made and done is never called.
        if (hasContext && !guard)
            return;
        // Owns itself until finish() calls deleteLater.
        auto *operation = new Operation(op, service, account, secret, guard.data(), std::move(done));
        operation->start();
    });
}

// Answers once, later, on the main thread, unless the context went meanwhile.
void answerLater(QObject *context, Keychain::Completion done, Status status, const QString &message)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    Result r;
    r.status = status;
    // As in finish(), an empty message falls back to describe(status).
    r.message = message.isEmpty() ? describe(status) : message;
    foundation::Dispatch::mainAsync([guard, hasContext, done = std::move(done), r = std::move(r)] {
        if ((hasContext && !guard) || !done)
            return;
        done(r);
    });
}

} // namespace

// Runs on the main thread, like the Operations, and does no name-owner probe: a missing service
// shows up as a SearchItems error instead.
void SecretServiceKeychain::exists(const QString &service, const QString &account, QObject *context, Completion done)
{
    QPointer<QObject> guard(context);
    const bool hasContext = context != nullptr;
    foundation::Dispatch::mainAsync([=, done = std::move(done)]() mutable {
        if (hasContext && !guard)
            return;
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            answerLater(guard.data(), std::move(done), Status::NoBackend, QStringLiteral("no session bus"));
            return;
        }
        // The a{ss} attribute map must be registered with D-Bus before it can be marshalled. The
        // static makes this happen once per process.
        static const QMetaType registered = qDBusRegisterMetaType<QMap<QString, QString>>();
        (void)registered;
        // QtKeychain keeps the service as "server" and the account as "user".
        const QMap<QString, QString> attributes{{QStringLiteral("server"), service}, {QStringLiteral("user"), account}};
        // SearchItems replies with two lists of object paths, unlocked items and locked items.
        QDBusMessage call = QDBusMessage::createMethodCall(kSecrets, QStringLiteral("/org/freedesktop/secrets"),
                                                           QStringLiteral("org.freedesktop.Secret.Service"),
                                                           QStringLiteral("SearchItems"));
        call << QVariant::fromValue(attributes);
        // The watcher has no parent. It is its own connection context and deletes itself in the
        // slot.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kBusTimeoutMs));
        QObject::connect(
            watcher, &QDBusPendingCallWatcher::finished, watcher,
            [guard, hasContext, done = std::move(done)](QDBusPendingCallWatcher *w) mutable {
                w->deleteLater();
                if (hasContext && !guard)
                    return;
                const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = *w;
                if (reply.isError()) {
                    const QString name = reply.error().name();
                    // Only these three error names are treated as a missing backend. Any other
                    // error answers Failed with the bus's message.
                    const bool noService = name == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown")
                                           || name == QLatin1String("org.freedesktop.DBus.Error.NoReply")
                                           || name == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound");
                    answerLater(guard.data(), std::move(done), noService ? Status::NoBackend : Status::Failed,
                                reply.error().message());
                    return;
                }
                // A match in either list counts, so a locked item is reported as existing without
                // being unlocked.
                const bool found = !reply.argumentAt<0>().isEmpty() || !reply.argumentAt<1>().isEmpty();
                // answerLater posts once more, so the answer comes one event-loop turn after the
                // reply.
                answerLater(guard.data(), std::move(done), found ? Status::Ok : Status::NotFound, QString());
            });
    });
}

void SecretServiceKeychain::read(const QString &service, const QString &account, QObject *context, Completion done)
{
    // Read and remove pass an empty secret, since runJob only uses it for writes.
    startOperation(Op::Read, service, account, QByteArray(), context, std::move(done));
}

void SecretServiceKeychain::write(const QString &service, const QString &account, const QByteArray &secret,
                                  QObject *context, Completion done)
{
    startOperation(Op::Write, service, account, secret, context, std::move(done));
}

void SecretServiceKeychain::remove(const QString &service, const QString &account, QObject *context, Completion done)
{
    startOperation(Op::Remove, service, account, QByteArray(), context, std::move(done));
}

} // namespace keychain
