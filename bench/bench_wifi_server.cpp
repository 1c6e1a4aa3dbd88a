// Runs the WiFi transfer server over a given Documents folder for bench/http_transfer.sh:
//   bench_wifi_server <documents> <port>
// Prints "ready <port>" once it listens; runs until killed.
#include "platform/foundation/Environment.h"
#include "platform/net/FileTransferServer.h"
#include "platform/foundation/FileManager.h"
#include "platform/net/FileListDelegate.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace {

// Serves the given folder to the transfer server from a cached list of subpaths, refreshed after
// each upload or deletion the server reports, because the count and the names by index are both
// read from that cache.
class FolderList : public net::FileListDelegate {
public:
    explicit FolderList(QString root)
        : m_root(std::move(root))
    {
        reload();
    }
    void reload() { m_files = foundation::FileManager::defaultManager().subpathsOfDirectory(m_root); }
    int numberOfFiles() override { return int(m_files.size()); }
    // value returns an empty string for an index outside the list instead of failing.
    QString fileNameAtIndex(int i) override { return m_files.value(i); }
    QString filePathForFileName(const QString &name) override { return m_root + '/' + name; }
    void newFileDidUpload(const QString &name, const QString &tmp) override
    {
        // An upload arrives as a temporary file and is moved into the root under its name before
        // the list is rebuilt.
        foundation::FileManager::defaultManager().moveItem(tmp, m_root + '/' + name);
        reload();
    }
    void fileShouldDelete(const QString &name) override
    {
        foundation::FileManager::defaultManager().removeItem(m_root + '/' + name);
        reload();
    }

private:
    QString m_root;
    QStringList m_files;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <documents> <port>\n", argv[0]);
        return 2;
    }
    foundation::Environment env;
    env.documentsDir = QDir(argv[1]).absolutePath();
    // The temporary folder is a "tmp" sibling of the Documents folder; it is created before the
    // environment is installed.
    env.tempDir = env.documentsDir + "/../tmp";
    QDir().mkpath(env.tempDir);
    foundation::Environment::install(env);
    FolderList list(env.documentsDir);
    net::FileTransferServer server;
    server.setListenAddress(QHostAddress::LocalHost);
    // A non-numeric argument reads as 0, and values above 65535 wrap in the quint16 cast.
    server.setPort(quint16(QByteArray(argv[2]).toUInt()));
    server.setName("Murmelo bench");
    server.setDelegate(&list);
    server.options().maxConnections = 128;
    // All three limits are raised to 128 so the script's parallel loopback clients are not refused
    // or treated as crowded.
    server.options().maxConnectionsPerAddress = 128; // every client of the run is on loopback
    server.options().crowdedConnections = 128;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::printf("ready %d\n", server.listeningPort());
    // stdout is fully buffered when it is a pipe, so the flush lets the script see the ready line
    // at once.
    std::fflush(stdout);
    return app.exec();
}
