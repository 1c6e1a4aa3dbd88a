// The passcode lock against a real gnome-keyring on a private session bus, across runs of the
// application (each run a new process of the driver, which launches as main() does).
#include "support/KeychainTestSupport.h"
#include "support/Services.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Path of the driver program, given to the build as MURMELO_DRIVER; each run starts it anew.
const QString kDriver = QStringLiteral(MURMELO_DRIVER);
// The value of the server attribute under which the secret-tool queries below look for the
// application's items.
const QString kService = QStringLiteral("org.murmelo.Murmelo");

// One run of the application.
class AppRun {
public:
    // Every run given the same home shares its settings and data folders with earlier runs, while
    // the real user's folders stay out of reach.
    AppRun(const QString &home, const QString &busAddress)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        // Points the application at the test's private bus, where the keyring daemon under test is
        // listening.
        env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("MURMELO_ANIMATIONS", "0");
        // Without DISPLAY and with the offscreen platform the driver needs no screen.
        env.remove("DISPLAY");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(kDriver, {});
        // The tests assert on started before sending anything.
        started = m_process.waitForStarted(10000);
    }
    ~AppRun()
    {
        // A run left early by a failed assertion is killed here rather than left running.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QJsonObject send(const QString &command)
    {
        // Commands go one per line; the driver answers each with one line of JSON.
        m_process.write(command.toUtf8() + '\n');
        const QDeadlineTimer deadline(30000);
        // Polls in 100 ms steps for up to 30 s. On timeout readLine gives nothing, the JSON fails
        // to parse and an empty object comes back, so every field reads as false or 0.
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        return QJsonDocument::fromJson(m_process.readLine()).object();
    }
    QJsonObject state() { return send("state"); }
    // Asks for the state until pred holds for it.
    QJsonObject stateWhen(std::function<bool(const QJsonObject &)> pred, int timeoutMs = 20000)
    {
        // Returns the last state even when pred never held, so callers still assert on it.
        const QDeadlineTimer deadline(timeoutMs);
        QJsonObject s = state();
        while (!pred(s) && !deadline.hasExpired()) {
            // The driver is asked to wait 100 between polls, rather than the state being asked for
            // again straight away.
            send("wait 100");
            s = state();
        }
        return s;
    }
    // Four digits on the keypad, then the state once the keypad took them.
    QJsonObject type(const QString &digits)
    {
        send("type " + digits);
        // Done when the keypad's digit count is back to 0 after the four digits, or when the lock
        // has opened.
        return stateWhen([](const QJsonObject &s) { return s["digits"].toInt() == 0 || !s["locked"].toBool(); });
    }
    bool quit()
    {
        send("quit");
        const bool finished = m_process.waitForFinished(15000);
        // On a failed quit, whether it finished, its exit status, its code and its standard error
        // are printed before failing.
        if (!finished || m_process.exitStatus() != QProcess::NormalExit || m_process.exitCode() != 0)
            std::fprintf(stderr, "driver: finished %d, status %d, code %d\n%s\n", finished, int(m_process.exitStatus()),
                         m_process.exitCode(), m_process.readAllStandardError().constData());
        return finished && m_process.exitStatus() == QProcess::NormalExit && m_process.exitCode() == 0;
    }
    QByteArray errors() { return m_process.readAllStandardError(); }

    bool started = false;

private:
    QProcess m_process;
};

// secret-tool on the private bus: every secret stored under the application's service.
QByteArrayList secretsOf(const QString &busAddress, const QString &service)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    QProcess tool;
    tool.setProcessEnvironment(env);
    // Searches every item whose server attribute is the service, with --unlock asking to unlock
    // the collection first.
    tool.start("secret-tool", {"search", "--all", "--unlock", "server", service});
    tool.waitForFinished(10000);
    QByteArrayList secrets;
    // Both output streams are scanned, so a "secret = " line is found whichever one carries it.
    for (const QByteArray &line : (tool.readAllStandardOutput() + tool.readAllStandardError()).split('\n'))
        if (line.startsWith("secret = "))
            secrets << line.mid(9);
    return secrets;
}

// The value of the one item matching both the server and user attributes, as secret-tool prints
// it.
QByteArray lookup(const QString &busAddress, const QString &service, const QString &account)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
    QProcess tool;
    tool.setProcessEnvironment(env);
    tool.start("secret-tool", {"lookup", "server", service, "user", account});
    tool.waitForFinished(10000);
    return tool.readAllStandardOutput();
}

TEST(PasscodeKeyring, APasscodeSetInOneRunLocksTheNextAndTheKeyringHoldsNoDigits)
{
    // Each of the three programs must be found on PATH before the bus is started.
    for (const char *tool : {"dbus-daemon", "gnome-keyring-daemon", "secret-tool"})
        MURMELO_NEEDS_SERVICE(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    keychaintest::PrivateBus bus;
    ASSERT_TRUE(bus.start(true)) << "no gnome-keyring on a private bus";
    // One temporary home for all three runs, so the setting from the first run is there for the
    // next two.
    QTemporaryDir home;

    // First run: the passcode is set through the settings screen.
    {
        AppRun app(home.path(), bus.address());
        ASSERT_TRUE(app.started);
        EXPECT_FALSE(app.state()["locked"].toBool());
        // Opens the settings screen; the short wait gives it time to appear before the switch is
        // clicked.
        ASSERT_TRUE(app.send("click settingButton")["ok"].toBool());
        app.send("wait 200");
        ASSERT_TRUE(app.send("click passcodeSwitch")["ok"].toBool());
        QJsonObject s = app.state();
        ASSERT_TRUE(s["locked"].toBool());
        EXPECT_EQ(s["type"].toInt(), 2);
        // Set-up takes the digits twice: once to enter, once to confirm.
        app.type("2580");
        s = app.type("2580");
        // The confirming entry may not open the lock at once, so the state is polled until it has.
        s = app.stateWhen([](const QJsonObject &st) { return !st["locked"].toBool(); });
        EXPECT_FALSE(s["locked"].toBool());
        EXPECT_TRUE(s["protection"].toBool()) << app.errors().constData();
        EXPECT_TRUE(app.quit());
    }

    // QtKeychain keeps binary items base64-encoded; the record is the salted hash.
    const QByteArray record = QByteArray::fromBase64(lookup(bus.address(), kService, "PasscodeKey"));
    // The stored record, decoded from base64, must begin with the salted-hash prefix.
    EXPECT_TRUE(record.startsWith("pbkdf2-sha256$600000$")) << record.constData();
    const QByteArrayList secrets = secretsOf(bus.address(), kService);
    // At least two items: the record and the inactivity duration.
    EXPECT_GE(secrets.size(), 2); // the record and the inactivity duration
    for (const QByteArray &secret : secrets) {
        EXPECT_FALSE(secret.contains("2580")) << secret.constData();
        // Each secret is checked both as stored and decoded from base64, so the digits show up in
        // neither form.
        EXPECT_FALSE(QByteArray::fromBase64(secret).contains("2580")) << secret.constData();
    }

    // Second run: the unlock screen at launch takes the right digits only.
    {
        AppRun app(home.path(), bus.address());
        ASSERT_TRUE(app.started);
        QJsonObject s = app.stateWhen([](const QJsonObject &st) { return st["locked"].toBool(); });
        ASSERT_TRUE(s["locked"].toBool());
        EXPECT_EQ(s["type"].toInt(), 0);
        EXPECT_FALSE(s["cancel"].toBool());
        // Wrong digits keep the lock shut and shake it once.
        s = app.type("1111");
        EXPECT_TRUE(s["locked"].toBool());
        EXPECT_EQ(s["shakes"].toInt(), 1);
        s = app.type("2580");
        EXPECT_FALSE(s["locked"].toBool());
        EXPECT_TRUE(app.quit());
    }

    // Third run, without the keyring daemon: the lock stays shut and says why; once the
    // keyring is back the right digits open it.
    bus.stopKeyring();
    {
        AppRun app(home.path(), bus.address());
        ASSERT_TRUE(app.started);
        // With the keyring daemon stopped, the state is polled until the driver reports the
        // keychain unavailable.
        QJsonObject s = app.stateWhen([](const QJsonObject &st) { return st["keychainUnavailable"].toBool(); });
        ASSERT_TRUE(s["locked"].toBool());
        EXPECT_TRUE(s["keychainUnavailable"].toBool());
        EXPECT_EQ(s["instruction"].toString(), "Keychain not available. Trying again…");
        s = app.type("2580");
        EXPECT_TRUE(s["locked"].toBool());
        // Digits typed while the keyring is gone neither open the lock nor count as a wrong try.
        EXPECT_EQ(s["shakes"].toInt(), 0);

        ASSERT_TRUE(bus.startKeyring());
        // After the daemon is back, the application finds it again by itself, and then the right
        // digits open the lock.
        s = app.stateWhen([](const QJsonObject &st) { return !st["keychainUnavailable"].toBool(); });
        EXPECT_FALSE(s["keychainUnavailable"].toBool());
        s = app.type("2580");
        EXPECT_FALSE(s["locked"].toBool());
        EXPECT_TRUE(app.quit());
    }
}

} // namespace
