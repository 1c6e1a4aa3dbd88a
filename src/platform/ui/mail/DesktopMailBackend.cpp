/*
 * Hands a composed message to xdg-email. send validates addresses, spools attachments, builds the
 * argument list with arguments(), spawns the program and waits for it on a detached thread. Every
 * outcome goes through one shared HandOff, so the first of child exit, hand-off timeout or early
 * failure decides the single report, which is posted to the main thread. canSendMail probes for
 * xdg-email and a registered mailto: handler through short-lived helper processes.
 */
#include "platform/ui/mail/DesktopMailBackend.h"

#include "platform/foundation/Dispatch.h"
#include "platform/ui/mail/MailSpool.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTextDocumentFragment>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace ui {

namespace {

QString outputOf(const QString &program, const QStringList &args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return {};
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL=C keeps tool output unlocalised, which the English prefix test in canSendMail relies
    // on.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A helper still running after 5 s is killed and counts as giving no output.
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0
               ? QString::fromUtf8(p.readAllStandardOutput()).trimmed()
               : QString();
}

QString exitMessage(int code)
{
    switch (code) {
    // Maps xdg-email's exit code. -1, used for a child that did not exit normally, falls to the
    // generic message.
    case 3:
        return QStringLiteral("No mail program is set up.");
    case 2:
    case 5:
        return QStringLiteral("The mail program could not read an attachment.");
    default:
        return QStringLiteral("The mail program could not be opened.");
    }
}

struct HandOff {
    MailBackend::Finished done;
    bool reported = false;
    // Only the first report reaches done. For example, once the timeout has reported Saved, a
    // later non-zero exit is dropped.
    void report(MailComposeResult result, const QString &error)
    {
        if (reported)
            return;
        reported = true;
        done(result, error);
    }
};

} // namespace

DesktopMailBackend::DesktopMailBackend() = default;

bool DesktopMailBackend::canSendMail() const
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty())
        return false;
    if (!qEnvironmentVariableIsEmpty("MAILER"))
        return true;
    if (!outputOf(QStringLiteral("xdg-mime"),
                  {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")})
             .isEmpty())
        return true;
    return outputOf(QStringLiteral("gio"), {QStringLiteral("mime"), QStringLiteral("x-scheme-handler/mailto")})
        .startsWith(QLatin1String("Default application"));
}

QStringList DesktopMailBackend::arguments(const MailMessage &message, const QStringList &attachmentPaths)
{
    QStringList args{QStringLiteral("--utf8")};
    // xdg-email refuses empty option values, so empty parts are left out.
    if (!message.subject.isEmpty())
        args << QStringLiteral("--subject") << message.subject;
    const QString body = message.bodyIsHtml ? QTextDocumentFragment::fromHtml(message.body).toPlainText() : message.body;
    if (!body.isEmpty())
        args << QStringLiteral("--body") << body;
    for (const QString &cc : message.ccRecipients)
        args << QStringLiteral("--cc") << cc;
    for (const QString &bcc : message.bccRecipients)
        args << QStringLiteral("--bcc") << bcc;
    for (const QString &path : attachmentPaths)
        args << QStringLiteral("--attach") << path;
    // Recipients go last as plain arguments. A message to "a@x" with subject "Hi" and nothing else
    // gives --utf8, --subject, Hi, a@x.
    args << message.toRecipients;
    return args;
}

void DesktopMailBackend::send(const MailMessage &message, Finished done)
{
    auto handOff = std::make_shared<HandOff>();
    handOff->done = std::move(done);
    const auto failLater = [handOff](const QString &error) {
        // Even early failures are posted to the main loop, since done must never run inside send.
        foundation::Dispatch::mainAsync([handOff, error] { handOff->report(MailComposeResult::Failed, error); });
    };
    // Every address in all three lists is checked before any attachment is spooled, so a bad
    // address copies no files.
    for (const QStringList *list : {&message.toRecipients, &message.ccRecipients, &message.bccRecipients}) {
        for (const QString &address : *list) {
            if (!isValidMailAddress(address))
                return failLater(QStringLiteral("The address “%1” is not valid.").arg(address));
        }
    }
    QString error;
    QStringList paths;
    if (!message.attachments.isEmpty()) {
        paths = MailSpool::spoolAttachments(message.attachments, &error,
                                            m_spoolRoot.isEmpty() ? MailSpool::root() : m_spoolRoot);
        // An empty path list means spooling failed, with the reason left in error.
        if (paths.isEmpty())
            return failLater(error);
    }

    // Looked up again here, since canSendMail may not have been called or the program may have
    // gone since.
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
    if (program.isEmpty())
        return failLater(QStringLiteral("No mail program is set up (xdg-email is missing)."));
    // storage owns the bytes that argv points into, so it must outlive posix_spawn. argv[0] is the
    // full program path and the list ends with nullptr.
    std::vector<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments(message, paths))
        storage.push_back(a.toUtf8());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input comes from /dev/null, so the child cannot read from this process's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, which is why rc goes to
    // strerror. The child gets this process's environment.
    const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return failLater(
            QStringLiteral("The mail program could not be opened (%1).").arg(QString::fromLocal8Bit(std::strerror(rc))));

    // The child is waited for on a thread of its own, so a mail program that stays in the
    // foreground neither blocks us nor is killed when we quit.
    std::thread([pid, handOff] {
        int status = 0;
        // waitpid is retried when a signal interrupts it. Any other failure leaves status 0, which
        // reads as a clean exit.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        foundation::Dispatch::mainAsync([handOff, code] {
            if (code == 0)
                handOff->report(MailComposeResult::Saved, QString());
            else
                handOff->report(MailComposeResult::Failed, exitMessage(code));
        });
    }).detach();
    // If the child has not exited after m_handOffMs, the hand-off is reported as Saved. HandOff
    // keeps whichever report comes first.
    foundation::Dispatch::after(m_handOffMs, nullptr,
                                [handOff] { handOff->report(MailComposeResult::Saved, QString()); });
}

} // namespace ui
