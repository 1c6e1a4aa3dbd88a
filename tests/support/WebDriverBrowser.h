/*
 * Drives headless chromium through a chromedriver process over WebDriver HTTP. start launches the
 * driver on a freshly picked port, polls /status until it is ready, then opens a session with
 * chromium's flags. Every later request goes through call, which blocks on a local event loop for
 * one JSON reply. command adds the session to the path, and the script, element and alert helpers
 * build on it. uploadThroughForm and downloadListed work on a page that lists files as links under
 * #files.
 */
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QSslKey>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include <utility>

namespace testsupport {

// Listening on port 0 lets the system pick an unused local port. The listener closes on return,
// and a failed listen gives 0.
inline quint16 freePort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// A W3C WebDriver session with Debian's headless chromium through chromedriver.
class WebDriverBrowser {
public:
    // trustedServers: certificates whose keys the browser accepts (test servers' own), as it
    // would a certificate from an authority it knows.
    bool start(const QString &profile, QString *error, const QList<QSslCertificate> &trustedServers = {})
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
        // A request made before the driver listens parses as an empty object, so ready reads false
        // and polling goes on every 50 ms for up to 15 seconds.
        while (!call("GET", "/status").value("value").toObject().value("ready").toBool()) {
            if (t.elapsed() > 15000) {
                *error = "chromedriver not ready";
                return false;
            }
            QThread::msleep(50);
        }
        QJsonArray args{"--headless",
                        "--no-sandbox",
                        "--disable-gpu",
                        "--no-first-run",
                        "--disable-background-networking",
                        "--disable-component-update",
                        "--disable-sync",
                        "--user-data-dir=" + profile};
        QStringList keys; // SHA-256 of each SubjectPublicKeyInfo
        // Each certificate's public key in DER is hashed and then base64-encoded. With no
        // certificates the flag is left off.
        for (const QSslCertificate &c : trustedServers)
            keys << QString::fromLatin1(
                QCryptographicHash::hash(c.publicKey().toDer(), QCryptographicHash::Sha256).toBase64());
        if (!keys.isEmpty())
            args.append("--ignore-certificate-errors-spki-list=" + keys.join(','));
        const QJsonObject caps{
            {"capabilities",
             QJsonObject{{"alwaysMatch",
                          QJsonObject{{"browserName", "chrome"},
                                      {"goog:chromeOptions", QJsonObject{{"binary", chromium}, {"args", args}}}}}}}};
        // An empty sessionId means the driver refused, and its whole reply goes into the error.
        const QJsonObject session = call("POST", "/session", caps).value("value").toObject();
        m_session = session.value("sessionId").toString();
        if (m_session.isEmpty()) {
            *error = "no session: " + QJsonDocument(session).toJson(QJsonDocument::Compact);
            return false;
        }
        return true;
    }
    ~WebDriverBrowser()
    {
        // A session is deleted only when start got one.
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
        // WebDriver wraps every result in value, so an error reply also answers its error object
        // here.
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
        // The element comes back as an object whose single key is the W3C element identifier. The
        // first value is taken, so that key need not be spelled out, and an empty object gives an
        // empty string.
        return e.isEmpty() ? QString() : e.begin().value().toString();
    }
    void click(const QString &id) { command("POST", "/element/" + id + "/click"); }
    void type(const QString &id, const QString &text)
    {
        command("POST", "/element/" + id + "/value", {{"text", text}});
    }
    void acceptAlert() { command("POST", "/alert/accept"); }
    // Waits until js answers true.
    bool waitFor(const QString &js, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            // Only a JSON true ends the wait, so a script that throws or answers anything else
            // counts as not yet.
            if (script(js).toBool())
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    QStringList listedNames()
    {
        QStringList names;
        for (const QJsonValue &v :
             script("return [...document.querySelectorAll('#files li a')].map(a => a.textContent)").toArray())
            names << v.toString();
        return names;
    }

    // Sends the file through the page's upload form; true once the reloaded list shows name.
    bool uploadThroughForm(const QString &filePath, const QString &name)
    {
        type(element("input[name=newfile]"), filePath);
        click(element("#upload input[type=submit]"));
        // Serializing a one-element JSON array and cutting off the brackets gives name as an
        // escaped, quoted JavaScript literal, for example a"b becomes "a\"b", ready to splice into
        // the script.
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        return waitFor("return document.body.dataset.loaded === '1' && "
                       "[...document.querySelectorAll('#files li a')].some(a => a.textContent === "
                       + quoted + ")");
    }

    // Fetches the listed entry of that name through the page's link: its href and the bytes.
    std::pair<QString, QByteArray> downloadListed(const QString &name)
    {
        // The last argument of an async script is the callback that ends it. Bytes become a binary
        // string in 4096-byte slices, which keeps each fromCharCode spread short, and base64 then
        // carries them through JSON.
        const QString js = R"(
            const done = arguments[arguments.length - 1];
            const link = [...document.querySelectorAll('#files li a')].find(a => a.textContent === %1);
            if (!link) { done({error: 'not listed'}); return; }
            fetch(link.href).then(r => r.arrayBuffer()).then(buffer => {
                const bytes = new Uint8Array(buffer);
                let text = '';
                for (let i = 0; i < bytes.length; i += 4096)
                    text += String.fromCharCode(...bytes.subarray(i, i + 4096));
                done({href: link.getAttribute('href'), data: btoa(text)});
            }, e => done({error: String(e)}));)";
        const QString quoted =
            QString::fromUtf8(QJsonDocument(QJsonArray{name}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        const QJsonObject r = asyncScript(js.arg(quoted)).toObject();
        // An error object has neither href nor data, so that case answers an empty string and no
        // bytes.
        return {r.value("href").toString(), QByteArray::fromBase64(r.value("data").toString().toLatin1())};
    }

private:
    QJsonObject call(const QByteArray &method, const QString &path, const QJsonObject &body = {})
    {
        QNetworkRequest request(QUrl("http://127.0.0.1:" + QString::number(m_port) + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // Only POST carries a body, and GET and DELETE send none.
        const QByteArray data = method == "POST" ? QJsonDocument(body).toJson(QJsonDocument::Compact) : QByteArray();
        QNetworkReply *reply = m_nam.sendCustomRequest(request, method, data);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop ends when the reply finishes or after 60 seconds. A body that is not a JSON
        // object gives an empty object.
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

} // namespace testsupport
