// What the library screen shows: ticks and buttons in step with the selection, the list's end,
// row parts drawn as they are meant, and a word for every refusal.
#include "LibraryScreenFixture.h"

#include "library/LibraryFileOperations.h"
#include "platform/archive/ZipWriter.h"
#include "platform/foundation/TemporaryNames.h"
#include "shared/AppState.h"
#include "platform/ui/table/TableViewCell.h"
#include "platform/ui/testing/TableViewTesting.h"
#include "platform/ui/testing/Testing.h"
#include "shared/Utility.h"
#include "support/Pixels.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

using namespace librarytest;

namespace {

// Collects the names of the ticked rows by looking up each selected index path in the screen's
// folder or file list, according to its section kind; rows in any other section add nothing.
QStringList selectedNames(AudioDirectory *screen, ui::TableView *table)
{
    QStringList names;
    for (const ui::IndexPath &ip : table->indexPathsForSelectedRows()) {
        const auto kind = screen->sectionKind(ip.section);
        if (kind == AudioDirectory::SectionKind::Folders)
            names << screen->arrDictFolder.at(ip.row).name();
        else if (kind == AudioDirectory::SectionKind::Files)
            names << screen->arrDictFiles.at(ip.row).name();
    }
    // Sorting makes the comparison independent of the order the table reports its selection, so a
    // selection reported as "Folder", "B.wav" still equals {"B.wav", "Folder"}.
    names.sort();
    return names;
}

} // namespace

TEST_F(LibraryScreenTest, ReloadsInEditModeKeepTheTicksAndTheSelectionInStep)
{
    // Two recordings and a folder give rows in both the Folders and the Files section, so the
    // selection below spans both kinds.
    addRecording("take.wav", "B.wav");
    addRecording("take.wav", "A.wav");
    env->makeFolder("Folder");
    openRoot();
    tapButton("btnedit");
    tapRow("B.wav");
    tapRow("Folder");
    // The ASSERT confirms that both taps selected rows before any reload happens.
    ASSERT_EQ(selectedNames(root, table()), QStringList({"B.wav", "Folder"}));

    // Sorting again and making a folder reload the table: the same rows stay ticked.
    tapButton("btnNameSort");
    EXPECT_EQ(selectedNames(root, table()), QStringList({"B.wav", "Folder"}));
    typeNewFolder("New");
    EXPECT_EQ(selectedNames(root, table()), QStringList({"B.wav", "Folder"}));
    // arrTemp is checked beside the table so the screen's own list of chosen names and the table's
    // ticks are shown to agree after a reload.
    EXPECT_EQ(root->editMode().arrTemp, QStringList({"B.wav", "Folder"}));
    EXPECT_TRUE(root->outlet<QWidget>("btnDelete")->isEnabled());

    // A selected entry gone meanwhile leaves the selection; with none left, Delete is off.
    QFile::remove(env->doc("B.wav"));
    QDir(env->doc("Folder")).removeRecursively();
    root->getAlltheFilesAndFolderFromDirectory();
    EXPECT_TRUE(root->editMode().arrTemp.isEmpty());
    EXPECT_TRUE(selectedNames(root, table()).isEmpty());
    EXPECT_FALSE(root->outlet<QWidget>("btnDelete")->isEnabled());
}

TEST_F(LibraryScreenTest, SelectAllShowsItsTick)
{
    addRecording("take.wav", "A.wav");
    openRoot();
    tapButton("btnedit");
    tapButton("btnSelectAll");
    auto *button = root->outlet<QAbstractButton>("btnSelectAll");
    const QImage pixels = button->icon().pixmap(button->iconSize()).toImage();
    ASSERT_FALSE(pixels.isNull());
    // The disc is white with a dark tick across its middle, not a plain white disc.
    int dark = 0;
    for (int x = 0; x < pixels.width(); ++x) {
        const QColor c = pixels.pixelColor(x, pixels.height() / 2);
        // A pixel counts as dark only when nearly opaque (alpha above 200) and darker than
        // lightness 80 of 255, so neither transparent corners nor the white disc are counted.
        if (c.alpha() > 200 && c.lightness() < 80)
            ++dark;
    }
    EXPECT_GT(dark, 0);
}

TEST_F(LibraryScreenTest, EditPanelKeepsItsBackgroundAndFadesDisabledButtons)
{
    addRecording("take.wav", "A.wav");
    openRoot();
    tapButton("btnedit");
    // The background view must stay enabled, so it is not drawn in its disabled look while the
    // panel is open.
    EXPECT_TRUE(root->outlet<QWidget>("imageView_CloudBG")->isEnabled()) << "the background is not greyed";

    // Returns the highest alpha of any pixel in the icon as drawn in the given mode, a measure of
    // how strongly the icon shows.
    auto maxAlpha = [](QAbstractButton *button, QIcon::Mode mode) {
        const QImage image = button->icon().pixmap(button->iconSize(), mode).toImage();
        int alpha = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                alpha = std::max(alpha, image.pixelColor(x, y).alpha());
        return alpha;
    };
    auto *copy = root->outlet<QAbstractButton>("btnCopy");
    ASSERT_FALSE(copy->isEnabled());
    // The disabled drawing must peak below half of the normal one; with a normal peak of 255 the
    // limit is 127, from integer division.
    EXPECT_LT(maxAlpha(copy, QIcon::Disabled), maxAlpha(copy, QIcon::Normal) / 2);
}

TEST_F(LibraryScreenTest, TheListEndsAtItsLastRow)
{
    // Zero-padded numbers run from "file 00.txt" to "file 29.txt", so the thirty names sort in the
    // order they were made and row 29 is the last.
    for (int i = 0; i < 30; ++i)
        env->makeFile(QString("file %1.txt").arg(i, 2, 10, QChar('0')));
    openRoot();
    ui::TableView *t = table();
    ASSERT_NE(t->tableFooterView(), nullptr);
    // A footer view is present but has no height, so it adds no space under the rows.
    EXPECT_EQ(t->tableFooterView()->height(), 0);
    // Nothing scrolls past the last row.
    const QRect last = t->rectForRowAtIndexPath(ui::IndexPath(root->fileSection(), 29));
    // QRect::bottom() is top + height - 1, so the content must end exactly one pixel past the last
    // row.
    EXPECT_EQ(t->contentHeight(), last.bottom() + 1);
}

// Wheel turns over the list: the sort panel goes while the list is scrolled away from its top
// and is back, and working, once the list is at its top again.
TEST_F(LibraryScreenTest, TheSortPanelHidesWhileTheListIsScrolledDown)
{
    for (int i = 0; i < 30; ++i)
        env->makeFile(QString("file %1.txt").arg(i, 2, 10, QChar('0')), QByteArray(i + 1, 'x'));
    openRoot();
    ui::TableView *t = table();
    QWidget *panel = root->outlet<QWidget>("sortContanierView");
    auto turnWheel = [&](int notches) { // negative: down the list
        const QPoint at = t->viewport()->rect().center();
        // Each notch is an angle delta of 120 units, Qt's standard wheel step; a negative y delta
        // scrolls down the list.
        QWheelEvent event(at, t->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(t->viewport(), &event);
        settle();
    };
    EXPECT_TRUE(panel->isVisible());
    turnWheel(-1);
    ASSERT_GT(t->contentOffset(), 0);
    EXPECT_FALSE(panel->isVisible());
    turnWheel(-4);
    // Four notches down and two back up leave the list still scrolled down, so the panel must stay
    // hidden.
    turnWheel(2);
    ASSERT_GT(t->contentOffset(), 0) << "part of the way back";
    EXPECT_FALSE(panel->isVisible());
    // Ten notches up are more than the distance scrolled, so the offset clamps at 0.
    turnWheel(10);
    ASSERT_EQ(t->contentOffset(), 0);
    EXPECT_TRUE(panel->isVisible());
    // The panel must not only show again but also work: a size sort stores its setting and
    // reorders the rows.
    tapButton("btnSizeSort");
    EXPECT_EQ(foundation::UserDefaults::standard().integerForKey(SettingsKeys::Sort), 6);
    EXPECT_EQ(rowNames(root->fileSection()).first(), "file 00.txt");
}

TEST_F(LibraryScreenTest, CountBadgesFitTheirCircle)
{
    const struct {
        const char *count;
        const char *shown;
    } cases[] = {{"2", "2"}, {"151", "151"}, {"999", "999"}, {"1200", "999+"}, {"100000", "999+"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.count);
        std::unique_ptr<QWidget> badge(Utility::getFileCountView(c.count));
        auto *label = badge->findChild<QLabel *>("fileCountLabel");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.shown);
        // The text may use at most three quarters of the badge width; for a 40 px badge that is 30
        // px.
        EXPECT_LE(QFontMetrics(label->font()).horizontalAdvance(label->text()), badge->width() * 3 / 4);
    }
}

TEST_F(LibraryScreenTest, SeparatorsAreDarkGreyAndLongNamesEndInAnEllipsis)
{
    const QString longName = "Interview with the regional planning committee about the new bridge, part two.m4a";
    env->makeFile(longName);
    env->makeFile("Short.m4a");
    openRoot();

    const ui::IndexPath ip = rowNamed("Short.m4a");
    ASSERT_TRUE(ip.isValid());
    ui::TableViewCell *cell = ui::testing::cellForRowAtIndexPath(table(), ip);
    auto *separator = cell->findChild<QWidget *>("separatorLine");
    ASSERT_NE(separator, nullptr);
    const QImage pixels = separator->grab().toImage();
    // One pixel halfway along the separator's top row is compared with the exact grey.
    EXPECT_EQ(QColor(pixels.pixel(pixels.width() / 2, 0)), QColor(0x2e, 0x2e, 0x2e));

    const ui::IndexPath longRow = rowNamed(longName);
    ASSERT_TRUE(longRow.isValid());
    QLabel *name = rowLabel(longRow, "nameLabel");
    // The long name must be shortened, with the ellipsis placed before ".m4a", narrow enough for
    // its label, and given whole in the tool tip.
    EXPECT_NE(name->text(), longName);
    EXPECT_TRUE(name->text().contains(QChar(0x2026))) << name->text().toStdString();
    EXPECT_TRUE(name->text().endsWith(".m4a")) << "the extension stays";
    EXPECT_LE(QFontMetrics(name->font()).horizontalAdvance(name->text()), name->width());
    EXPECT_EQ(name->toolTip(), longName);
    EXPECT_EQ(rowLabel(ip, "nameLabel")->text(), "Short.m4a");
}

TEST_F(LibraryScreenTest, NamesShowAsPlainTextOnOneLineInRowsToolTipsAndTitles)
{
    // Markup that, drawn as rich text, paints pure red (a name holds no "/", so no closing tag).
    const QString redFile = "<font color=\"#ff0000\">Red.m4a";
    const QString redFolder = "<font color=\"#ff0000\">Box";
    env->makeFile(redFile);
    env->makeFolder(redFolder);
    env->makeFile("two\nlines.m4a");
    env->makeFile("plain.m4a");
    openRoot();
    auto redPixels = [](QWidget *widget) { return testsupport::pixelsOf(widget, qRgb(255, 0, 0)); };

    // In the row, the newline in the name shows as the replacement character U+FFFD.
    const QString twoLines = "two\uFFFDlines.m4a";
    ASSERT_TRUE(rowNamed(redFile).isValid());
    ASSERT_TRUE(rowNamed(twoLines).isValid());
    EXPECT_EQ(rowLabel(rowNamed(redFile), "nameLabel")->text(), redFile);
    // Equal size hint heights show that the name with a newline still takes a single line.
    EXPECT_EQ(rowLabel(rowNamed(twoLines), "nameLabel")->sizeHint().height(),
              rowLabel(rowNamed("plain.m4a"), "nameLabel")->sizeHint().height())
        << "one line";
    // No pure red anywhere in the table means the markup was not drawn as rich text.
    EXPECT_EQ(redPixels(table()), 0);

    // The whole name in the tool tip, as text too.
    QLabel *name = rowLabel(rowNamed(redFile), "nameLabel");
    // Sending a ToolTip help event at the label's centre brings up its tool tip as hovering would.
    QHelpEvent hover(QEvent::ToolTip, name->rect().center(), name->mapToGlobal(name->rect().center()));
    QApplication::sendEvent(name, &hover);
    settle();
    QWidget *tip = nullptr;
    // Qt's tool tip is a top-level widget named "qtooltip_label"; the last visible one found is
    // used.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == "qtooltip_label" && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    // A tip wider than the text "<font>" shows that the markup is printed rather than consumed as
    // a tag.
    EXPECT_GT(tip->width(), QFontMetrics(tip->font()).horizontalAdvance("<font>")) << "the markup shows";
    EXPECT_EQ(redPixels(tip), 0);
    // The tip is hidden so it does not appear in the window grab below.
    tip->hide();

    // And the folder's screen title.
    tapRow(redFolder);
    ASSERT_NE(top(), root);
    EXPECT_EQ(redPixels(window), 0);
}

TEST_F(LibraryScreenTest, AnsweredUnzipPromptExtractsIntoANewFolderBesideTheArchive)
{
    // Src holds a nested file and a top-level one, so the extraction must rebuild subfolders.
    addRecording("take.m4a", "Src/sub/take.m4a");
    addRecording("take.wav", "Src/take.wav");
    ASSERT_TRUE(archive::zipItem(env->doc("Src"), env->doc("Take.zip")).ok());
    openRoot();
    // The second pass unzips the same archive again and must pick "Take 1" because "Take" already
    // exists.
    for (const QString &folder : {QStringLiteral("Take"), QStringLiteral("Take 1")}) {
        tapRow("Take.zip");
        answer(tr("alert_btnYes"));
        // Google Test evaluates the streamed message only on failure, that is, only when an alert
        // is present.
        EXPECT_EQ(alert(), nullptr) << alert()->message().toStdString();
        EXPECT_TRUE(allRowNames().contains(folder)) << folder.toStdString();
        for (const char *entry : {"sub/take.m4a", "take.wav"}) {
            QFile original(env->doc(QStringLiteral("Src/") + entry));
            QFile extracted(env->doc(folder + QLatin1Char('/') + entry));
            ASSERT_TRUE(original.open(QIODevice::ReadOnly) && extracted.open(QIODevice::ReadOnly)) << entry;
            // Each extracted file must match its source byte for byte.
            EXPECT_EQ(original.readAll(), extracted.readAll()) << entry;
        }
    }
    EXPECT_TRUE(QFile::exists(env->doc("Take.zip")));
}

TEST_F(LibraryScreenTest, ArchiveThatCannotBeExtractedIsSaidAndLeavesNoFolder)
{
    // The file is named like an archive but holds plain text, so the extraction fails.
    env->makeFile("Archive.zip", "PK not really");
    openRoot();
    tapRow("Archive.zip");
    answer(tr("alert_btnYes"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Unzip_FailedAlert_title"));
    EXPECT_FALSE(alert()->message().isEmpty());
    answer(tr("Ok"));
    EXPECT_TRUE(QFile::exists(env->doc("Archive.zip")));
    // No folder named after the archive is left behind.
    EXPECT_FALSE(QFileInfo::exists(env->doc("Archive")));
    EXPECT_FALSE(allRowNames().contains("Archive"));
}

// Cancel on the "Expanding" HUD stops the extraction: no folder, nothing hidden, nothing said.
TEST_F(LibraryScreenTest, CancelledUnzipLeavesNothingAndSaysNothing)
{
    addRecording("take.wav", "Src/take.wav");
    ASSERT_TRUE(archive::zipItem(env->doc("Src"), env->doc("Take.zip")).ok());
    openRoot();
    delegate->window = window; // the HUD shows over the delegate's window
    // The listing includes hidden entries, so a leftover hidden temporary folder would make the
    // comparison at the end fail.
    const QStringList before = QDir(env->documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // The extraction waits, its temporary folder made, until Cancel was clicked.
    std::atomic_bool started = false, clicked = false;
    // The test thread goes on to wait for started and then clicks, so this observer runs on
    // another thread; it holds the extraction just after its temporary name is reserved, hence the
    // atomics.
    foundation::TemporaryNames::setObserver([&](foundation::TemporaryNames::Change change, const QString &) {
        if (change != foundation::TemporaryNames::Change::Reserved)
            return;
        started = true;
        while (!clicked)
            QThread::msleep(5);
    });
    // A shared_ptr to null still calls its deleter at scope exit, so the held extraction is
    // released even when an ASSERT returns early.
    const std::shared_ptr<void> release(nullptr, [&](void *) { clicked = true; }); // also when a check fails
    tapRow("Take.zip");
    ASSERT_NE(alert(), nullptr);
    ASSERT_TRUE(alert()->tapAction(tr("alert_btnYes"))); // no settling: the work waits
    // The test waits up to ten seconds for the extraction to reach the held point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return started.load(); }, 10000));
    // Animations are left to finish so the HUD's geometry is final before it is measured.
    ui::Animations::waitForIdle(1000);
    QAbstractButton *cancel = ui::Testing::findButton("hudCancel");
    ASSERT_TRUE(cancel && cancel->isVisible()) << "the HUD has a Cancel button";
    // The spinner, the text and the button each have their own place in the bezel.
    QWidget *bezel = cancel->parentWidget();
    QRect taken;
    // Each visible direct child must lie inside the bezel and clear the bounding box of the ones
    // before it, since |= grows taken to a bounding rectangle.
    for (QWidget *part : bezel->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!part->isVisible())
            continue;
        EXPECT_TRUE(bezel->rect().contains(part->geometry())) << part->metaObject()->className();
        EXPECT_FALSE(taken.intersects(part->geometry())) << part->metaObject()->className() << " overlaps";
        taken |= part->geometry();
    }
    ui::testing::click(cancel->window(), cancel->mapTo(cancel->window(), cancel->rect().center()));
    // The extraction is released only after the click, so it finds the cancel already requested.
    clicked = true;
    settle();
    EXPECT_EQ(AppState::current().importsUnderWay, 0);
    // The observer is cleared so later code is not held.
    foundation::TemporaryNames::setObserver({});
    EXPECT_EQ(alert(), nullptr) << "nothing is said for a cancel";
    EXPECT_EQ(QDir(env->documents()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    EXPECT_FALSE(allRowNames().contains("Take"));
    delegate->window = nullptr;
}

TEST_F(LibraryScreenTest, NamesThatAreNotUtf8AreCountedAndSaid)
{
    addRecording("take.wav", "Good.wav");
    // The name is assembled from raw bytes, not valid UTF-8, and joined to the encoded folder
    // path.
    const QByteArray bad = QFile::encodeName(env->documents()) + "/Bad \xff\xfe take.wav";
    // POSIX open is used so these bytes reach the file system as given, without passing through a
    // QString.
    const int fd = ::open(bad.constData(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    openRoot();
    // Only the valid name is listed among the .wav rows.
    EXPECT_EQ(allRowNames().filter(".wav"), QStringList({"Good.wav"}));
    ASSERT_NE(alert(), nullptr);
    // The message reports a count of one.
    EXPECT_EQ(alert()->message(), tr("Library_BadNamesAlert_message").arg(1));
    answer(tr("Ok"));
    // Reloading with the same bad file present must not raise the alert again.
    root->getAlltheFilesAndFolderFromDirectory();
    EXPECT_EQ(alert(), nullptr) << "said once";

    // Emptying a trash that holds one says what it could not remove.
    const QByteArray trashed = QFile::encodeName(env->doc("Deleted")) + "/\xff.wav";
    // The bad file is moved into the Deleted folder under another name that is not UTF-8.
    ASSERT_EQ(::rename(bad.constData(), trashed.constData()), 0);
    // Emptying the folder cannot remove that file, so the result reports failure with its own
    // title.
    const FileOperationResult result = LibraryFileOperations::emptyFolder(env->doc("Deleted"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.title, tr("Delete_NotRemovedAlert_title"));
}

TEST_F(LibraryScreenTest, AFolderThatCannotBeReadOrMadeIsSaid)
{
    // Making a file inside "Gone" creates the folder as well.
    env->makeFile("Gone/inside.m4a");
    env->makeFolder("ReadOnly");
    openRoot();

    // The shown folder went away: its screen says it cannot read it, once.
    tapRow("Gone");
    ASSERT_NE(top(), root);
    // The folder is removed while its screen is shown, then that screen reloads.
    QDir(env->doc("Gone")).removeRecursively();
    top()->getAlltheFilesAndFolderFromDirectory();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Library_UnreadableAlert_title"));
    answer(tr("Ok"));
    top()->getAlltheFilesAndFolderFromDirectory();
    EXPECT_EQ(alert(), nullptr) << "said once";
    // The screen is popped without animation to return to root.
    nav->popViewController(false);
    settle();

    // A folder the file system refuses to make is said too: the shown folder became a file
    // meanwhile (refused for root as well).
    tapRow("ReadOnly");
    ASSERT_NE(top(), root);
    // The shown folder is replaced by a file of the same name, so a new folder cannot be made
    // inside it.
    ASSERT_TRUE(QDir(env->doc("ReadOnly")).removeRecursively());
    env->makeFile("ReadOnly", "now a file");
    typeNewFolder("Cannot");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), tr("Add_NotCreatedAlert_title"));
    answer(tr("Ok"));
    // The failed creation leaves the file's contents untouched.
    QFile file(env->doc("ReadOnly"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "now a file");
}
