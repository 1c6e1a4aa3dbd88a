/*
 * Runs the desktop mail backend against the real xdg-utils scripts with a fake mail program, and
 * checks what reaches that program. The fixture clears the desktop variables and points the XDG
 * ones at a temporary home, then restores each one in reverse order in TearDown.
 * installMailProgram registers a shell script as the mailto handler; the script writes its first
 * argument to received. send waits for the composer's finish handler. The last tests call the
 * argument builder and the spool directly.
 */
#include "platform/ui/mail/DesktopMailBackend.h"
#include "platform/ui/mail/MailComposer.h"
#include "platform/ui/mail/MailSpool.h"
#include "support/TestEnvironment.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <utime.h>

using namespace ui;

using testsupport::waitFor;

namespace {

// Creates missing parent folders first; returns true only if the whole buffer was written.
bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int modeOf(const QString &path)
{
    struct stat st;
    // Keeps only the permission bits, for example 0700, and returns -1 if stat fails.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// A desktop whose only mail program is a script that writes down the mailto: URL it gets,
// registered the freedesktop way, so the real xdg-email, xdg-mime and xdg-open run.
class DesktopMailTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    // Each changed variable with its prior value, or nullopt if it was unset, so TearDown can
    // restore or unset it.
    QList<QPair<QByteArray, std::optional<QByteArray>>> saved;
    QString received;

    void setVar(const char *name, std::optional<QByteArray> value)
    {
        // The old value is recorded before every change. If a variable is set twice, restoring in
        // reverse order applies the earliest value last.
        saved.append({name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }

    void SetUp() override
    {
        // Skips the test when xdg-email is not on PATH.
        if (QStandardPaths::findExecutable("xdg-email").isEmpty())
            GTEST_SKIP() << "xdg-utils is not installed";
        const QByteArray empty = QFile::encodeName(home.root() + "/empty");
        QDir().mkpath(home.root() + "/empty");
        // Pointing the system data and config dirs at an empty folder leaves only the handler the
        // test writes under the home.
        setVar("XDG_DATA_DIRS", empty);
        setVar("XDG_CONFIG_DIRS", empty);
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "MAILER", "DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY"})
            setVar(name, std::nullopt);
        // xdg-open asks scheme handlers only when a display is named; none is opened.
        setVar("DISPLAY", QByteArray(":97"));
        // A browser path that does not exist, so no fallback opener can run.
        setVar("BROWSER", QByteArray("/nonexistent/browser"));
        received = home.root() + "/received.txt";
    }

    void TearDown() override
    {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void installMailProgram()
    {
        const QString script = home.root() + "/fake-mail";
        // The script writes $1, the mailto URL, with no newline. The path sits inside single
        // quotes, so it must not contain one.
        writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(received) + "'\n");
        QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        writeFile(data + "/applications/fake-mail.desktop",
                  "[Desktop Entry]\nType=Application\nName=Fake Mail\nExec=" + QFile::encodeName(script)
                      + " %u\nMimeType=x-scheme-handler/mailto;\n");
        // mimeapps.list makes fake-mail.desktop the default handler for the mailto scheme.
        writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + "/mimeapps.list",
                  "[Default Applications]\nx-scheme-handler/mailto=fake-mail.desktop\n");
    }

    struct Outcome {
        std::optional<MailComposeResult> result;
        QString error;
    };
    Outcome send(MailComposer &composer)
    {
        Outcome o;
        // The handler captures o by reference, and send waits for it to run before o goes out of
        // scope.
        composer.setFinishHandler([&o](MailComposer *, MailComposeResult r, const QString &e) {
            o.result = r;
            o.error = e;
        });
        composer.present();
        // Up to 60 seconds, since xdg-email runs as scripts.
        EXPECT_TRUE(waitFor([&] { return o.result.has_value(); }, 60000));
        return o;
    }
};

TEST_F(DesktopMailTest, MessageIsHandedToTheMailProgramWithSpooledAttachmentsAndReportedSaved)
{
    auto backend = std::make_shared<DesktopMailBackend>();
    backend->setHandOffTimeout(60000); // the result comes from xdg-email's exit
    home.env().set<MailBackend>(backend);
    // canSendMail is false until a mailto handler is registered and true right after, so it is not
    // fixed by an earlier answer.
    EXPECT_FALSE(MailComposer::canSendMail());
    installMailProgram();
    EXPECT_TRUE(MailComposer::canSendMail());

    // 100000 bytes plus a marker at the end, so a truncated copy is caught.
    const QByteArray take = QByteArray(100000, 'a') + "end";
    const QString takePath = home.makeFile("Take.m4a", take);
    MailComposer composer;
    composer.setToRecipients({"friend@example.org"});
    composer.setSubject("My Recordings - From Murmelo");
    composer.setMessageBody("<p>Hello &amp; bye</p>", true);
    composer.addAttachmentFile(takePath, "application/m4a", "Take.m4a");
    // A name with ../ parts; the spool turns it into _._.._notes.txt, as checked below.
    composer.addAttachmentData("notes", "text/plain", "../../notes.txt");
    const Outcome o = send(composer);
    EXPECT_EQ(o.result, MailComposeResult::Saved) << o.error.toStdString(); // never Sent: we cannot know

    // The script may run after the result has arrived, so its output is waited for separately.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(received); }, 60000));
    const QUrl url(QString::fromUtf8(readFile(received)));
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(), "friend@example.org");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "My Recordings - From Murmelo");
    // The HTML body reaches the program as text, with the tags removed and &amp; decoded.
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "Hello & bye");
    const QStringList attached = query.allQueryItemValues("attach", QUrl::FullyDecoded);
    ASSERT_EQ(attached.size(), 2);

    // Private copies under the spool, readable after the caller removed its own file.
    QFile::remove(takePath);
    // The spool copies are read after the caller's file is gone.
    const QString spool = MailSpool::root();
    for (const QString &path : attached)
        EXPECT_TRUE(path.startsWith(spool + "/")) << path.toStdString();
    EXPECT_EQ(QFileInfo(attached[0]).fileName(), "Take.m4a");
    EXPECT_EQ(readFile(attached[0]), take);
    EXPECT_EQ(QFileInfo(attached[1]).fileName(), "_._.._notes.txt");
    EXPECT_EQ(readFile(attached[1]), "notes");
    // The spool root and the parent of each file's folder are owner-only, and the file itself is
    // owner read-write only.
    EXPECT_EQ(modeOf(spool), 0700);
    EXPECT_EQ(modeOf(QFileInfo(attached[0]).dir().absolutePath() + "/.."), 0700);
    EXPECT_EQ(modeOf(attached[0]), 0600);
}

TEST_F(DesktopMailTest, RefusalsReportFailedWithAReason)
{
    auto backend = std::make_shared<DesktopMailBackend>();
    backend->setHandOffTimeout(60000); // xdg-email is slow on a busy machine; wait for its answer
    home.env().set<MailBackend>(backend);
    MailComposer noProgram;
    noProgram.setSubject("x");
    // With no handler registered, the failure says that no mail program is set up.
    const Outcome none = send(noProgram);
    EXPECT_EQ(none.result, MailComposeResult::Failed);
    EXPECT_EQ(none.error, "No mail program is set up.");

    installMailProgram();
    // Each of these addresses is refused before the mail program runs: one that looks like an
    // option, a mailto URL, one with a space and one without @. The error quotes the address.
    for (const QString &address :
         {QString("--attach=/etc/passwd"), QString("mailto:x@y"), QString("a b@c"), QString("nobody")}) {
        MailComposer bad;
        bad.setToRecipients({address});
        const Outcome o = send(bad);
        EXPECT_EQ(o.result, MailComposeResult::Failed) << address.toStdString();
        EXPECT_TRUE(o.error.contains(address)) << o.error.toStdString();
    }
    EXPECT_FALSE(QFile::exists(received)); // the mail program never ran
}

TEST(DesktopMailArguments, OptionsComeAsAListAndEmptyPartsAreLeftOut)
{
    MailMessage m;
    m.subject = "Subject; $(rm -rf ~) `x`";
    m.toRecipients = {"a@example.org"};
    m.ccRecipients = {"c@example.org"};
    // Each value is its own list entry, so the subject's shell characters reach xdg-email
    // unchanged. The plain recipient comes last, after all the options.
    EXPECT_EQ(DesktopMailBackend::arguments(m, {"/spool/1/Take.m4a"}),
              QStringList({"--utf8", "--subject", "Subject; $(rm -rf ~) `x`", "--cc", "c@example.org", "--attach",
                           "/spool/1/Take.m4a", "a@example.org"}));
    // An empty message yields only --utf8, since an empty subject, cc list or attachment list adds
    // no option.
    EXPECT_EQ(DesktopMailBackend::arguments(MailMessage(), {}), QStringList({"--utf8"}));
}

TEST(MailSpool, StaleFoldersGoAndYoungOnesStay)
{
    testsupport::TestEnvironment home;
    QString error;
    const QStringList young = MailSpool::spoolAttachments({{"a", {}, "text/plain", "a.txt"}}, &error);
    const QStringList old = MailSpool::spoolAttachments({{"b", {}, "text/plain", "b.txt"}}, &error);
    ASSERT_EQ(old.size(), 1) << error.toStdString();
    // Two levels up from the spooled file is the folder that removeStale judges by its
    // modification time.
    const QString oldFolder = QFileInfo(QFileInfo(old[0]).path()).path();
    // Backdated by two days, that is now minus 172800 seconds, for both access and modification
    // time.
    const qint64 twoDaysAgo = QDateTime::currentSecsSinceEpoch() - 2 * 24 * 3600;
    utimbuf t{time_t(twoDaysAgo), time_t(twoDaysAgo)};
    ::utime(QFile::encodeName(oldFolder).constData(), &t);

    MailSpool::removeStale();
    EXPECT_FALSE(QFileInfo::exists(oldFolder));
    EXPECT_TRUE(QFileInfo::exists(young[0]));
    // safeFileName returns attachment for an empty name, and replaces a leading dot, slashes and
    // control characters with _.
    EXPECT_EQ(MailSpool::safeFileName(""), "attachment");
    EXPECT_EQ(MailSpool::safeFileName(".hidden"), "_hidden");
    EXPECT_EQ(MailSpool::safeFileName("a/b\x01"
                                      "c"),
              "a_b_c");
}

} // namespace
