#pragma once

#include "platform/net/FileListDelegate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace net {
class FileTransferServer;
}

// The WiFi transfer of the service list, without widgets: the file list of Documents, the
// server a browser on the local network uses, and the server's file-list delegate, which
// uploads into and deletes from Documents. The server lives as long as this object; it never
// calls a delegate that is gone.
class WifiTransfer : public QObject, public net::FileListDelegate {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8080;

    struct StartResult {
        enum class Kind {
            Started,        // address is "http://<host>:<port>"
            NoNetwork,      // the network test failed
            NoLocalNetwork, // no interface of the local network has an IPv4 address
            ServerFailed,   // the server could not listen; error says why
        };
        Kind kind = Kind::Started;
        QString host;
        quint16 port = 0;
        QString error;

        bool ok() const { return kind == Kind::Started; }
        QString address() const; // "http://%@:%d"
    };

    explicit WifiTransfer(QObject *parent = nullptr);
    ~WifiTransfer() override;

    // The WiFi button: network test, file list, local-network test, then the server on every
    // address. A server that runs already keeps running (and its connections).
    StartResult start();
    // The switch: starts or stops the server start() made; nothing while none was made.
    // False, with *error set, when it could not start.
    bool setServiceOn(bool on, QString *error = nullptr);
    bool hasServer() const { return m_server != nullptr; }
    bool isRunning() const;
    net::FileTransferServer *httpServer() const { return m_server.get(); }
    // Port of the next start (tests: 0 takes any free port).
    void setPort(quint16 port);

    QStringList fileList() const { return m_fileList; }
    // Every file and folder below Documents, at any depth, hidden ones and the trash included;
    // temporary names of work in progress (and what is inside them) left out.
    void loadFileList();
    // The list as the browser gets it: [{'name':'a.m4a', 'id':0},...].
    QByteArray fileListText();

    // net::FileListDelegate: names relative to Documents.
    int numberOfFiles() override;
    QString fileNameAtIndex(int index) override;
    QString filePathForFileName(const QString &name) override;
    void newFileDidUpload(const QString &name, const QString &tempPath) override;
    void fileShouldDelete(const QString &name) override;

private:
    bool startServer(QString *error);

    QStringList m_fileList;
    std::unique_ptr<net::FileTransferServer> m_server;
    quint16 m_port = kPort;
};
