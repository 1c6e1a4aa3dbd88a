#include "../DriveListFixture.h"

#include "support/WebDriverBrowser.h"

#include <QFile>
#include <QUrl>

using namespace cloudtest;

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A browser on this machine uses the server the list's WiFi button started: it lists,
// downloads, uploads and deletes recordings of Documents, and loses the server when the
// switch goes off.
TEST_F(DriveListTest, BrowserUsesTheServerOfTheWifiPanel)
{
    // This machine's own address when it has one, so the browser opens exactly what the alert says.
    const QString realHost = net::NetworkInterfaces::localIPv4Address(net::SystemNetworkInterfaces().interfaces());
    if (!realHost.isEmpty())
        interfaces->list = net::SystemNetworkInterfaces().interfaces();
    home.makeFile("It's.m4a", "quote");
    home.makeFile("Talks/b #1.wav", "bee");
    open();
    click(list->wifiButton());
    const QUrl address(takeAlert());
    ASSERT_TRUE(address.isValid());
    ASSERT_TRUE(list->httpServer() && list->httpServer()->isRunning());
    EXPECT_EQ(address.port(), list->httpServer()->listeningPort());
    EXPECT_EQ(address.host(), realHost.isEmpty() ? QString("192.0.2.7") : realHost);
    QUrl base = address;
    if (realHost.isEmpty())
        base.setHost("127.0.0.1");   // the fake interface's address leads nowhere; the server is on every address

    testsupport::WebDriverBrowser browser;
    QString error;
    ASSERT_TRUE(browser.start(home.root() + "/profile", &error)) << error.toStdString();
    browser.go(base.toString() + "/");
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1'"));
    QStringList names = browser.listedNames();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"It's.m4a", "Talks", "Talks/b #1.wav"}));
    EXPECT_EQ(browser.downloadListed("Talks/b #1.wav").second, "bee");

    QByteArray data(200 * 1024 + 3, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 37 + i / 511) & 0xff);
    const QString source = home.root() + "/From the laptop.wav";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    ASSERT_TRUE(browser.uploadThroughForm(source, "From the laptop.wav"));
    EXPECT_EQ(readFile(home.doc("From the laptop.wav")), data);
    EXPECT_TRUE(list->fileList().contains("From the laptop.wav"));
    EXPECT_EQ(browser.downloadListed("From the laptop.wav").second, data);

    browser.script("document.querySelectorAll('#files li').forEach(li => { "
                   "if (li.querySelector('a').textContent === 'It\\'s.m4a') li.querySelector('button.delete').click(); })");
    browser.acceptAlert();
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1' && "
                                "![...document.querySelectorAll('#files li a')].some(a => a.textContent === \"It's.m4a\")"));
    EXPECT_FALSE(QFile::exists(home.doc("It's.m4a")));
    EXPECT_FALSE(list->fileList().contains("It's.m4a"));

    // Switched off, the page can no longer reach it.
    click(list->wifiSwitch());
    EXPECT_FALSE(list->httpServer()->isRunning());
    const QJsonObject r = browser.asyncScript(
        "const done = arguments[arguments.length - 1];"
        "fetch('/files').then(r => done({status: r.status}), e => done({error: String(e)}));").toObject();
    EXPECT_TRUE(r.contains("error")) << QJsonDocument(r).toJson().toStdString();
}

} // namespace
