/*
 * Runs the HTTP file server for browsers on the local network and acts as its file-list delegate
 * for Documents. start() checks the network, loads the file list, requires WiFi reachability and a
 * host address, then starts the server or keeps one that is already running. The server is made
 * once by startServer and reused. setServiceOn only stops or restarts that server. Every upload or
 * delete from the browser reloads m_fileList, which the delegate's count and index answers read.
 */
#include "wifi/WifiTransfer.h"

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Reachability.h"
#include "platform/foundation/SafeName.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/net/FileTransferServer.h"
#include "shared/CheckConnection.h"
#include "shared/FixedFolders.h"

#include <QDebug>

namespace {

QString documents()
{
    return foundation::Paths::documentsDirectory();
}

} // namespace

QString WifiTransfer::StartResult::address() const
{
    return QStringLiteral("http://%1:%2").arg(host).arg(port);
}

WifiTransfer::WifiTransfer(QObject *parent)
    : QObject(parent)
{
}

WifiTransfer::~WifiTransfer()
{
    // Connections close before the delegate goes.
    m_server.reset();
}

WifiTransfer::StartResult WifiTransfer::start()
{
    StartResult result;
    if (!CheckConnection().start()) {
        result.kind = StartResult::Kind::NoNetwork;
        return result;
    }
    loadFileList();
    // The phone asks for WiFi; here any interface of the local network will do.
    const auto reach = foundation::Reachability::current();
    result.host = net::FileTransferServer::hostAddress();
    // Both a WiFi status and a non-empty host address are required; either failing stops before
    // any server is made.
    if (reach->currentStatus() != foundation::Reachability::Status::ReachableViaWiFi || result.host.isEmpty()) {
        result.kind = StartResult::Kind::NoLocalNetwork;
        return result;
    }
    loadFileList();
    // A running server is not restarted, so its port is still read below.
    if (!isRunning() && !startServer(&result.error)) {
        result.kind = StartResult::Kind::ServerFailed;
        return result;
    }
    // The port actually bound; with setPort(0) this is whichever free port the server took.
    result.port = m_server->listeningPort();
    return result;
}

bool WifiTransfer::startServer(QString *error)
{
    // The settings are applied only when the server is first made; a later port change reaches it
    // only through setPort.
    if (!m_server) {
        m_server = std::make_unique<net::FileTransferServer>();
        m_server->setType(QStringLiteral("_http._tcp."));
        m_server->setPort(m_port);
        m_server->setDocumentRoot(net::FileTransferServer::prepareDocumentRoot());
        m_server->setFilesRoot(documents());
        m_server->setDelegate(this, this);
    }
    return m_server->start(error);
}

bool WifiTransfer::setServiceOn(bool on, QString *error)
{
    // Without a server from start(), the switch does nothing and reports success.
    if (!m_server)
        return true;
    if (!on) {
        m_server->stop();
        return true;
    }
    return isRunning() || startServer(error);
}

void WifiTransfer::setPort(quint16 port)
{
    m_port = port;
    if (m_server)
        m_server->setPort(port);
}

bool WifiTransfer::isRunning() const
{
    return m_server && m_server->isRunning();
}

void WifiTransfer::loadFileList()
{
    m_fileList = foundation::FileManager::defaultManager().subpathsOfDirectory(documents());
    // Work in progress under a temporary name is nobody's file yet.
    m_fileList.removeIf([](const QString &path) { return foundation::TemporaryNames::isInsideTemporaryName(path); });
}

QByteArray WifiTransfer::fileListText()
{
    return net::FileTransferServer::fileListText(*this);
}

int WifiTransfer::numberOfFiles()
{
    return int(m_fileList.size());
}

QString WifiTransfer::fileNameAtIndex(int index)
{
    // An index outside the list yields an empty name.
    return m_fileList.value(index);
}

QString WifiTransfer::filePathForFileName(const QString &name)
{
    // The name is appended as given, with no check on its parts.
    return documents() + u'/' + name;
}

void WifiTransfer::newFileDidUpload(const QString &name, const QString &tempPath)
{
    if (name.isEmpty() || tempPath.isEmpty())
        return;
    // Into Documents itself, never over an existing entry; a refused upload is not kept.
    const foundation::SafeNameResult target = foundation::safeJoin(documents(), name);
    foundation::FileError error;
    if (!target.ok)
        qWarning() << "WiFi upload refused:" << target.reason;
    else if (!foundation::FileManager::defaultManager().moveItem(tempPath, target.path, &error))
        qWarning() << "WiFi upload not kept:" << error.message;
    // Reloaded whether or not the upload was kept.
    loadFileList();
}

void WifiTransfer::fileShouldDelete(const QString &name)
{
    const QString root = FixedFolders::documents();
    // Allow accepts names that reach into subfolders, so a browser can delete nested entries.
    const foundation::SafeNameResult target = foundation::safeJoin(root, name, foundation::SubPath::Allow);
    // Documents itself and the trash folder stay whatever the browser sends.
    if (target.ok && target.path != root && target.path != FixedFolders::pathOf(FixedFolders::Trash)) {
        foundation::FileError error;
        // The removal is limited to entries inside Documents.
        if (!foundation::FileManager::defaultManager().removeItemInside(root, target.path, &error))
            qWarning() << "WiFi delete failed:" << error.message;
    }
    loadFileList();
}
