#include "../DriveListFixture.h"

#include "support/Services.h"
#include "support/SmallDisk.h"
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
        base.setHost("127.0.0.1"); // the fake interface's address leads nowhere; the server is on every address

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

    browser.script(
        "document.querySelectorAll('#files li').forEach(li => { "
        "if (li.querySelector('a').textContent === 'It\\'s.m4a') li.querySelector('button.delete').click(); })");
    browser.acceptAlert();
    ASSERT_TRUE(
        browser.waitFor("return document.body.dataset.loaded === '1' && "
                        "![...document.querySelectorAll('#files li a')].some(a => a.textContent === \"It's.m4a\")"));
    EXPECT_FALSE(QFile::exists(home.doc("It's.m4a")));
    EXPECT_FALSE(list->fileList().contains("It's.m4a"));

    // Switched off, the page can no longer reach it.
    click(list->wifiSwitch());
    EXPECT_FALSE(list->httpServer()->isRunning());
    const QJsonObject r = browser
                              .asyncScript(
                                  "const done = arguments[arguments.length - 1];"
                                  "fetch('/files').then(r => done({status: r.status}), e => done({error: String(e)}));")
                              .toObject();
    EXPECT_TRUE(r.contains("error")) << QJsonDocument(r).toJson().toStdString();
}

// The page shows every name the library can hold, however its quotes and backslashes fall
// in the list text (only ' is escaped there), and each link fetches that file (names with
// control characters are shown, but the server's name check refuses them as it does every
// outside name with such characters).
TEST_F(DriveListTest, EveryNameShowsOnThePageAndDownloads)
{
    struct Name {
        QString name;
        bool fetched;
    };
    const QList<Name> names{
        {"plain.m4a", true},
        {"It's.m4a", true},
        {"back\\'slash before a quote.m4a", true},
        {"ends in a backslash\\", true},
        {"\\\\two", true},
        {"\\'", true},
        {"'", true},
        {"''", true},
        {"x', ", true},
        {"', 'id':7},{'name':'forged.m4a", true},
        {"}]", true},
        {"100% #1?.wav", true},
        {"<b>bold</b>.wav", true},
        {"Grüße 🎙.m4a", true},
        {"Odd\\ dir/in'side\\.wav", true},
        {"line\nbreak.wav", false},
        {"tab\there.wav", false},
    };
    for (const Name &n : names)
        home.makeFile(n.name, n.name.toUtf8());
    open();
    click(list->wifiButton());
    QUrl base(takeAlert());
    ASSERT_TRUE(base.isValid());
    base.setHost("127.0.0.1");

    testsupport::WebDriverBrowser browser;
    QString error;
    ASSERT_TRUE(browser.start(home.root() + "/profile", &error)) << error.toStdString();
    browser.go(base.toString() + "/");
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1'"));
    const QStringList listed = browser.listedNames();
    for (const Name &n : names) {
        SCOPED_TRACE(n.name.toStdString());
        EXPECT_TRUE(listed.contains(n.name)) << "not shown";
        EXPECT_EQ(browser.downloadListed(n.name).second, n.fetched ? n.name.toUtf8() : QByteArray());
    }
    EXPECT_TRUE(listed.contains("Odd\\ dir"));
    EXPECT_EQ(listed.size(), list->fileList().size()) << "every entry served is shown, no more";
}

// An upload the disk has no room for is said on the page, and nothing of it is kept.
TEST_F(DriveListTest, AnUploadThatCannotBeStoredIsSaidOnThePage)
{
    testsupport::SmallDisk disk(home.documents(), 64 << 10);
    MURMELO_NEEDS_SERVICE(disk.ok(), "a tmpfs mount (root): " << disk.error().toStdString());
    open();
    click(list->wifiButton());
    QUrl base(takeAlert());
    ASSERT_TRUE(base.isValid());
    base.setHost("127.0.0.1");

    testsupport::WebDriverBrowser browser;
    QString error;
    ASSERT_TRUE(browser.start(home.root() + "/profile", &error)) << error.toStdString();
    browser.go(base.toString() + "/");
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1'"));
    const QStringList before = browser.listedNames();

    const QString source = home.root() + "/Long take.wav";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300000, 'w'));
    }
    browser.script("document.body.dataset.loaded = '0'");
    browser.type(browser.element("input[name=newfile]"), source);
    browser.click(browser.element("#upload input[type=submit]"));
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1' && "
                                "document.getElementById('message').classList.contains('shown')"));
    const QString message = browser.script("return document.getElementById('message').textContent").toString();
    EXPECT_TRUE(message.contains("Long take.wav")) << message.toStdString();
    EXPECT_TRUE(message.contains("could not be stored")) << message.toStdString();
    EXPECT_EQ(browser.listedNames(), before);
    EXPECT_FALSE(QFile::exists(home.doc("Long take.wav")));
    EXPECT_TRUE(QDir(home.documents()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot)
                == QDir(home.documents()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot))
        << "no hidden half-made file";
}

} // namespace
