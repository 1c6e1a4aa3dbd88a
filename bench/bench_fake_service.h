#pragma once

// A fake cloud service in a child process (this executable run with "--serve"), so that its
// buffers do not count in the benchmark's peak RSS; a keychain signed in to it; the file to
// transfer and timed transfers.

#include "bench_reference.h"

#include "platform/keychain/MemoryKeychain.h"
#include "platform/services/ServiceConfiguration.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include <unistd.h>

namespace benchref {

// Child: prints line for the parent, then serves until stdin closes.
inline int serveUntilStdinCloses(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
    QSocketNotifier stdinClosed(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&stdinClosed, &QSocketNotifier::activated, qApp, [] {
        char c;
        if (::read(STDIN_FILENO, &c, 1) <= 0)
            qApp->quit();
    });
    return qApp->exec();
}

// Child: starts an OAuth fake with day-long tokens and serves it; the parent reads
// "<port> <access token> <refresh token>".
template <class Fake>
int serveOAuthFake(Fake &fake)
{
    fake.auth().accessTokenLifetime = 24 * 3600;
    QString error;
    if (!fake.start(&error)) {
        std::fprintf(stderr, "fake: %s\n", qPrintable(error));
        return 1;
    }
    const auto grant = fake.auth().grant();
    return serveUntilStdinCloses(QByteArray::number(fake.baseUrl().port()) + ' ' + grant.accessToken.toLatin1() + ' '
                                 + grant.refreshToken.toLatin1());
}

// Parent: the child fake and the fields of its first line; closing stdin ends it.
class FakeChild {
public:
    // False when it did not start.
    bool start(const QStringList &arguments = {QStringLiteral("--serve")})
    {
        m_process.start(QCoreApplication::applicationFilePath(), arguments);
        if (!m_process.waitForReadyRead(10000)) {
            std::fprintf(stderr, "fake did not start\n");
            return false;
        }
        m_fields = m_process.readLine().trimmed().split(' ');
        return true;
    }
    ~FakeChild() { stop(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        m_process.waitForFinished(10000);
    }

    QByteArray field(int i) const { return m_fields.value(i); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(QString::fromLatin1(field(0))); }
    // Of an OAuth fake.
    QByteArray accessToken() const { return field(1); }
    QByteArray refreshToken() const { return field(2); }
    QString authorization() const { return "Authorization: Bearer " + QString::fromLatin1(accessToken()); }

private:
    QProcess m_process;
    QList<QByteArray> m_fields;
};

// Signed in as a later run would be: the child's token pair in a memory keychain, under the
// service's "accounts" item. Answers the configuration (in the environment) to fill in.
inline std::shared_ptr<services::MapServiceConfiguration> signInFromKeychain(testsupport::TestEnvironment &home,
                                                                             const QString &service,
                                                                             const FakeChild &fake)
{
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    const QJsonObject credential{{"access_token", QString::fromLatin1(fake.accessToken())},
                                 {"refresh_token", QString::fromLatin1(fake.refreshToken())}};
    keychain->insert(service, "accounts",
                     QJsonDocument(QJsonArray{QJsonObject{{"id", "bench"}, {"name", "bench"}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    home.env().set<keychain::Keychain>(keychain);
    auto config = std::make_shared<services::MapServiceConfiguration>();
    home.env().set<services::ServiceConfiguration>(config);
    return config;
}

// The file to transfer: size random bytes in a temporary folder of its own, and its digest.
struct TransferSource {
    TransferSource(const QString &name, qint64 size)
        : dir(QDir::tempPath() + "/bench-" + name + "-XXXXXX")
        , path(dir.path() + "/bench.bin")
        , ok(makeRandomFile(path, size))
        , digest(fileDigest(path))
    {
        if (!ok)
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    }

    QTemporaryDir dir;
    QString path;
    bool ok;
    QByteArray digest;
};

// Seconds one download took (-1 when it failed): start begins it and calls back with the
// landed path and whether it succeeded. Different bytes clear *same; the file goes.
inline double timedDownload(const QByteArray &digest, bool *same,
                            const std::function<void(std::function<void(const QString &path, bool ok)>)> &start)
{
    QString landed;
    const double seconds = secondsOf([&] {
        std::optional<bool> ok;
        start([&](const QString &path, bool success) {
            landed = path;
            ok = success;
        });
        runUntil([&] { return ok.has_value(); });
        return *ok;
    });
    *same = *same && seconds > 0 && fileDigest(landed) == digest;
    QFile::remove(landed);
    return seconds;
}

// Seconds one upload took (-1 when it failed, said on stderr): start begins it and calls back
// with the error message, empty on success.
inline double timedUpload(const std::function<void(std::function<void(const QString &error)>)> &start)
{
    return secondsOf([&] {
        std::optional<QString> error;
        start([&](const QString &message) { error = message; });
        runUntil([&] { return error.has_value(); });
        if (!error->isEmpty())
            std::fprintf(stderr, "upload failed: %s\n", qPrintable(*error));
        return error->isEmpty();
    });
}

} // namespace benchref
