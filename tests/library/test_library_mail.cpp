// E-mail from the edit panel: what is attached, the subject, and the size limit.
#include "LibraryScreenFixture.h"
#include "library/LibraryFileOperations.h"
#include "platform/ui/mail/RecordingMailBackend.h"

#include <QDeadlineTimer>
#include <QFile>

using namespace librarytest;

namespace {

class LibraryMailTest : public LibraryScreenTest {
protected:
    void SetUp() override
    {
        LibraryScreenTest::SetUp();
        backend = std::make_shared<ui::RecordingMailBackend>(env->root() + "/outbox");
        env->env().set<ui::MailBackend>(backend);
    }

    QByteArray waitForMessage()
    {
        QDeadlineTimer deadline(5000);
        while (backend->messages().isEmpty() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (backend->messages().isEmpty())
            return {};
        QFile file(backend->messages().first());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void makeSized(const QString &name, qint64 megabytes)
    {
        QFile file(env->doc(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(megabytes << 20));
    }

    std::shared_ptr<ui::RecordingMailBackend> backend;
};

} // namespace

TEST_F(LibraryMailTest, EditPanelMailsTheSelectedRecordingAndSkipsAFolderWithoutArchive)
{
    addRecording("take.m4a", "Take.m4a");
    env->makeFolder("Music");
    openRoot();
    tapButton("btnedit");
    // A folder picked last leaves the e-mail button off, so the recording comes last.
    tapRow("Music");
    tapRow("Take.m4a");
    tapButton("btnEmail");
    const QByteArray mail = waitForMessage();
    ASSERT_FALSE(mail.isEmpty());
    EXPECT_TRUE(mail.contains("Subject: My Recordings - From Murmelo")) << mail.left(600).toStdString();
    EXPECT_TRUE(mail.contains("application/m4a"));
    EXPECT_TRUE(mail.contains("Take.m4a"));
    EXPECT_FALSE(mail.contains("Music"));
    EXPECT_TRUE(root->arrTemp.isEmpty());
    EXPECT_FALSE(root->isEditing());
}

TEST_F(LibraryMailTest, MoreThan25MegabytesInAllAreRefused)
{
    makeSized("a.wav", 10);
    makeSized("b.wav", 10);
    makeSized("c.wav", 6);
    makeSized("d.wav", 5);
    struct Case {
        QStringList names;
        bool refused;
    } cases[] = {{{"a.wav", "b.wav", "c.wav"}, true}, {{"a.wav", "b.wav", "d.wav"}, false}};
    for (const Case &c : cases) {
        const auto files = LibraryFileOperations::mailFiles(env->documents(), c.names);
        EXPECT_EQ(files.refusal.hasMessage(), c.refused) << c.names.join(",").toStdString();
        EXPECT_EQ(files.paths.size(), c.refused ? 0 : 3);
    }

    openRoot();
    tapButton("btnedit");
    for (const char *name : {"a.wav", "b.wav", "c.wav"})
        tapRow(name);
    tapButton("btnEmail");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("AttachmentError"));
    EXPECT_EQ(alert()->message(), tr("FileSize"));
    EXPECT_TRUE(backend->messages().isEmpty());
}
