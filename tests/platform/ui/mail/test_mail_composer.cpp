/*
 * Tests the composer against a recording backend that keeps each message under the home's outbox;
 * parseMessage turns each message into JSON fields. The fixture fixes the clock so the Date header
 * is known. present installs a handler that counts its calls, checks that none came during
 * present(), then waits for one. Further tests cover mailing a folder as a zip, the rules for
 * delivering results, the attachment size limit and the MIME types.
 */
#include "platform/archive/ZipWriter.h"
#include "platform/ui/mail/MailAttachmentRules.h"
#include "platform/ui/mail/MailComposer.h"
#include "platform/ui/mail/RecordingMailBackend.h"
#include "support/ParsedMail.h"
#include "support/TestEnvironment.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

using namespace ui;

using testsupport::waitFor;

namespace {

// Deterministic pseudo-random bytes from a linear congruential step per byte, keeping bits 16 to
// 23. The seed is mixed into the start value, so each seed gives its own stream.
QByteArray noise(int size, uint seed)
{
    QByteArray b(size, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = char(x >> 16);
    }
    return b;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// calls counts handler runs, so a test can show that the handler fires exactly once.
struct Finish {
    std::optional<MailComposeResult> result;
    QString error;
    int calls = 0;
};

using testsupport::parseMessage;

class MailComposerTest : public ::testing::Test {
protected:
    testsupport::TestEnvironment home;
    std::shared_ptr<RecordingMailBackend> backend;

    void SetUp() override
    {
        backend = std::make_shared<RecordingMailBackend>(home.root() + "/outbox");
        home.env().set<MailBackend>(backend);
        // A fixed UTC clock, which the Date header check below depends on.
        home.setNow(QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    }

    QString writeDoc(const QString &name, const QByteArray &data) { return home.makeFile(name, data); }

    Finish present(MailComposer &composer)
    {
        Finish finish;
        composer.setFinishHandler([&finish](MailComposer *, MailComposeResult r, const QString &e) {
            finish.result = r;
            finish.error = e;
            ++finish.calls;
        });
        composer.present();
        EXPECT_FALSE(finish.result.has_value()) << "the finish call-back comes later, never inside present()";
        EXPECT_TRUE(waitFor([&] { return finish.calls > 0; }, 10000));
        // One more event pass, so any extra handler call is counted before the result is returned.
        QCoreApplication::processEvents();
        return finish;
    }
};

TEST_F(MailComposerTest, RecordingsAreAttachedByteIdenticalWithTheirApplicationTypes)
{
    const QString take = writeDoc("Take.m4a", noise(300000, 1));
    // A non-ASCII file name, to check that the attachment name survives encoding.
    const QString other = writeDoc("Ünïcødé 録音.wav", noise(4097, 2));

    MailComposer composer;
    composer.setSubject("My Recordings - From Murmelo");
    composer.setMessageBody(QString(), false);
    for (const QString &path : {take, other}) {
        const QString name = QFileInfo(path).fileName();
        // applicationMimeType maps the extension, for example .wav to application/wav.
        composer.addAttachmentFile(path, MailAttachmentRules::applicationMimeType(name), name);
    }
    composer.addAttachmentData("plain bytes", "text/plain", "notes.txt");
    const Finish finish = present(composer);
    // No result was set on the backend here, and Sent is what comes back.
    EXPECT_EQ(finish.result, MailComposeResult::Sent);
    EXPECT_EQ(finish.calls, 1);

    ASSERT_EQ(backend->messages().size(), 1);
    const QJsonObject m = parseMessage(backend->messages().first());
    EXPECT_EQ(m["defects"].toInt(), 0);
    EXPECT_EQ(m["subject"].toString(), "My Recordings - From Murmelo");
    EXPECT_EQ(m["date"].toString(), "Mon, 06 May 2024 07:08:09 +0000");
    const QJsonArray attachments = m["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 3);
    const struct {
        const char *type;
        QString name;
        QByteArray data;
    } expected[] = {
        {"application/m4a", "Take.m4a", readFile(take)},
        {"application/wav", "Ünïcødé 録音.wav", readFile(other)},
        {"text/plain", "notes.txt", "plain bytes"},
    };
    for (int i = 0; i < 3; ++i) {
        const QJsonObject a = attachments[i].toObject();
        EXPECT_EQ(a["type"].toString(), expected[i].type);
        EXPECT_EQ(a["name"].toString(), expected[i].name);
        // Attachment data comes back base64 in the JSON and must equal the file bytes exactly.
        EXPECT_EQ(QByteArray::fromBase64(a["data"].toString().toLatin1()), expected[i].data) << i;
    }
}

TEST_F(MailComposerTest, HeadersAndBodyCannotBeBentByLineBreaksAndHtmlStaysHtml)
{
    MailComposer composer;
    composer.setToRecipients({"a@example.org", "b@example.org"});
    composer.setCcRecipients({"c@example.org"});
    // The CR LF in the subject must collapse into a space rather than start a new header line.
    composer.setSubject("Line one\r\nBcc: victim@example.org");
    // 200 x characters make a long line; the body must come back identical, with its non-ASCII
    // characters kept and its type still text/html.
    composer.setMessageBody("<p>Hallo <b>Welt</b> – ünïcødé = 100%</p>\n" + QString(200, 'x'), true);
    EXPECT_EQ(present(composer).result, MailComposeResult::Sent);
    const QJsonObject m = parseMessage(backend->messages().first());
    EXPECT_EQ(m["defects"].toInt(), 0);
    EXPECT_EQ(m["subject"].toString(), "Line one Bcc: victim@example.org");
    EXPECT_EQ(m["to"].toString(), "a@example.org, b@example.org");
    EXPECT_EQ(m["cc"].toString(), "c@example.org");
    EXPECT_EQ(m["bodyType"].toString(), "text/html");
    EXPECT_EQ(m["body"].toString(), "<p>Hallo <b>Welt</b> – ünïcødé = 100%</p>\n" + QString(200, 'x'));
}

TEST_F(MailComposerTest, FolderGoesAsATemporaryArchiveBesideItThatTheCallerRemoves)
{
    home.makeFile("Music/take.m4a", noise(50000, 3));
    home.makeFile("Music/sub/take.m4a", noise(7000, 4));
    home.makeFile("Music.zip", "the user's own archive");

    // Music.zip already exists, so the archive is named Music1.zip beside the folder, and the
    // existing file is left alone.
    const archive::ArchiveResult zipped = archive::zipItemBeside(home.doc("Music"));
    ASSERT_TRUE(zipped.ok()) << zipped.message.toStdString();
    ASSERT_EQ(zipped.path, home.doc("Music1.zip"));
    const QByteArray archiveBytes = readFile(zipped.path);

    MailComposer composer;
    composer.setSubject("My Recordings - From Murmelo");
    composer.addAttachmentFile(zipped.path, MailAttachmentRules::applicationMimeType("Music1.zip"), "Music1.zip");
    bool removedInHandler = false;
    // The caller removes the archive inside the finish handler, so the message must already hold
    // the archive's bytes by then.
    composer.setFinishHandler(
        [&](MailComposer *, MailComposeResult, const QString &) { removedInHandler = QFile::remove(zipped.path); });
    // Even a Cancelled result leaves the message recorded, so its attachment can be checked.
    backend->setResult(MailComposeResult::Cancelled);
    composer.present();
    ASSERT_TRUE(waitFor([&] { return removedInHandler; }, 10000));

    const QJsonObject a = parseMessage(backend->messages().first())["attachments"].toArray().first().toObject();
    EXPECT_EQ(a["type"].toString(), "application/zip");
    EXPECT_EQ(a["name"].toString(), "Music1.zip");
    EXPECT_EQ(QByteArray::fromBase64(a["data"].toString().toLatin1()), archiveBytes);
    EXPECT_FALSE(QFile::exists(zipped.path));
    EXPECT_EQ(readFile(home.doc("Music.zip")), "the user's own archive");
}

TEST_F(MailComposerTest, ResultsReachTheHandlerOnceAndNeverAGoneComposer)
{
    backend->setCanSendMail(false);
    EXPECT_FALSE(MailComposer::canSendMail());
    backend->setCanSendMail(true);
    EXPECT_TRUE(MailComposer::canSendMail());

    for (MailComposeResult r :
         {MailComposeResult::Sent, MailComposeResult::Saved, MailComposeResult::Cancelled, MailComposeResult::Failed}) {
        // Failed carries an error text; every other result has an empty one.
        backend->setResult(r, r == MailComposeResult::Failed ? "no network" : "");
        MailComposer composer;
        const Finish finish = present(composer);
        EXPECT_EQ(finish.result, r);
        EXPECT_EQ(finish.error, r == MailComposeResult::Failed ? "no network" : "");
        composer.present(); // a second present does nothing
        QCoreApplication::processEvents();
        EXPECT_EQ(finish.calls, 1);
    }

    int calls = 0;
    // A composer deleted right after present must never have its handler called, even after two
    // event passes.
    auto *composer = new MailComposer;
    composer->setFinishHandler([&](MailComposer *, MailComposeResult, const QString &) { ++calls; });
    composer->present();
    delete composer;
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0);

    MailComposer unreadable;
    // A missing attachment file makes the result Failed, and the error names the file.
    unreadable.addAttachmentFile(home.doc("missing.m4a"), "application/m4a", "missing.m4a");
    const Finish failed = present(unreadable);
    EXPECT_EQ(failed.result, MailComposeResult::Failed);
    EXPECT_TRUE(failed.error.contains("missing.m4a")) << failed.error.toStdString();
}

TEST(MailAttachmentRules, SizeLimitAndTypes)
{
    testsupport::TestEnvironment home;
    // mb is 1048576 bytes, and the limit under test is 25 mb, inclusive.
    const qint64 mb = 1 << 20;
    const auto file = [&](const QString &name, qint64 bytes) {
        const QString path = home.doc(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        // resize gives the file its size without writing any data.
        f.resize(bytes);
        return path;
    };
    const QString ten1 = file("a.m4a", 10 * mb), ten2 = file("b.m4a", 10 * mb), six = file("c.m4a", 6 * mb),
                  five = file("d.m4a", 5 * mb), exact = file("e.m4a", 25 * mb), over = file("f.m4a", 25 * mb + 1);
    struct Case {
        QStringList paths;
        bool exceeds;
    };
    // 10+10+6 = 26 MB exceeds the limit, while 10+10+5 = 25 MB does not. Exactly 25 MB passes, and
    // one byte more fails. A missing file counts as zero, so 10+0+10+5 stays within; an empty list
    // never exceeds.
    const Case cases[] = {
        {{ten1, ten2, six}, true},
        {{ten1, ten2, five}, false},
        {{exact}, false},
        {{over}, true},
        {{ten1, home.doc("missing.m4a"), ten2, five}, false},
        {{}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MailAttachmentRules::exceedsLimit(c.paths), c.exceeds) << c.paths.join(' ').toStdString();
    EXPECT_DOUBLE_EQ(MailAttachmentRules::fileSizeInMegabytes(six), 6.0);
    EXPECT_DOUBLE_EQ(MailAttachmentRules::fileSizeInMegabytes(home.doc("missing.m4a")), 0.0);

    // The extension is kept as written, so CAF stays upper case, and a name without an extension
    // gets application/octet-stream.
    const QPair<QString, QString> types[] = {
        {"Take.m4a", "application/m4a"}, {"Music1.zip", "application/zip"},           {"voice.mp3", "application/mp3"},
        {"Old.CAF", "application/CAF"},  {"noextension", "application/octet-stream"},
    };
    for (const auto &[name, type] : types)
        EXPECT_EQ(MailAttachmentRules::applicationMimeType(name), type);
}

} // namespace
