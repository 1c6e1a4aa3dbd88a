/*
 * Exercises the library screen's document side through the shared LibraryScreenTest fixture: the
 * password overlay for locked PDFs, camera capture with and without a camera provider, the older
 * select-all toggle, container and iCloud name checks, save-as, and zip packing posted through the
 * notification centre. Each test lays out files under the fixture's environment and calls openRoot
 * to show the root screen. It then drives the screen directly or by taps, using settle, alert and
 * answer to flush events and respond to dialogs. Finally it checks what landed on disk. Two
 * file-local helpers read a whole file or list an archive's sorted entry names, each giving a
 * fixed value when the source cannot be opened.
 */
#include "LibraryScreenFixture.h"

#include "library/PasswordOverlay.h"
#include "platform/archive/ZipReader.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/camera/FakeCamera.h"
#include "platform/ui/presentation/ProgressHUD.h"
#include "shared/AppState.h"
#include "shared/ProgressPresenter.h"
#include "platform/ui/testing/Testing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include <functional>

using namespace librarytest;

namespace {

QString pdfFixture(const char *name)
{
    // MURMELO_SOURCE_DIR is a string literal macro, so it joins the prefix at compile time, giving
    // an absolute path into the source tree's PDF fixtures.
    return QStringLiteral(MURMELO_SOURCE_DIR "/tests/fixtures/pdf/") + QLatin1String(name);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // An unopenable file yields an empty array, so a content check fails rather than crashes;
    // callers cannot tell an empty file from an absent one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(LibraryScreenTest, PasswordOverlayTriesEachPasswordOnceAndForgetsIt)
{
    // The copy is made before openRoot so the root listing already includes the locked document.
    QFile::copy(pdfFixture("aes256.pdf"), env->doc("locked.pdf"));
    openRoot();
    // The cases run in order against the same screen, so the document is unlocked only after three
    // refused tries.
    struct Case {
        const char *document; // below Documents; empty: none
        const char *typed;
        const char *alertTitle; // empty: no alert, the overlay goes
    };
    // First, nothing typed gives EnterPW; second, a wrong password gives WrongPW; third, the right
    // password with no document gives NoDocumentPW; fourth, the right password on locked.pdf opens
    // it with no alert.
    const Case cases[] = {
        {"locked.pdf", "", "EnterPW"},
        {"locked.pdf", "wrong", "WrongPW"},
        {"", "secret-user", "NoDocumentPW"},
        {"locked.pdf", "secret-user", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.document) + " / " + c.typed);
        // An empty document string becomes a null QString, not a path to Documents itself.
        root->documents().showAlertPassoword(*c.document ? env->doc(QString::fromLatin1(c.document)) : QString());
        PasswordOverlay *overlay = root->documents().passwordOverlay();
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->isVisible());
        QLineEdit *field = overlay->passwordTxtField();
        EXPECT_EQ(field->echoMode(), QLineEdit::Password);
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        // Return submits the typed text; settle then lets the overlay answer and any alert appear.
        QTest::keyClick(field, Qt::Key_Return);
        settle();
        EXPECT_TRUE(field->text().isEmpty()) << "each try clears the field";
        // After a refused try the alert is dismissed, and the overlay must stay up for another
        // try.
        if (*c.alertTitle) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), tr(c.alertTitle));
            answer(tr("Ok"));
            EXPECT_TRUE(overlay->isVisible());
        } else {
            EXPECT_EQ(alert(), nullptr);
            EXPECT_FALSE(overlay->isVisible());
            // The fixture PDF has two pages, so a count of 2 shows the overlay holds the opened
            // document.
            EXPECT_EQ(overlay->document()->pageCount(), 2);
        }
    }
    // The password is kept nowhere: not in the defaults, not in their file.
    EXPECT_FALSE(root->documents().checkHasPassword());
    // synchronize flushes the defaults to their file first, so the raw-file checks below see what
    // would be persisted.
    foundation::UserDefaults::standard().synchronize();
    EXPECT_FALSE(foundation::UserDefaults::standard().hasKey("privateAccessPassword"));
    EXPECT_FALSE(readAll(env->env().defaultsFile).contains("secret-user"));
    EXPECT_FALSE(readAll(env->env().defaultsFile).contains("privateAccessPassword"));

    // "CHANGEVIEW" takes the overlay away too.
    root->documents().showAlertPassoword();
    root->changeView();
    EXPECT_FALSE(root->documents().passwordOverlay()->isVisible());
}

TEST_F(LibraryScreenTest, WithoutACameraTheCaptureSaysSo)
{
    openRoot();
    // No provider installed: the system's cameras, of which this machine has none.
    ASSERT_FALSE(media::CameraProvider::current()->cameraAvailable());
    root->documents().btnCaptureClicked();
    settle();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), tr("scan_cameraAlert_message"));
    answer(tr("OK"));
    // After OK nothing is presented, so no camera picker opened behind the alert.
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(LibraryScreenTest, CapturesAreKeptInPicturesAndVideosAndReported)
{
    // The fake provider is installed in the test environment, replacing the system cameras for
    // this test.
    env->env().set<media::CameraProvider>(std::make_shared<media::FakeCameraProvider>());
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Pictures and Movies must resolve inside the fixture's root, or the file counts below would
    // read the user's real folders.
    ASSERT_TRUE(pictures.startsWith(env->root())) << "the test's own home";
    openRoot();
    root->documents().btnCaptureClicked();
    settle();
    ASSERT_TRUE(ui::Testing::clickButton(tr("Camera_Photo")));
    // Saving ends asynchronously; QTRY keeps the event loop running for up to 5000 ms until the
    // alert appears.
    QTRY_VERIFY_WITH_TIMEOUT(alert() != nullptr, 5000);
    // A saved photo is reported under the VideoSaved title too.
    EXPECT_EQ(alert()->title(), tr("VideoSaved"));
    answer(tr("Ok"));
    const QStringList photos = QDir(pictures).entryList(QDir::Files);
    ASSERT_EQ(photos.size(), 1);
    // Loading into QImage shows the file is a decodable image, not merely non-empty.
    EXPECT_FALSE(QImage(pictures + "/" + photos.first()).isNull());

    ASSERT_TRUE(ui::Testing::clickButton(tr("Camera_Record")));
    ASSERT_TRUE(ui::Testing::clickButton(tr("Camera_Stop")));
    QTRY_VERIFY_WITH_TIMEOUT(alert() != nullptr, 5000);
    EXPECT_EQ(alert()->title(), tr("VideoSaved"));
    answer(tr("Ok"));
    const QStringList movies = QDir(videos).entryList(QDir::Files);
    ASSERT_EQ(movies.size(), 1);
    // The fake provider writes this fixed text as its movie, so matching bytes show the file came
    // from the recording just stopped.
    EXPECT_EQ(readAll(videos + "/" + movies.first()), QByteArray("fake movie"));
}

TEST_F(LibraryScreenTest, FailedCaptureSaysVideoFail)
{
    media::FakeCameraOptions broken;
    // failCapture makes the fake provider report an error instead of producing a photo.
    broken.failCapture = true;
    env->env().set<media::CameraProvider>(std::make_shared<media::FakeCameraProvider>(broken));
    openRoot();
    root->documents().btnCaptureClicked();
    settle();
    ASSERT_TRUE(ui::Testing::clickButton(tr("Camera_Photo")));
    QTRY_VERIFY_WITH_TIMEOUT(alert() != nullptr, 5000);
    EXPECT_EQ(alert()->title(), tr("Error"));
    // startsWith allows more text after the VideoFail part of the message.
    EXPECT_TRUE(alert()->message().startsWith(tr("VideoFail")));
    answer(tr("Ok"));
    // A failed capture leaves Pictures with no files.
    EXPECT_TRUE(QDir(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation)).entryList(QDir::Files).isEmpty());
}

TEST_F(LibraryScreenTest, OlderSelectAllWithNoRowsSelectsNothing)
{
    openRoot();
    // The button is found by object name and passed to the older btnSelectAll slot as its sender.
    auto *button = root->view()->findChild<QAbstractButton *>("btnSelectAll");
    ASSERT_NE(button, nullptr);
    // Three passes show that repeated calls on an empty table keep the selection empty each time.
    for (int pass = 0; pass < 3; ++pass) {
        root->editMode().btnSelectAll(button);
        EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
        EXPECT_TRUE(root->tableViewFilesndFolder()->indexPathsForSelectedRows().isEmpty());
    }
    // Even with nothing to select, the screen ends up in editing mode.
    EXPECT_TRUE(root->isEditing());
}

TEST_F(LibraryScreenTest, OlderSelectAllWithOneRowKeepsToIt)
{
    env->makeFile("take.wav", "audio");
    openRoot();
    auto *button = root->view()->findChild<QAbstractButton *>("btnSelectAll");
    root->editMode().btnSelectAll(button);
    // With one file row, the first call takes it and sets the selecetedAll flag.
    EXPECT_EQ(root->editMode().arrTemp, QStringList{"take.wav"});
    EXPECT_TRUE(root->editMode().selecetedAll());
    root->editMode().btnSelectAll(button); // everything is selected already: all off
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_TRUE(root->tableViewFilesndFolder()->indexPathsForSelectedRows().isEmpty());
    root->editMode().btnSelectAll(button); // flag on: selects, clears the flag, unselects fixed rows that exist
    EXPECT_FALSE(root->editMode().selecetedAll());
    EXPECT_EQ(root->editMode().arrTemp, QStringList{"take.wav"}) << "no folder rows to take away";
}

TEST_F(LibraryScreenTest, ContainerNamesAndIcloudDocumentsGoThroughTheSafeNameRule)
{
    openRoot();
    // Before containerDir is set there is no container, so the URL is empty.
    EXPECT_TRUE(LibraryDocuments::ubiquityDocumentsURLForContainer().isEmpty()) << "no container";
    const QString container = env->root() + "/container";
    QDir().mkpath(container);
    env->env().containerDir = container;
    // Setup makes a Documents folder inside the container and reports success.
    EXPECT_TRUE(LibraryDocuments::setupUbiquityDocumentsFolderForContainer());
    EXPECT_TRUE(QFileInfo(container + "/Documents").isDir());
    EXPECT_EQ(LibraryDocuments::ubiquityDocumentsFileURL("a.pdf").toLocalFile(), container + "/Documents/a.pdf");
    // Each bad name climbs out with .., is .. itself, or is empty; both URL helpers must return an
    // empty URL for every one.
    for (const char *bad : {"../x", "..", "a/../../x", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_TRUE(LibraryDocuments::ubiquityDocumentsFileURL(QString::fromLatin1(bad)).isEmpty());
        EXPECT_TRUE(LibraryDocuments::ubiquityDataFileURL(QString::fromLatin1(bad)).isEmpty());
    }

    // A refused name returns false and raises an alert, answered at once so it cannot leak into
    // the next steps.
    EXPECT_FALSE(root->documents().loadiCloudDocument("../x", "bytes"));
    answer(tr("Ok"));
    EXPECT_FALSE(QFile::exists(env->documents() + "/x"));
    ASSERT_TRUE(root->documents().loadiCloudDocument("doc.pdf", "bytes"));
    EXPECT_EQ(readAll(env->doc("icloud/doc.pdf")), QByteArray("bytes"));
    // Masking the group and other read bits and expecting zero shows the stored copy is not
    // readable by group or others.
    EXPECT_EQ(QFile::permissions(env->doc("icloud/doc.pdf")) & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(LibraryScreenTest, SaveAsAsksBeforeReplacingAndRefusesNothingToSave)
{
    env->makeFile("report.pdf", "old");
    openRoot();
    // No Documents/"Reader.pdf": nothing to save.
    EXPECT_FALSE(root->documents().saveAs("empty"));
    // saveAs reports failure with Save_Failed, and no empty.pdf is written.
    EXPECT_EQ(alert()->title(), tr("Save_Failed"));
    answer(tr("Ok"));
    EXPECT_FALSE(QFile::exists(env->doc("empty.pdf")));

    // Reader.pdf is the source saveAs copies from; report.pdf already exists, so the next call
    // must ask before replacing.
    env->makeFile("Reader.pdf", "%PDF new");
    root->documents().saveAs("report");
    ASSERT_NE(alert(), nullptr);
    // This title is a literal, not a translation key.
    EXPECT_EQ(alert()->title(), QStringLiteral("Replacing Existing File"));
    answer(tr("Cancel"));
    EXPECT_EQ(readAll(env->doc("report.pdf")), QByteArray("old"));
    root->documents().saveAs("report");
    answer(tr("Replace"));
    EXPECT_EQ(readAll(env->doc("report.pdf")), QByteArray("%PDF new"));
    // Reader.pdf stays after saving, so both PDFs are listed by full path.
    EXPECT_EQ(LibraryDocuments::fileItems(), (QStringList{env->doc("Reader.pdf"), env->doc("report.pdf")}));
}

// Reads both interface files as raw XML and checks that neither wires the camera control or the
// older select-all slot.
TEST(LibraryInterfaceFile, BindsNeitherTheCameraNorTheOlderSelectAll)
{
    for (const char *name : {"AudioDirectory.ui", "AudioDirectory_ipad.ui"}) {
        SCOPED_TRACE(name);
        const QByteArray ui = readAll(QStringLiteral(MURMELO_SOURCE_DIR "/resources/ui/") + QLatin1String(name));
        ASSERT_FALSE(ui.isEmpty());
        EXPECT_FALSE(ui.contains("Capture")) << "no camera control";
        EXPECT_FALSE(ui.contains("btnCaptureClicked"));
        EXPECT_FALSE(ui.contains("<slot>btnSelectAll"));
        // Passes when the file has an empty connections element or no connection element at all.
        EXPECT_TRUE(ui.contains("<connections/>") || !ui.contains("<connection>"));
    }
}

// Edit then select all goes through the newer toggle, which selects the row but leaves the older
// selecetedAll flag off.
TEST_F(LibraryScreenTest, TheSelectAllButtonRunsTheNewerToggle)
{
    env->makeFile("take.wav", "audio");
    openRoot();
    tapButton("btnedit");
    tapButton("btnSelectAll");
    EXPECT_EQ(root->editMode().arrTemp, QStringList{"take.wav"});
    EXPECT_FALSE(root->editMode().selecetedAll()) << "the older toggle is reached by no control";
}

TEST_F(LibraryScreenTest, ContainerSaveAsCreatesOrAsksBeforeReplacing)
{
    const QString container = env->root() + "/container";
    // The container's Documents already holds plan.pdf with different bytes, compared after each
    // step.
    QDir().mkpath(container + "/Documents");
    env->env().containerDir = container;
    env->makeFile("Reader.pdf", "%PDF new");
    QFile theirs(container + "/Documents/plan.pdf");
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("theirs");
    theirs.close();
    openRoot();

    // written counts successful completions; a bool adds as 0 or 1.
    int written = 0;
    root->documents().saveAsUrl("plan", QUrl(), [&](bool ok) { written += ok; });
    ASSERT_NE(alert(), nullptr);
    // A name already in the container asks first, under this literal title.
    EXPECT_EQ(alert()->title(), QStringLiteral("Replacing Cloud File"));
    answer(tr("Cancel"));
    EXPECT_EQ(readAll(container + "/Documents/plan.pdf"), QByteArray("theirs"));

    root->documents().saveAsUrl("fresh", QUrl(), [&](bool ok) { written += ok; });
    // The fresh save completes asynchronously; one successful callback means the copy has landed.
    QTRY_COMPARE_WITH_TIMEOUT(written, 1, 5000);
    EXPECT_EQ(readAll(container + "/Documents/fresh.pdf"), QByteArray("%PDF new"));

    root->documents().saveAsUrl("plan", QUrl(), [&](bool ok) { written += ok; });
    answer(tr("Replace"));
    // Replace overwrites with Reader.pdf's bytes; polling covers the asynchronous write.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(container + "/Documents/plan.pdf"), QByteArray("%PDF new"), 5000);

    // A name climbing out of Documents is refused with Save_Failed, and nothing appears in the
    // container root.
    root->documents().saveAsUrl("../escape", QUrl(), [&](bool ok) { written += ok; });
    EXPECT_EQ(alert()->title(), tr("Save_Failed"));
    answer(tr("Ok"));
    EXPECT_FALSE(QFile::exists(container + "/escape.pdf"));
}

TEST_F(LibraryScreenTest, LoadDocumentGathersTheContainerDocuments)
{
    const QString container = env->root() + "/container";
    QDir().mkpath(container + "/Documents/sub");
    for (const char *name : {"/Documents/a.pdf", "/Documents/sub/b.m4a"}) {
        QFile file(container + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    env->env().containerDir = container;
    openRoot();
    // loadData starts at zero; loadDocument gathers both files, one in a subfolder, so the count
    // reaches 2.
    EXPECT_EQ(root->documents().loadData(), 0);
    root->documents().loadDocument();
    QTRY_COMPARE_WITH_TIMEOUT(root->documents().loadData(), 2, 5000);
    settle();
    EXPECT_EQ(readAll(container + "/Documents/a.pdf"), QByteArray("x")) << "opening changes nothing";
}

namespace {

// Returns entry names sorted so comparisons ignore archive order; an unreadable archive yields a
// single marker name that matches no expected list.
QStringList zipEntries(const QString &path)
{
    archive::ZipReader reader;
    QStringList names;
    if (!reader.open(path).ok())
        return {"<unreadable>"};
    for (const archive::ZipEntry &entry : reader.entries())
        names << entry.name;
    names.sort();
    return names;
}

} // namespace

// "ADDZIPFILE" names an entry of the folder on top: it is packed beside itself under a free
// name, and below Documents/"icloud" the archive also goes to the container.
TEST_F(LibraryScreenTest, AddZipFilePacksTheNamedEntryOfTheTopScreen)
{
    // Two recordings under Music, one nested, so packing must keep the subfolder path.
    addRecording("take.m4a", "Music/take.m4a");
    addRecording("take.m4a", "Music/sub/take.m4a");
    // Music.zip already exists with other bytes, so the new archive must take the next free name,
    // Music1.zip.
    env->makeFile("Music.zip", "the user's own archive");
    // Notes exists both below icloud and at the top level, so it later shows which screen answers.
    env->makeFile("icloud/Notes/a.wav", "notes");
    env->makeFile("Notes/b.wav", "not this one");
    const QString container = env->root() + "/container";
    QDir().mkpath(container + "/Documents");
    env->env().containerDir = container;
    openRoot();
    auto &center = foundation::NotificationCenter::defaultCenter();

    center.post("ADDZIPFILE", QStringLiteral("Music"));
    // The archive is made in the background; the test waits until its row shows in the root table.
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed("Music1.zip").isValid(), 10000);
    EXPECT_EQ(zipEntries(env->doc("Music1.zip")), (QStringList{"sub/take.m4a", "take.m4a"}));
    EXPECT_EQ(readAll(env->doc("Music.zip")), QByteArray("the user's own archive"));
    EXPECT_FALSE(QFile::exists(container + "/Documents/Music1.zip")) << "not below icloud";
    EXPECT_EQ(alert(), nullptr);

    // A climbing path, a name with no entry and an empty name each end in the zip failure alert.
    for (const char *bad : {"../Music", "Missing", ""}) {
        SCOPED_TRACE(bad);
        center.post("ADDZIPFILE", QString::fromLatin1(bad));
        QTRY_VERIFY_WITH_TIMEOUT(alert() != nullptr, 10000);
        EXPECT_EQ(alert()->title(), tr("Zip_FailedAlert_title"));
        answer(tr("Ok"));
    }
    // After the failures the only zip files in Documents are Music.zip and Music1.zip.
    EXPECT_EQ(QDir(env->documents()).entryList({"*.zip"}, QDir::Files), (QStringList{"Music.zip", "Music1.zip"}));

    tapRow("icloud");
    AudioDirectory *icloud = top();
    ASSERT_NE(icloud, root);
    center.post("ADDZIPFILE", QStringLiteral("Notes"));
    QTRY_VERIFY_WITH_TIMEOUT(rowNamed("Notes.zip", icloud).isValid(), 10000);
    EXPECT_EQ(zipEntries(env->doc("icloud/Notes.zip")), QStringList{"a.wav"});
    // The container copy is written after the archive, so the test polls until its bytes equal the
    // icloud archive.
    QTRY_COMPARE_WITH_TIMEOUT(readAll(container + "/Documents/Notes.zip"), readAll(env->doc("icloud/Notes.zip")), 5000);
    EXPECT_FALSE(QFile::exists(env->doc("Notes.zip"))) << "only the screen on top answers";

    delegate->window = window; // the HUD shows over the delegate's window
    // A null argument still puts up the shared HUD with the Loading text.
    icloud->showIndicatorInPicker(nullptr);
    // QPointer becomes null if the HUD is deleted, so the assertion below checks it still exists.
    QPointer<ui::ProgressHUD> hud = ProgressPresenter::current().hud();
    delegate->window = nullptr;
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->labelText(), tr("Loading"));
}

// Archive work whose screen is gone when it ends: the archive is still made, the HUD comes down,
// the count of work under way is back, and a failure is still said.
TEST_F(LibraryScreenTest, ArchiveWorkOutlivingItsScreenStillEnds)
{
    // Broken.zip is not a valid archive, so unzipping fails; Sub/Music is a real folder to pack.
    env->makeFile("Sub/Broken.zip", "PK not really");
    env->makeFile("Sub/Music/a.wav", "music");
    openRoot();
    delegate->window = window; // the HUD shows over the delegate's window
    auto &center = foundation::NotificationCenter::defaultCenter();
    // Each case starts archive work from the Sub screen, then pops that screen before the work can
    // end.
    struct Case {
        const char *what;
        std::function<void()> start;
        QString alertTitle; // empty: none
    } cases[] = {
        {"unzip",
         [&] {
             tapRow("Broken.zip");
             // Tapping a zip row asks whether to unzip; yes starts the work.
             ASSERT_TRUE(alert()->tapAction(tr("alert_btnYes")));
         },
         tr("Unzip_FailedAlert_title")},
        {"zip of a missing entry", [&] { center.post("ADDZIPFILE", QStringLiteral("Missing")); },
         tr("Zip_FailedAlert_title")},
        {"zip", [&] { center.post("ADDZIPFILE", QStringLiteral("Music")); }, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tapRow("Sub");
        QPointer<AudioDirectory> sub = top();
        ASSERT_NE(sub.data(), root);
        c.start();
        // Work must still be counted and the HUD up here, or the pop below would not happen
        // mid-work.
        ASSERT_GT(AppState::current().importsUnderWay, 0) << "still under way";
        ASSERT_TRUE(ProgressPresenter::current().hud());
        nav->popViewController(false);
        // Running deferred deletes now destroys the popped screen, which the QPointer check
        // confirms.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(sub.isNull());
        // settle lets the background work finish with its screen gone.
        settle();
        EXPECT_EQ(AppState::current().importsUnderWay, 0);
        QTRY_VERIFY_WITH_TIMEOUT(ProgressPresenter::current().hud().isNull(), 5000);
        // Failure alerts must still appear with no screen left to own them.
        expectAlertAnswered(c.alertTitle);
    }
    // Packing Music finished even though its screen had been destroyed.
    EXPECT_EQ(zipEntries(env->doc("Sub/Music.zip")), QStringList{"a.wav"});
    // The failed unzip left no Broken folder behind.
    EXPECT_FALSE(QFileInfo::exists(env->doc("Sub/Broken")));
    delegate->window = nullptr;
}
