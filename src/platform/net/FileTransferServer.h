#pragma once

#include "platform/net/FileListDelegate.h"
#include "platform/net/HttpServer.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>

#include <memory>

namespace net {

class DnsSdPublisher;

// The WiFi transfer server: on every IPv4 and IPv6 address (port 8080 unless set), it
// answers "/files" with the delegate's file list, "/files/<name>" with that file (ranges
// too), POSTs to "/files..." as uploads (multipart, first part, field "newfile") or, with
// the form field "_method" = delete, as deletions; other GET and HEAD requests get files of
// the document root. It is published by DNS-SD while it runs.
//
// One client address holds at most 16 connections, and one that holds 8 or more must send
// each request head within 2 s, so that no client locks the others out. Names from the
// browser are checked against the files root before the delegate hears of them. Upload results reach the page through
// the redirect's fragment: "/#exists=<name>" (a file of that name was kept), "/#refused=<name>" (not a plain file name),
// "/#failed=<name>" (it could not be stored, a full disk say, or the delegate did not keep
// it; nothing of it stays); "/" otherwise.
class FileTransferServer : public QObject, private HttpHandler {
    Q_OBJECT
public:
    static constexpr quint16 kDefaultPort = 8080;

    explicit FileTransferServer(QObject *parent = nullptr);
    ~FileTransferServer() override;

    void setType(const QString &type) { m_type = type; }         // "_http._tcp."
    void setDomain(const QString &domain) { m_domain = domain; } // "local." by default
    void setName(const QString &name) { m_name = name; }         // the DNS-SD service name
    void setPort(quint16 port) { m_http.options().port = port; } // 0: any free port
    void setListenAddress(const QHostAddress &address) { m_http.options().address = address; }
    void setDocumentRoot(const QString &folder) { m_documentRoot = folder; }
    // The folder the delegate's names are relative to; Documents unless set.
    void setFilesRoot(const QString &folder) { m_filesRoot = folder; }
    // Not owned. With lifetime, the delegate is dropped when that object goes.
    void setDelegate(FileListDelegate *delegate, QObject *lifetime = nullptr);
    HttpServerOptions &options() { return m_http.options(); }

    // Listens and publishes. False (and *error set to a message fit to show) when the port
    // cannot be had; DNS-SD trouble never fails it.
    bool start(QString *error = nullptr);
    // Unpublishes, stops listening and closes every open connection.
    void stop();
    bool isRunning() const { return m_http.isListening(); }
    quint16 listeningPort() const { return m_http.port(); }
    int connectionCount() const { return m_http.connectionCount(); }
    bool isPublished() const;

    // The IPv4 address of the first up, non-loopback interface (NetworkInterfaces); empty
    // when there is none.
    static QString hostAddress();
    // Makes the folder "docroot" in the temporary folder anew from a folder of the bundle
    // (":/wifi" by default) and answers its path.
    static QString prepareDocumentRoot(const QString &bundleFolder = QStringLiteral(":/wifi"));
    // The list text the browser gets: [{'name':'a.m4a', 'id':0},...], every ' written \'.
    static QByteArray fileListText(FileListDelegate &delegate);

private:
    void headersReceived(HttpExchange &exchange) override;
    void requestReceived(HttpExchange &exchange) override;
    FileListDelegate *delegate() const;
    void sendFile(HttpExchange &exchange, const QString &path, bool headOnly);
    void sendStatic(HttpExchange &exchange);
    void download(HttpExchange &exchange, const QString &name);
    void erase(const QString &name);
    QByteArray upload(HttpExchange &exchange);
    void respondError(HttpExchange &exchange, int status);
    void redirect(HttpExchange &exchange, const QByteArray &location);
    QString filesRoot() const;

    HttpServer m_http;
    QString m_type = QStringLiteral("_http._tcp.");
    QString m_domain = QStringLiteral("local.");
    QString m_name;
    QString m_documentRoot;
    QString m_filesRoot;
    FileListDelegate *m_delegate = nullptr;
    bool m_delegateHasLifetime = false;
    QPointer<QObject> m_delegateLifetime;
    std::unique_ptr<DnsSdPublisher> m_publisher;
};

} // namespace net
