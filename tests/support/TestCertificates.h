#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

#include <memory>

namespace testsupport {

// A certificate authority and a server certificate for 127.0.0.1 and localhost, made with the
// openssl command line in a temporary folder (EC P-256, valid two days). Servers in tests
// serve with serverConfiguration(); clients trust caCertificates().
class TestCertificates {
public:
    // Made once per test process; check ok() (error() says what failed).
    static const TestCertificates &shared()
    {
        static const std::unique_ptr<TestCertificates> certificates(new TestCertificates);
        return *certificates;
    }
    // A second, unrelated authority with its own server certificate (nobody trusts it).
    static std::unique_ptr<TestCertificates> makeOther()
    {
        return std::unique_ptr<TestCertificates>(new TestCertificates);
    }

    bool ok() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QList<QSslCertificate> caCertificates() const { return {m_ca}; }
    QSslCertificate serverCertificate() const { return m_server; }
    QSslConfiguration serverConfiguration() const
    {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setLocalCertificateChain({m_server, m_ca});
        c.setPrivateKey(m_key);
        c.setPeerVerifyMode(QSslSocket::VerifyNone);
        return c;
    }

private:
    TestCertificates()
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        const QString d = m_dir.path() + '/';
        QFile ext(d + "server.ext");
        if (!ext.open(QIODevice::WriteOnly)) {
            m_error = QStringLiteral("cannot write server.ext");
            return;
        }
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n");
        ext.close();
        const QStringList ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
        if (!run(QStringList{"req", "-x509"} + ec
                 + QStringList{"-keyout", d + "ca.key", "-out", d + "ca.pem", "-days", "2", "-subj",
                               "/CN=Murmelo Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                               "keyUsage=critical,keyCertSign,cRLSign"})
            || !run(QStringList{"req"} + ec
                    + QStringList{"-keyout", d + "server.key", "-out", d + "server.csr", "-subj", "/CN=localhost"})
            || !run({"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
                     "-CAcreateserial", "-out", d + "server.pem", "-days", "2", "-extfile", d + "server.ext"}))
            return;
        m_ca = load(d + "ca.pem");
        m_server = load(d + "server.pem");
        QFile key(d + "server.key");
        if (key.open(QIODevice::ReadOnly))
            m_key = QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem);
        if (m_ca.isNull() || m_server.isNull() || m_key.isNull())
            m_error = QStringLiteral("openssl wrote files Qt cannot read");
    }

    bool run(const QStringList &arguments)
    {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), arguments);
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("openssl %1: %2").arg(arguments.first(), QString::fromLocal8Bit(p.readAll()));
            return false;
        }
        return true;
    }

    static QSslCertificate load(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return QSslCertificate();
        const auto list = QSslCertificate::fromData(f.readAll(), QSsl::Pem);
        return list.isEmpty() ? QSslCertificate() : list.first();
    }

    QTemporaryDir m_dir;
    QString m_error;
    QSslCertificate m_ca;
    QSslCertificate m_server;
    QSslKey m_key;
};

// While it lives, the process's default TLS configuration (where every QSslSocket and
// QNetworkAccessManager request starts) also trusts the test authority, as a system store
// holding it would; verification stays on. The earlier default comes back when it goes.
class TrustedTestAuthority {
public:
    explicit TrustedTestAuthority(const TestCertificates &certificates = TestCertificates::shared())
        : m_previous(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_previous;
        trusting.addCaCertificates(certificates.caCertificates());
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TrustedTestAuthority() { QSslConfiguration::setDefaultConfiguration(m_previous); }
    TrustedTestAuthority(const TrustedTestAuthority &) = delete;
    TrustedTestAuthority &operator=(const TrustedTestAuthority &) = delete;

private:
    QSslConfiguration m_previous;
};

} // namespace testsupport
