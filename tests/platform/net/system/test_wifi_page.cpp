/*
 * End-to-end test of the Wi-Fi page in a real browser driven through WebDriver. The server serves
 * the page from resources/wifi, with a DocumentsFileList over the test's documents as its
 * delegate. The test checks the listing, including a subfolder and names with a quote, space and
 * '#', and the downloads. It then uploads a 300 KiB file through the form, re-uploads the same
 * name, which must be refused and leave the first copy, and deletes through a row's confirmed
 * delete button.
 */
#include "platform/net/FileTransferServer.h"
#include "../DocumentsFileList.h"
#include "support/TestEnvironment.h"
#include "support/WebDriverBrowser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace net;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, so the comparisons below fail rather than stop the
    // test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WifiPage, ListsUploadsDownloadsAndDeletesInARealBrowser)
{
    testsupport::TestEnvironment home;
    // The apostrophe, space, '#' and subfolder exercise escaping in the listing, links and
    // download paths.
    home.makeFile("It's.m4a", "quote");
    home.makeFile("Talks/b #1.wav", "bee");
    // Built after the files exist, so its first listing already includes them.
    nettest::DocumentsFileList list;
    FileTransferServer server;
    server.setListenAddress(QHostAddress::LocalHost);
    server.setPort(0);
    server.setDocumentRoot(FileTransferServer::prepareDocumentRoot(QString(MURMELO_SOURCE_DIR) + "/resources/wifi"));
    server.setDelegate(&list, &list);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString base = "http://127.0.0.1:" + QString::number(server.listeningPort());

    testsupport::WebDriverBrowser browser;
    ASSERT_TRUE(browser.start(home.root() + "/profile", &error)) << error.toStdString();
    browser.go(base + "/");
    // The page marks its body with data-loaded = '1' once the list has loaded.
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1'"));
    const QStringList names = browser.listedNames();
    // Compared as sets, since order is not checked. The folder itself is listed along with its
    // file.
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"It's.m4a", "Talks", "Talks/b #1.wav"}));

    auto download = [&](const QString &name) { return browser.downloadListed(name); };
    const auto [subHref, subBytes] = download("Talks/b #1.wav");
    // The whole subpath is one encoded segment: '/' becomes %2F, space %20 and '#' %23.
    EXPECT_EQ(subHref, "/files/Talks%2Fb%20%231.wav");
    EXPECT_EQ(subBytes, "bee");
    EXPECT_EQ(download("It's.m4a").second, "quote");

    // Upload through the form.
    QByteArray data(300 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 977) & 0xff);
    const QString source = home.root() + "/upload me.bin";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    ASSERT_TRUE(browser.uploadThroughForm(source, "upload me.bin"));
    EXPECT_EQ(readFile(home.doc("upload me.bin")), data);
    EXPECT_EQ(download("upload me.bin").second, data);

    // The same name again: kept, and the page says so.
    browser.type(browser.element("input[name=newfile]"), source);
    browser.click(browser.element("#upload input[type=submit]"));
    ASSERT_TRUE(browser.waitFor("return document.getElementById('message').textContent.includes('already there')"));
    // An optional screenshot: the WebDriver screenshot command answers base64 PNG data, which is
    // decoded and saved.
    if (qEnvironmentVariableIsSet("MURMELO_SHOT_DIR")) {
        QFile shot(qEnvironmentVariable("MURMELO_SHOT_DIR") + "/wifi_page.png");
        if (shot.open(QIODevice::WriteOnly))
            shot.write(QByteArray::fromBase64(browser.command("GET", "/screenshot").toString().toLatin1()));
    }
    EXPECT_EQ(readFile(home.doc("upload me.bin")), data);

    // Delete through the row's form, confirmed.
    browser.script(
        "document.querySelectorAll('#files li').forEach(li => { "
        "if (li.querySelector('a').textContent === 'upload me.bin') li.querySelector('button.delete').click(); })");
    browser.acceptAlert();
    ASSERT_TRUE(
        browser.waitFor("return document.body.dataset.loaded === '1' && "
                        "![...document.querySelectorAll('#files li a')].some(a => a.textContent === 'upload me.bin')"));
    EXPECT_FALSE(QFile::exists(home.doc("upload me.bin")));
    EXPECT_TRUE(QFile::exists(home.doc("It's.m4a")));
}

} // namespace
