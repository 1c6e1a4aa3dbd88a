#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

namespace ui {

// One running instance per user and data folder. The first start takes an exclusive lock on a
// file beside the socket and listens on a local socket; a later start, finding the lock taken,
// hands its URLs to it and exits. Protocol: the client writes one URL per line (UTF-8,
// percent-encoded) and closes; an empty line ends the message early.
// The socket and the lock live in a private runtime folder (XDG_RUNTIME_DIR, else "runtime"
// in the app's cache folder; either only when it is a real folder of ours that nobody else
// can enter), never where another user could take the name first.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The private runtime folder; empty when there is none (then there is no single instance).
    static QString privateRuntimeFolder();
    // Socket path for this user and data folder (the current environment's appDataDir when
    // empty), inside privateRuntimeFolder(); empty when there is no such folder.
    static QString serverName(const QString &dataDir = QString());

    explicit SingleInstance(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        Listening,   // this is the instance: it holds the lock and listens
        Taken,       // another live instance holds the lock
        Unavailable, // no lock can be had (a link or a folder at its name, no free inodes)
                     // or listening failed: the lock is let go, nobody listens
    };
    // Takes the lock (never through a link) and starts listening, replacing a socket left by a
    // crashed instance.
    Claim claim();
    bool listen() { return claim() == Claim::Listening; }
    // Whether another live instance holds the lock (the name is taken).
    static bool isTaken(const QString &serverName);
    bool isListening() const;
    QString name() const { return m_name; }

    // Client side: sends urls to the instance listening on name. False when none answers
    // within timeoutMs.
    static bool sendToRunning(const QString &name, const QList<QUrl> &urls, int timeoutMs = 2000);

    // Encoding of a message (exposed for tests).
    static QByteArray encode(const QList<QUrl> &urls);
    static QList<QUrl> decode(const QByteArray &data);

signals:
    void urlsReceived(const QList<QUrl> &urls);

private:
    void onNewConnection();

    QString m_name;
    QLocalServer *m_server = nullptr;
    int m_lockFd = -1;
};

} // namespace ui
