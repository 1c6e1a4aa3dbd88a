/*
 * System test that starts FileTransferServer on localhost with a free port and a name unique to
 * this process, then waits until it reports itself published. avahi-browse must then list the
 * service resolved with that name and port. After stop, repeated browses must stop showing the
 * name within ten seconds. The test fails at once unless MURMELO_AVAHI is set.
 */
#include "platform/net/FileTransferServer.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

using namespace net;

namespace {

// Returns either once done holds or after ms. Callers check the condition again to tell which.
void spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// avahi-browse's parsable lines for _http._tcp, resolved.
QString browse()
{
    QProcess p;
    // The flags ask avahi-browse to resolve, to exit after its listing, and to print
    // semicolon-separated fields.
    p.start("avahi-browse", {"-rtp", "_http._tcp"});
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(DnsSd, TheRunningServerIsFoundByAvahiBrowseAndGoneAfterStop)
{
    ASSERT_TRUE(qEnvironmentVariableIsSet("MURMELO_AVAHI"))
        << "needs the private Avahi daemon that scripts/test starts (scripts/services.sh)";
    testsupport::TestEnvironment home;
    FileTransferServer server;
    server.setListenAddress(QHostAddress::LocalHost);
    server.setPort(0);
    // The process id keeps names apart when several runs share the daemon.
    const QString name = "Murmelo test " + QString::number(QCoreApplication::applicationPid());
    server.setName(name);
    server.setType("_http._tcp.");
    ASSERT_TRUE(server.start());
    spinUntil([&] { return server.isPublished(); }, 10000);
    ASSERT_TRUE(server.isPublished());

    // avahi-browse escapes spaces in names as \032.
    const QString escaped = QString(name).replace(" ", "\\032");
    const QString port = QString::number(server.listeningPort());
    const QString found = browse();
    bool resolved = false;
    for (const QString &line : found.split('\n'))
        if (line.startsWith("=;") && line.contains(";" + escaped + ";") && line.endsWith(";" + port + ";"))
            resolved = true;
    EXPECT_TRUE(resolved) << found.toStdString();

    server.stop();
    EXPECT_FALSE(server.isPublished());
    // The goodbye takes the record out of caches within about a second.
    QElapsedTimer t;
    t.start();
    bool gone = false;
    // Each browse may take a while, so the ten seconds bound how long to keep retrying, not each
    // call.
    while (!gone && t.elapsed() < 10000)
        gone = !browse().contains(escaped);
    EXPECT_TRUE(gone);
}

} // namespace
