#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace keychain {

// Why an operation did not succeed. A caller that keeps something it must not lose (a
// passcode, a token) treats every status but Ok and NotFound as "try again later", never as
// "there is nothing stored".
enum class Status {
    Ok,
    NotFound,  // no item for this service and account
    NoBackend, // no keychain service reachable (no session bus, no Secret Service)
    Locked,    // the keychain holding the items is locked and was not unlocked
    Denied,    // the user or the service refused access
    Failed,    // anything else; message says what
};

struct Result {
    Status status = Status::Ok;
    QByteArray data; // the secret, for a successful read
    QString message; // detail for a log line; never holds the secret

    bool ok() const { return status == Status::Ok; }
};

// Short English description of a status, for log lines.
QString describe(Status status);

// Generic-password items, one per (service, account), holding bytes.
//
// Every operation answers exactly once, later (never inside the call), on the main thread.
// An answer whose context has been destroyed meanwhile is dropped; a null context means the
// caller accepts an answer at any time.
class Keychain {
public:
    using Completion = std::function<void(const Result &)>;

    virtual ~Keychain() = default;

    virtual void read(const QString &service, const QString &account, QObject *context, Completion done) = 0;
    // Creates or replaces the item.
    virtual void write(const QString &service, const QString &account, const QByteArray &secret, QObject *context,
                       Completion done) = 0;
    // Removing an item that does not exist answers Ok.
    virtual void remove(const QString &service, const QString &account, QObject *context, Completion done) = 0;
    // Whether the item exists (Ok) or not (NotFound), asked without unlocking anything, so no
    // password prompt comes up. No data. This default reads the item; backends that can look
    // without unlocking do so.
    virtual void exists(const QString &service, const QString &account, QObject *context, Completion done);

    // The installed backend (foundation::Environment get<Keychain>()), or the Secret Service
    // keychain of the session when none is installed.
    static std::shared_ptr<Keychain> current();
};

} // namespace keychain
