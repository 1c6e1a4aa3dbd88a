/*
 * Runs AsyncImageView downloads against a local HttpServer whose handler serves a 10000-byte body
 * in several ways: with a length, chunked without one, cut off after 3000 bytes, throttled, or as
 * a 404. Each test spies on the progress and finished signals and waits on the event loop, then
 * inspects the target file in the test documents directory. A successful download must write the
 * whole body and end with 100 or -1 percent. A failed or abandoned one must leave any earlier file
 * untouched, or no file at all, and no temporary file.
 */
#include "shared/AsyncImageView.h"

#include "platform/net/HttpServer.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each byte depends on its position rather than being zero, so most missing or misplaced bytes
// change the comparison.
QByteArray payload(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 3);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A missing or unopenable file reads as empty, so a comparison simply fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Downloader : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.options().address = QHostAddress::LocalHost;
        server.setHandler([this](net::HttpExchange &exchange) { handle(exchange); });
        // Asserted in SetUp, since url() relies on the port that a successful listen assigns.
        ASSERT_TRUE(server.listen());
        target = env.doc("file.pdf");
    }
    QUrl url(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path));
    }
    void handle(net::HttpExchange &exchange)
    {
        const QByteArray path = exchange.request().path;
        if (path == "/known") {
            exchange.respond(net::HttpResponse::bytes(200, body));
        } else if (path == "/unknown") {
            net::HttpResponse head;
            exchange.respondStreamed(head); // chunked: no length
            // Two writes split at byte 1000, so the body arrives in separate pieces before
            // finish() ends the stream.
            exchange.write(body.left(1000));
            exchange.write(body.mid(1000));
            exchange.finish();
        } else if (path == "/cut") {
            auto response = net::HttpResponse::bytes(200, body);
            // Ends the transfer at 3000 of 10000 bytes, which the view must report as a failure.
            response.cutAfterBodyBytes = 3000;
            exchange.respond(response);
        } else if (path == "/slow") {
            auto response = net::HttpResponse::bytes(200, body);
            // At 2000 bytes per second the body takes about five seconds, leaving time to destroy
            // the view mid-transfer.
            response.bytesPerSecond = 2000;
            exchange.respond(response);
        } else {
            exchange.respond(net::HttpResponse::bytes(404, "<html>not here</html>"));
        }
    }

    testsupport::TestEnvironment env;
    net::HttpServer server;
    QByteArray body = payload(10000);
    QString target;
};

} // namespace

TEST_F(Downloader, KnownAndUnknownLengthsWriteTheWholeBody)
{
    struct Case {
        const char *path;
        bool determinate;
    };
    for (const Case &c : {Case{"/known", true}, Case{"/unknown", false}}) {
        SCOPED_TRACE(c.path);
        QFile::remove(target);
        AsyncImageView view;
        QSignalSpy progress(&view, &AsyncImageView::progress);
        QSignalSpy finished(&view, &AsyncImageView::finished);
        view.loadImageFromURL(url(QString::fromLatin1(c.path)), target);
        // Static, so it describes any download in progress; it must be true right after the call
        // and false once finished fires.
        EXPECT_TRUE(AsyncImageView::isDownLoadRunning());
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        // finished carries a success flag in argument 0 and a message in argument 1, which is
        // printed when the flag is false.
        EXPECT_TRUE(finished.first().at(0).toBool()) << finished.first().at(1).toString().toStdString();
        EXPECT_EQ(readAll(target), body);
        EXPECT_FALSE(AsyncImageView::isDownLoadRunning());
        ASSERT_FALSE(progress.isEmpty());
        const double lastPercent = progress.last().at(0).toDouble();
        if (c.determinate)
            EXPECT_DOUBLE_EQ(lastPercent, 100.0);
        else
            EXPECT_EQ(lastPercent, -1.0) << "no length: indeterminate, never a division by it";
    }
}

TEST_F(Downloader, FailuresWriteNothingAndKeepAnEarlierFile)
{
    for (const char *path : {"/missing", "/cut"}) {
        SCOPED_TRACE(path);
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("earlier");
        old.close();
        AsyncImageView view;
        QSignalSpy finished(&view, &AsyncImageView::finished);
        view.loadImageFromURL(url(QString::fromLatin1(path)), target);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        EXPECT_FALSE(finished.first().at(0).toBool());
        EXPECT_EQ(readAll(target), QByteArray("earlier"));
        EXPECT_FALSE(AsyncImageView::isDownLoadRunning());
        // Hidden files are listed too, so any leftover temporary file breaks the single-entry
        // expectation.
        EXPECT_EQ(QDir(env.documents()).entryList(QDir::Files | QDir::Hidden), QStringList{"file.pdf"})
            << "no temporary file is left";
    }
}

TEST_F(Downloader, DestroyedMidwayLeavesNothing)
{
    auto view = std::make_unique<AsyncImageView>();
    QSignalSpy progress(view.get(), &AsyncImageView::progress);
    view->loadImageFromURL(url(QStringLiteral("/slow")), target);
    QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty(), 5000);
    // Destroyed while /slow is still sending; the short wait lets pending events run before
    // checking that neither the target nor a temporary file remains.
    view.reset();
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(AsyncImageView::isDownLoadRunning());
    EXPECT_TRUE(QDir(env.documents()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}
