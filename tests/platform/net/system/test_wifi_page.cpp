#include "platform/net/FileTransferServer.h"
#include "../DocumentsFileList.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace net;

namespace {

quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A W3C WebDriver session with Debian's chromium through chromedriver.
class Browser {
public:
    bool start(const QString &profile, QString *error)
    {
        const QString driver = QStandardPaths::findExecutable("chromedriver");
        const QString chromium = QStandardPaths::findExecutable("chromium");
        if (driver.isEmpty() || chromium.isEmpty()) {
            *error = "chromium and chromedriver are needed (scripts/install-deps)";
            return false;
        }
        m_port = freePort();
        m_driver.setProgram(driver);
        m_driver.setArguments({"--port=" + QString::number(m_port)});
        m_driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_driver.start();
        if (!m_driver.waitForStarted(10000)) {
            *error = "chromedriver did not start";
            return false;
        }
        QElapsedTimer t;
        t.start();
        while (!call("GET", "/status").value("value").toObject().value("ready").toBool()) {
            if (t.elapsed() > 15000) {
                *error = "chromedriver not ready";
                return false;
            }
            QThread::msleep(50);
        }
        const QJsonArray args{"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--disable-background-networking", "--disable-component-update", "--disable-sync",
                              "--user-data-dir=" + profile};
        const QJsonObject caps{{"capabilities", QJsonObject{{"alwaysMatch", QJsonObject{
            {"browserName", "chrome"},
            {"goog:chromeOptions", QJsonObject{{"binary", chromium}, {"args", args}}}}}}}};
        const QJsonObject session = call("POST", "/session", caps).value("value").toObject();
        m_session = session.value("sessionId").toString();
        if (m_session.isEmpty()) {
            *error = "no session: " + QJsonDocument(session).toJson(QJsonDocument::Compact);
            return false;
        }
        return true;
    }
    ~Browser()
    {
        if (!m_session.isEmpty())
            call("DELETE", "/session/" + m_session);
        if (m_driver.state() != QProcess::NotRunning) {
            m_driver.terminate();
            if (!m_driver.waitForFinished(5000))
                m_driver.kill();
        }
    }

    QJsonValue command(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        return call(method, "/session/" + m_session + path, body).value("value");
    }
    void go(const QString &url) { command("POST", "/url", {{"url", url}}); }
    QJsonValue script(const QString &js, const QJsonArray &args = {})
    {
        return command("POST", "/execute/sync", {{"script", js}, {"args", args}});
    }
    QJsonValue asyncScript(const QString &js)
    {
        return command("POST", "/execute/async", {{"script", js}, {"args", QJsonArray()}});
    }
    QString element(const QString &css)
    {
        const QJsonObject e = command("POST", "/element", {{"using", "css selector"}, {"value", css}}).toObject();
        return e.isEmpty() ? QString() : e.begin().value().toString();
    }
    void click(const QString &id) { command("POST", "/element/" + id + "/click"); }
    void type(const QString &id, const QString &text) { command("POST", "/element/" + id + "/value", {{"text", text}}); }
    void acceptAlert() { command("POST", "/alert/accept"); }
    // Waits until js answers true.
    bool waitFor(const QString &js, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (script(js).toBool())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QStringList listedNames()
    {
        QStringList names;
        for (const QJsonValue &v : script("return [...document.querySelectorAll('#files li a')].map(a => a.textContent)").toArray())
            names << v.toString();
        return names;
    }

private:
    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(m_port) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QByteArray data = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, data);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
        reply->deleteLater();
        return answer;
    }

    QProcess m_driver;
    QNetworkAccessManager m_nam;
    quint16 m_port = 0;
    QString m_session;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(WifiPage, ListsUploadsDownloadsAndDeletesInARealBrowser)
{
    testsupport::TestEnvironment home;
    home.makeFile("It's.m4a", "quote");
    home.makeFile("Talks/b #1.wav", "bee");
    nettest::DocumentsFileList list;
    FileTransferServer server;
    server.setListenAddress(QHostAddress::LocalHost);
    server.setPort(0);
    server.setDocumentRoot(FileTransferServer::prepareDocumentRoot(QString(MURMELO_SOURCE_DIR) + "/resources/wifi"));
    server.setDelegate(&list, &list);
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    const QString base = "http://127.0.0.1:" + QString::number(server.listeningPort());

    Browser browser;
    ASSERT_TRUE(browser.start(home.root() + "/profile", &error)) << error.toStdString();
    browser.go(base + "/");
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1'"));
    const QStringList names = browser.listedNames();
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()), (QSet<QString>{"It's.m4a", "Talks", "Talks/b #1.wav"}));

    const QString fetchAsBase64 = R"(
        const done = arguments[arguments.length - 1];
        const link = [...document.querySelectorAll('#files li a')].find(a => a.textContent === %1);
        fetch(link.href).then(r => r.arrayBuffer()).then(buffer => {
            const bytes = new Uint8Array(buffer);
            let text = '';
            for (let i = 0; i < bytes.length; i += 4096)
                text += String.fromCharCode(...bytes.subarray(i, i + 4096));
            done({href: link.getAttribute('href'), data: btoa(text)});
        }, e => done({error: String(e)}));)";
    auto download = [&](const QString &name) {
        const QJsonObject r = browser.asyncScript(fetchAsBase64.arg(QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1))).toObject();
        return std::pair{r.value("href").toString(), QByteArray::fromBase64(r.value("data").toString().toLatin1())};
    };
    const auto [subHref, subBytes] = download("Talks/b #1.wav");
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
    browser.type(browser.element("input[name=newfile]"), source);
    browser.click(browser.element("#upload input[type=submit]"));
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1' && "
                                "[...document.querySelectorAll('#files li a')].some(a => a.textContent === 'upload me.bin')"));
    EXPECT_EQ(readFile(home.doc("upload me.bin")), data);
    EXPECT_EQ(download("upload me.bin").second, data);

    // The same name again: kept, and the page says so.
    browser.type(browser.element("input[name=newfile]"), source);
    browser.click(browser.element("#upload input[type=submit]"));
    ASSERT_TRUE(browser.waitFor("return document.getElementById('message').textContent.includes('already there')"));
    if (qEnvironmentVariableIsSet("MURMELO_SHOT_DIR")) {
        QFile shot(qEnvironmentVariable("MURMELO_SHOT_DIR") + "/wifi_page.png");
        if (shot.open(QIODevice::WriteOnly))
            shot.write(QByteArray::fromBase64(browser.command("GET", "/screenshot").toString().toLatin1()));
    }
    EXPECT_EQ(readFile(home.doc("upload me.bin")), data);

    // Delete through the row's form, confirmed.
    browser.script("document.querySelectorAll('#files li').forEach(li => { "
                   "if (li.querySelector('a').textContent === 'upload me.bin') li.querySelector('button.delete').click(); })");
    browser.acceptAlert();
    ASSERT_TRUE(browser.waitFor("return document.body.dataset.loaded === '1' && "
                                "![...document.querySelectorAll('#files li a')].some(a => a.textContent === 'upload me.bin')"));
    EXPECT_FALSE(QFile::exists(home.doc("upload me.bin")));
    EXPECT_TRUE(QFile::exists(home.doc("It's.m4a")));
}

} // namespace
