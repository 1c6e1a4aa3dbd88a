#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

class QLocalServer;

namespace ui {

// One running instance per user and data folder. The first start listens on a local socket;
// a later start hands its URLs to it and exits. Protocol: the client writes one URL per line
// (UTF-8, percent-encoded) and closes; an empty line ends the message early.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // Server name for this user and data folder (the current environment's appDataDir when empty).
    static QString serverName(const QString &dataDir = QString());

    explicit SingleInstance(const QString &serverName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Starts listening; removes a stale socket left by a crashed instance. False when another
    // instance answers on the name (or listening fails).
    bool listen();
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
};

} // namespace ui
