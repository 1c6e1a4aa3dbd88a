/*
 * Tests the cloud helpers: the size texts and icons CloudUtility picks, how folder and file cells
 * show text and take taps in a TableView, how CloudUploadSequence steps through files one at a
 * time, and how CloudDownloads checks local names and hands files to iCloud. The upload tests
 * drive the sequence through FakeUploads, which records each requested upload and lets the test
 * answer, report progress or see a cancel whenever it likes. Some state outlives a test: the
 * TableView animation switch, the iCloudSync default and the static iCloud saver, which the last
 * test clears again.
 */
#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "shared/SettingsKeys.h"
#include "support/TestEnvironment.h"
#include "support/WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::waitFor;

TEST(CloudUtilityTest, SizeTextsTurnToMegabytesAtExactlyOneMebibyte)
{
    struct Case {
        double bytes;
        const char *text;
    };
    // The cases sit around the switch from KB to MB: 1536 bytes is 1.5 KB and shows as "2 KB";
    // 1048575 is one byte short of a mebibyte and rounds up to "1024 KB", yet stays KB; 1048576 is
    // the first "1.0 MB". The float and the double formatter must give the same text.
    for (const Case &c : {Case{0, "0 KB"}, Case{1536, "2 KB"}, Case{1048575, "1024 KB"}, Case{1048576, "1.0 MB"},
                          Case{1572864, "1.5 MB"}, Case{52428800, "50.0 MB"}}) {
        EXPECT_EQ(CloudUtility::fileSize(float(c.bytes)), QString::fromLatin1(c.text)) << c.bytes;
        EXPECT_EQ(CloudUtility::OneDrivefileSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    }
}

TEST(CloudUtilityTest, IconsByExtensionInAnyCaseAndEveryImageIsInTheBundle)
{
    struct Case {
        const char *extension;
        const char *image;
    };
    // Upper and mixed case must pick the same image as lower case. An empty extension, and ones
    // such as aac and mp4, fall to "cloud_other".
    for (const Case &c : {Case{"m4a", "cloud_sound"}, Case{"M4A", "cloud_sound"}, Case{"Wav", "cloud_sound"},
                          Case{"mp3", "cloud_sound"}, Case{"caf", "cloud_sound"}, Case{"aac", "cloud_other"},
                          Case{"mp4", "cloud_other"}, Case{"", "cloud_other"}, Case{"docx", "cloud_doc"},
                          Case{"iwork", "cloud_doc"}, Case{"pdf", "cloud_pdf"}, Case{"ZIP", "cloud_zip"},
                          Case{"archive", "cloud_zip"}, Case{"jpeg", "cloud_img"}, Case{"mov", "cloud_vid"}}) {
        EXPECT_EQ(CloudUtility::imageNameForExtension(QString::fromLatin1(c.extension)), QString::fromLatin1(c.image))
            << c.extension;
        // Checks that every image name resolves to an image that loads, not just the name.
        EXPECT_FALSE(CloudUtility::getTheImage(QString::fromLatin1(c.extension)).isNull()) << c.extension;
    }
}

TEST(CloudCellTest, RowsShowServiceNamesAsPlainTextAndInertFileRowsTakeNoTap)
{
    // One object serves as both data source and delegate: section 0 is a folder row, section 1 a
    // file row, and every selection the table reports goes into taps.
    struct Rows : ui::TableViewDataSource, ui::TableViewDelegate {
        QList<ui::IndexPath> taps;
        int numberOfSections(ui::TableView *) override { return 2; }
        int numberOfRowsInSection(ui::TableView *, int) override { return 1; }
        ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override
        {
            if (ip.section == 0) {
                auto *folder = new CloudFolder;
                // The title holds markup so that the PlainText check below also means the tags are
                // not rendered.
                folder->title()->setText(QStringLiteral("<b>Songs</b>"));
                folder->subtitle()->hide();
                return folder;
            }
            auto *file = new CloudFile;
            file->title()->setText(QStringLiteral("take.m4a"));
            file->setInert(true);
            return file;
        }
        void didSelectRowAtIndexPath(ui::TableView *, const ui::IndexPath &ip) override { taps << ip; }
    } rows;
    // Animations are switched off so the test does not depend on their timing before it looks up
    // the cells.
    ui::TableView::setAnimationsEnabled(false);
    ui::TableView table;
    table.resize(375, 300);
    table.setDataSource(&rows);
    table.setDelegate(&rows);
    table.reloadData();
    table.show();

    auto *folder = qobject_cast<CloudFolder *>(ui::testing::cellForRowAtIndexPath(&table, {0, 0}));
    auto *file = qobject_cast<CloudFile *>(ui::testing::cellForRowAtIndexPath(&table, {1, 0}));
    ASSERT_TRUE(folder && file);
    EXPECT_EQ(folder->title()->textFormat(), Qt::PlainText);
    EXPECT_EQ(file->title()->textFormat(), Qt::PlainText);
    EXPECT_FALSE(file->title()->isEnabled()) << "an inert row's texts are drawn disabled";

    // Both taps are made, the inert row first, and both report true. The delegate should still see
    // only the folder row, so an inert row must not be selected.
    ASSERT_TRUE(ui::testing::tapRow(&table, {1, 0}));
    ASSERT_TRUE(ui::testing::tapRow(&table, {0, 0}));
    EXPECT_EQ(rows.taps, QList<ui::IndexPath>{ui::IndexPath(0, 0)});
}

// The uploads a sequence asked for, answered when the test says.
struct FakeUploads {
    // One requested upload: its source path, plus the callbacks the test calls later to end it or
    // report its progress.
    struct Call {
        QString path;
        CloudUploadSequence::Done done;
        CloudUploadSequence::Progress progress;
    };
    QList<Call> calls;
    QStringList cancelled; // paths whose upload was stopped
    // The returned closure captures this, so a FakeUploads must outlive any sequence using it. The
    // tests declare it first for that reason. Each Cancel it hands out appends its path to
    // cancelled.
    CloudUploadSequence::UploadOne upload()
    {
        return [this](const QString &path, CloudUploadSequence::Done done,
                      CloudUploadSequence::Progress progress) -> CloudUploadSequence::Cancel {
            calls.append({path, std::move(done), std::move(progress)});
            return [this, path] { cancelled << path; };
        };
    }
};

TEST(CloudUploadSequenceTest, AFailureInTheMiddleIsSkippedAndNamedAtTheEnd)
{
    FakeUploads uploads;
    // Paths go in whole, but the signals and failedNames report only the file name, such as
    // "a.m4a".
    CloudUploadSequence sequence({"/l/a.m4a", "/l/b.m4a", "/l/c.m4a"}, uploads.upload());
    QStringList started;
    QList<float> fractions;
    std::optional<QStringList> failed;
    QObject::connect(&sequence, &CloudUploadSequence::fileStarted, [&](int, const QString &n) { started << n; });
    QObject::connect(&sequence, &CloudUploadSequence::progressChanged, [&](float f) { fractions << f; });
    QObject::connect(&sequence, &CloudUploadSequence::finished, [&](const QStringList &f) { failed = f; });

    // start asks for the first upload right away. The next one is only polled for with waitFor,
    // because it may begin after done returns.
    sequence.start();
    ASSERT_EQ(uploads.calls.size(), 1) << "one upload at a time";
    // Half of 200 bytes from one of three files: 50/200 gives 0.25. It is the only progressChanged
    // value the test expects.
    uploads.calls[0].progress(50, 200);
    uploads.calls[0].done(true, {});
    ASSERT_TRUE(waitFor([&] { return uploads.calls.size() == 2; }));
    uploads.calls[1].done(false, QStringLiteral("HTTP 500"));
    // The counter is 2 afterwards: a and b were each answered once, and b's failure counts as an
    // answer even though its duplicate success is ignored.
    uploads.calls[1].done(true, {}); // a second answer of the same upload counts for nothing
    ASSERT_TRUE(waitFor([&] { return uploads.calls.size() == 3; }));
    EXPECT_EQ(sequence.counter(), 2);
    uploads.calls[2].done(true, {});
    ASSERT_TRUE(waitFor([&] { return failed.has_value(); }));

    EXPECT_EQ(started, (QStringList{"a.m4a", "b.m4a", "c.m4a"}));
    EXPECT_EQ(uploads.calls.size(), 3);
    EXPECT_EQ(sequence.counter(), 3);
    EXPECT_EQ(*failed, QStringList{"b.m4a"});
    EXPECT_EQ(fractions, QList<float>{0.25f});
    EXPECT_FALSE(sequence.isRunning());
}

TEST(CloudUploadSequenceTest, CancelStopsTheFileUnderWayAndTheNextStartBeginsWithIt)
{
    FakeUploads uploads;
    CloudUploadSequence sequence({"/l/a.m4a", "/l/b.m4a", "/l/c.m4a"}, uploads.upload());
    QStringList cancelledNames;
    bool finished = false;
    QObject::connect(&sequence, &CloudUploadSequence::cancelled, [&](int, const QString &n) { cancelledNames << n; });
    QObject::connect(&sequence, &CloudUploadSequence::finished, [&] { finished = true; });

    sequence.start();
    uploads.calls[0].done(true, {});
    ASSERT_TRUE(waitFor([&] { return uploads.calls.size() == 2; }));
    // cancel calls the Cancel of the upload under way, reports it by name and stops running, while
    // the counter keeps the one finished file.
    sequence.cancel();
    EXPECT_EQ(uploads.cancelled, QStringList{"/l/b.m4a"}) << "the upload under way is stopped";
    EXPECT_EQ(cancelledNames, QStringList{"b.m4a"});
    EXPECT_FALSE(sequence.isRunning());
    uploads.calls[1].done(true, {}); // a late answer of the stopped upload counts for nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(uploads.calls.size(), 2) << "nothing more starts";
    EXPECT_EQ(sequence.counter(), 1);
    EXPECT_FALSE(finished);

    // A new start picks up at the stopped file b rather than at a, so calls 2 and 3 are b and c.
    sequence.start();
    ASSERT_EQ(uploads.calls.size(), 3);
    EXPECT_EQ(uploads.calls[2].path, "/l/b.m4a") << "again from the stopped file";
    uploads.calls[2].done(true, {});
    ASSERT_TRUE(waitFor([&] { return uploads.calls.size() == 4; }));
    uploads.calls[3].done(true, {});
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(sequence.failedNames().isEmpty());
}

TEST(CloudUploadSequenceTest, NothingToUploadFinishesAtOnce)
{
    FakeUploads uploads;
    CloudUploadSequence sequence({}, uploads.upload());
    std::optional<QStringList> failed;
    QObject::connect(&sequence, &CloudUploadSequence::finished, [&](const QStringList &f) { failed = f; });
    sequence.start();
    // With nothing queued, finished comes from inside start itself, with an empty failure list,
    // and no upload is asked for.
    ASSERT_TRUE(failed.has_value());
    EXPECT_TRUE(failed->isEmpty());
    EXPECT_TRUE(uploads.calls.isEmpty());
}

TEST(CloudDownloadsTest, ServiceNamesStayPlainVisibleFilesInsideTheFolder)
{
    testsupport::TestEnvironment home;
    const QString folder = home.makeFolder(QStringLiteral("Music"));
    struct Case {
        QString name;
        bool ok;
    };
    // Names with spaces, non-ASCII letters and an uppercase extension pass. Refused are empty and
    // dot names, parent steps, separators, absolute paths, a leading dot, a newline, an embedded
    // NUL and a 300-character name.
    for (const Case &c :
         {Case{"my take.m4a", true}, Case{"Täke (2).M4A", true}, Case{"", false}, Case{".", false}, Case{"..", false},
          Case{"../escape.m4a", false}, Case{"a/b.m4a", false}, Case{"/etc/passwd", false}, Case{".bashrc", false},
          Case{"bad\nname", false}, Case{QString("nul") + QChar(0) + "x", false}, Case{QString(300, 'x'), false}}) {
        // An accepted name becomes the folder joined with the name unchanged. A refused one must
        // carry a non-empty reason.
        const foundation::SafeNameResult r = CloudDownloads::localTarget(folder, c.name);
        EXPECT_EQ(r.ok, c.ok) << c.name.toStdString();
        if (r.ok)
            EXPECT_EQ(r.path, QDir(folder).filePath(c.name));
        else
            EXPECT_FALSE(r.reason.isEmpty());
    }
}

TEST(CloudDownloadsTest, HandOffOnlyWithICloudSyncOnAndTheListOpenedFromAnICloudFolder)
{
    testsupport::TestEnvironment home;
    const QString file = home.makeFile(QStringLiteral("take.m4a"), "bytes of take");
    QList<QPair<QByteArray, QString>> saved;
    // The saver reads the file's bytes at the moment it is called and keeps them with the given
    // name. A file it cannot open is recorded as empty bytes.
    CloudDownloads::setICloudSaver([&](const QString &path, const QString &n) {
        QFile handed(path);
        saved.append({handed.open(QIODevice::ReadOnly) ? handed.readAll() : QByteArray(), n});
    });

    struct Case {
        bool sync;
        bool fromICloudFolder;
    };
    // All four combinations of the setting and the folder origin are tried. Only both true may
    // hand off.
    for (const Case &c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
        saved.clear();
        foundation::UserDefaults::standard().setBool(SettingsKeys::iCloudSync, c.sync);
        const bool expected = c.sync && c.fromICloudFolder;
        EXPECT_EQ(CloudDownloads::shouldHandOffToICloud(c.fromICloudFolder), expected);
        CloudDownloads::handOffToICloud(file, QStringLiteral("Take.m4a"), 10, c.fromICloudFolder);
        // The return value is ignored, and the checks below decide. The long wait lets a real
        // hand-off arrive; the short one gives a wrong hand-off time to show before asserting none
        // happened.
        waitFor([&] { return !saved.isEmpty(); }, expected ? 3000 : 200);
        if (expected) {
            ASSERT_EQ(saved.size(), 1);
            EXPECT_EQ(saved[0].first, QByteArray("bytes of take"));
            EXPECT_EQ(saved[0].second, QStringLiteral("Take.m4a"));
            EXPECT_TRUE(QFile::exists(file)) << "the local copy stays";
        } else {
            EXPECT_TRUE(saved.isEmpty()) << c.sync << c.fromICloudFolder;
        }
    }
    // The saver captures the local saved by reference, so it is cleared before that list goes out
    // of scope.
    CloudDownloads::setICloudSaver({});
}

} // namespace
