/*
 * Lists the destination folder m_pastePath, with folders in section 0 and files in section 1.
 * Tapping a folder pushes a new chooser for that subfolder. The listing is re-read on load, on
 * each appearance, after a new folder is made and after a successful paste. Paste sets m_pasting,
 * shows a spinner and posts "PASTEDATA". It then waits for a running PasteJob's finished signal,
 * or finishes at once if no job is running. finishPaste removes the spinner. Only if
 * setPasteSucceeded(true) arrived in the meantime does it reload, then defer posting "CHANGEVIEW"
 * and dismissing.
 */
#include "library/FileOperation.h"

#include "icloud/iCloud.h"
#include "library/FolderListing.h"
#include "library/LibraryControls.h"
#include "library/LibraryFileOperations.h"
#include "library/PasteJob.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/TemporaryNames.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableView.h"
#include "shared/AppState.h"
#include "shared/EntryRowCell.h"
#include "shared/FixedFolders.h"
#include "shared/Spinner.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QString loc(const char *id)
{
    return foundation::localized(id);
}

AppState &state()
{
    return AppState::current();
}

// Used by heightForRowAtIndexPath: 70 for folder rows (section 0), 55 for file rows.
constexpr int kFolderRowHeight = 70;
constexpr int kFileRowHeight = 55;

} // namespace

FileOperation::FileOperation(QObject *parent)
    : ui::ViewController(QStringLiteral("FileOperation"), parent)
{
}

FileOperation::~FileOperation() = default;

ui::TableView *FileOperation::tblFilesAndFolder()
{
    // Calling view() forces the view to load, so viewDidLoad has set m_table before it is
    // returned.
    view();
    return m_table;
}

QString FileOperation::titleForPath(const QString &path)
{
    // Examples: "/x/Documents/" cleans to the name "Documents" and gets the localized title;
    // ".Private" becomes "Private"; any other name is used as it is.
    const QString name = foundation::Paths::lastComponent(QDir::cleanPath(path));
    if (name == QLatin1String("Documents"))
        return loc("zwview_title");
    if (name == QLatin1String(".Private"))
        return name.mid(1);
    return name;
}

void FileOperation::viewDidLoad()
{
    ui::ViewController::viewDidLoad();
    // With no path set before loading, the chooser opens on the documents directory.
    if (m_pastePath.isEmpty())
        m_pastePath = foundation::Paths::documentsDirectory();

    // The table and both buttons are looked up by object name in the view built for
    // "FileOperation".
    m_table = outlet<ui::TableView>(QStringLiteral("tblFilesAndFolder"));
    m_table->setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    m_table->setSeparatorStyle(ui::TableViewSeparatorStyle::None);
    m_table->setDataSource(this);
    m_table->setDelegate(this);

    auto *paste = outlet<QAbstractButton>(QStringLiteral("btnPaste"));
    paste->setText(loc("Paste"));
    connect(paste, &QAbstractButton::clicked, this, &FileOperation::showAlert);
    auto *add = outlet<QAbstractButton>(QStringLiteral("btnAddFolder"));
    ui::setTintColor(add, Qt::white);
    ui::setImage(
        add, ui::Image::named(QStringLiteral("add_folder")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    connect(add, &QAbstractButton::clicked, this, &FileOperation::btnAddNewFolderClicked);

    // The listing is filled here, and again in viewWillAppear.
    getAlltheFilesAndFolderFromDirectory();
    auto *cancel = new ui::BarButtonItem(loc("Cancel"), ui::BarButtonItem::Style::Plain, [this] { dismissChooser(); });
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setTintColor(Qt::white);
    navigationItem()->setRightBarButtonItem(cancel);
}

void FileOperation::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    // Reloading on each appearance means that coming back from a pushed subfolder shows current
    // contents, including folders created there.
    getAlltheFilesAndFolderFromDirectory();
    setTitle(titleForPath(m_pastePath));
    if (auto *nav = navigationController()) {
        ui::NavigationBarAppearance appearance = nav->navigationBar()->standardAppearance();
        appearance.backgroundColor = ui::colorFromHex(QStringLiteral("000000"));
        nav->navigationBar()->setStandardAppearance(appearance);
    }
}

void FileOperation::getAlltheFilesAndFolderFromDirectory()
{
    arrDictFolder.clear();
    arrDictFiles.clear();
    const auto &fm = foundation::FileManager::defaultManager();
    // The hidden names match FolderListing::isHiddenName except for Inbox, which stays listed
    // here.
    for (const QString &name : fm.contentsOfDirectory(m_pastePath)) {
        // Unlike the library, the inbox is a place to paste into.
        if (name == FixedFolders::ICloudMirror || name == QLatin1String(".DS_Store") || name == FixedFolders::Trash
            || foundation::TemporaryNames::isTemporaryName(name))
            continue;
        LibraryEntry entry = FolderListing::entry(foundation::Paths::appendingComponent(m_pastePath, name));
        // A null entry is an item that could not be read or has vanished; it is skipped.
        if (entry.isNull())
            continue;
        if (entry.isFolder()) {
            // The Recents folder is never offered as a destination.
            if (name != FixedFolders::Recents)
                arrDictFolder.append(std::move(entry));
        } else {
            arrDictFiles.append(std::move(entry));
        }
    }
    // m_table is null before the view loads; the QPointer also turns null if the table is
    // destroyed.
    if (m_table)
        m_table->reloadData();
}

int FileOperation::numberOfSections(ui::TableView *)
{
    return 2;
}

int FileOperation::numberOfRowsInSection(ui::TableView *, int section)
{
    // Section 0 holds folders and section 1 holds files; any other section has 0 rows.
    return int(section == 0 ? arrDictFolder.size() : section == 1 ? arrDictFiles.size() : 0);
}

ui::TableViewCell *FileOperation::cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    // A new cell is built on each call, sized to the table's content width.
    auto *cell = new EntryRowCell(tableView->contentWidth());
    if (indexPath.section == 0) {
        cell->showFolder(arrDictFolder.at(indexPath.row), m_pastePath);
    } else {
        cell->showFile(arrDictFiles.at(indexPath.row));
        // The chooser's records carry no duration.
        if (auto *duration = cell->findChild<QLabel *>(QStringLiteral("durationLabel")))
            duration->clear();
    }
    return cell;
}

int FileOperation::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    return indexPath.section == 0 ? kFolderRowHeight : kFileRowHeight;
}

void FileOperation::willDisplayCell(ui::TableView *, ui::TableViewCell *cell, const ui::IndexPath &indexPath)
{
    cell->setBackgroundColor(
        ui::colorFromHex(indexPath.section == 0 ? QStringLiteral("1a1b1d") : QStringLiteral("080808")));
}

void FileOperation::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    // Only a folder row with an index in range does anything; tapping a file row just deselects
    // it.
    if (indexPath.section != 0 || indexPath.row < 0 || indexPath.row >= arrDictFolder.size())
        return;
    const QString path = foundation::Paths::appendingComponent(m_pastePath, arrDictFolder.at(indexPath.row).name());
    // Without an iCloud container, the first-launch copy folder cannot be opened; an alert is
    // shown instead.
    if (FixedFolders::isFolder(path, FixedFolders::FirstLaunchCopy) && !iCloud::hasContainer()) {
        presentOk(loc("zwview_icloundAlert_title"), loc("zwview_icloundAlert_message"));
        return;
    }
    foundation::FileError error;
    // The folder is read once as a test. If that fails, nothing is pushed and no message is shown.
    foundation::FileManager::defaultManager().contentsOfDirectory(path, &error);
    if (error.code != 0)
        return;
    auto *next = new FileOperation;
    next->setPastePath(path);
    QPushButton *back = LibraryControls::backImageButton(QStringLiteral("backButton"));
    // The back button checks a QPointer and uses next as the connection's context, so a click
    // after the pushed chooser is gone does nothing.
    QPointer<FileOperation> pushed(next);
    connect(back, &QPushButton::clicked, next, [pushed] {
        if (pushed)
            pushed->backButtonpressed();
    });
    next->navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(back));
    LibraryControls::pushOrDiscard(navigationController(), next);
}

void FileOperation::backButtonpressed()
{
    if (auto *nav = navigationController())
        nav->popViewController(true);
}

void FileOperation::presentOk(const QString &title, const QString &message)
{
    auto *alert = ui::AlertController::create(title, message);
    alert->addAction(ui::AlertAction(QStringLiteral("Ok"), ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void FileOperation::btnAddNewFolderClicked()
{
    addNewFolderIn();
}

void FileOperation::addNewFolderIn()
{
    // actionFolder is cleared only after a successful creation, so it stays set after a failure or
    // a cancel.
    state().actionFolder = m_pastePath;
    auto *alert = ui::AlertController::create(loc("Add_Folder"), QString());
    alert->addTextField([](QLineEdit *field) { field->setPlaceholderText(loc("Write folder name")); });
    QPointer<ui::AlertController> guard(alert);
    QPointer<FileOperation> self(this);
    // The alert and this chooser may both be gone by the time OK is pressed; the two QPointers
    // guard against that.
    alert->addAction(ui::AlertAction(loc("OK"), ui::AlertAction::Style::Default, [self, guard] {
        if (!self || !guard || guard->textFields().isEmpty())
            return;
        QLineEdit *field = guard->textFields().constFirst();
        QString text = field->text();
        // Only spaces and tabs are trimmed, from both ends. For example, "  Notes\t" becomes
        // "Notes", while newlines stay. The trimmed text is written back into the field.
        auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
        while (!text.isEmpty() && blank(text.front()))
            text.remove(0, 1);
        while (!text.isEmpty() && blank(text.back()))
            text.chop(1);
        field->setText(text);
        // If createFolder returns a message, it is shown and the listing is left as it was.
        const FileOperationResult result = LibraryFileOperations::createFolder(self->m_pastePath, text);
        if (result.hasMessage()) {
            self->presentOk(result.title, result.message);
            return;
        }
        state().actionFolder.clear();
        self->getAlltheFilesAndFolderFromDirectory();
    }));
    alert->addAction(ui::AlertAction(QStringLiteral("Cancel"), ui::AlertAction::Style::Cancel));
    presentViewController(alert, true);
}

void FileOperation::showAlert()
{
    SaveTheCurrenPath();
}

void FileOperation::SaveTheCurrenPath()
{
    // A second paste while one is still pending is ignored.
    if (m_pasting)
        return;
    m_pasting = true;
    m_spinner = std::make_unique<Spinner>();
    m_spinner->startActivityIndicator(view());
    // The flag is reset so that a success from an earlier paste cannot trigger a dismissal.
    m_pasteSucceeded = false;
    QPointer<FileOperation> self(this);
    // Observers run during post and may destroy this chooser, so self is checked afterwards.
    foundation::NotificationCenter::defaultCenter().post(QStringLiteral("PASTEDATA"), m_pastePath);
    if (!self)
        return;
    // The library copies off the main thread; the outcome is known once its work has ended.
    if (PasteJob *job = PasteJob::running()) {
        // The outcome of setPasteSucceeded is read only after the job's finished signal.
        connect(job, &PasteJob::finished, this, &FileOperation::finishPaste);
        return;
    }
    finishPaste();
}

void FileOperation::finishPaste()
{
    m_pasting = false;
    if (m_spinner)
        m_spinner->stopActivityIndicator();
    m_spinner.reset();
    // A failed paste leaves the chooser open with its listing unchanged.
    if (!m_pasteSucceeded)
        return;
    getAlltheFilesAndFolderFromDirectory();
    // The dismissal is deferred through Dispatch::after with this chooser as the context, not done
    // inline.
    foundation::Dispatch::after(10, this, [this] { dismissChooser(); });
}

void FileOperation::dismissChooser()
{
    // "CHANGEVIEW" is posted before either way of dismissing.
    foundation::NotificationCenter::defaultCenter().post(QStringLiteral("CHANGEVIEW"));
    // Inside a navigation controller the whole presented stack is dismissed, not just this
    // chooser.
    if (auto *nav = navigationController())
        nav->dismissViewController(true);
    else
        dismissViewController(true);
}
