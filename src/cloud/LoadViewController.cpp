/*
 * Lists PDF documents from either the local documents folder or the ubiquity container, and either
 * opens the one picked or saves the delegate's data under a typed or picked name. loadView builds
 * the table and, in save-as mode only, a name strip above it, so m_isSaveAs must be set before the
 * view is built. viewDidLoad chooses the source and fills m_localItems directly or m_cloudItems
 * through a metadata query, and m_isCloud decides which list the table shows. Saving checks the
 * target, the data and whether the file already exists, asks before replacing, then writes through
 * PdfDocuments locally or CloudDocument in the cloud. The query is paused while the screen is
 * hidden and resumed when it appears again.
 */
#include "cloud/LoadViewController.h"

#include "cloud/PdfDocuments.h"
#include "icloud/CloudDocument.h"
#include "shared/Utility.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/VisibleName.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/table/TableViewCell.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using foundation::localized;

namespace {

// User-defaults key for the last source chosen, true meaning cloud; it is read only when a
// container is available.
const QString IsCloudKey = QStringLiteral("isCloud");
// Height of the save strip: the 31-pixel field plus 8-pixel top and bottom margins gives 8 + 31 +
// 8 = 47.
constexpr int StripHeight = 47;

} // namespace

LoadViewController::LoadViewController(QObject *parent)
    : ui::ViewController(parent)
{
}

LoadViewController::~LoadViewController()
{
    // The query is a child of this object, but it is stopped here so it delivers no more results
    // while the controller is being destroyed.
    if (m_query)
        m_query->stopQuery();
}

bool LoadViewController::isCloudAvailable()
{
    // Cloud counts as available only when the container path is non-empty; this alone decides
    // whether the Local/Cloud control is shown.
    return !ubiquity::containerPath().isEmpty();
}

QString LoadViewController::rowName(int row) const
{
    // Out-of-range rows give an empty name rather than failing: with three cloud items, row 3
    // yields an empty string.
    if (m_isCloud)
        return row < m_cloudItems.size() ? PdfDocuments::displayName(m_cloudItems.at(row)) : QString();
    return row < m_localItems.size() ? PdfDocuments::displayName(m_localItems.at(row)) : QString();
}

void LoadViewController::loadView()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("LoadView"));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Without save-as mode, m_textField and m_saveButton stay null, which is why the other methods
    // test them before use.
    if (m_isSaveAs) {
        auto *strip = new QWidget(container);
        strip->setObjectName(QStringLiteral("saveStrip"));
        strip->setFixedHeight(StripHeight);
        strip->setAttribute(Qt::WA_StyledBackground);
        strip->setStyleSheet(QStringLiteral("#saveStrip { background: #efeff4; }"));
        auto *row = new QHBoxLayout(strip);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(24);
        m_textField = new QLineEdit(strip);
        m_textField->setObjectName(QStringLiteral("textField"));
        m_textField->setPlaceholderText(localized("Filename"));
        m_textField->setClearButtonEnabled(true);
        m_textField->setFixedHeight(31);
        m_saveButton = new QPushButton(localized("savebtn"), strip);
        m_saveButton->setObjectName(QStringLiteral("saveButton"));
        m_saveButton->setFixedSize(56, 31);
        // Save starts disabled until nameChanged sees a non-empty cleaned name.
        m_saveButton->setEnabled(false);
        m_saveButton->setStyleSheet(QStringLiteral("QPushButton:disabled { color: grey; }"));
        row->addWidget(m_textField, 1);
        row->addWidget(m_saveButton);
        layout->addWidget(strip);
        connect(m_textField, &QLineEdit::textChanged, this, &LoadViewController::nameChanged);
        connect(m_textField, &QLineEdit::returnPressed, this, [this] {
            // Return saves only under the same rule as the button, so pressing Return with an
            // unusable name does nothing.
            if (m_saveButton->isEnabled())
                handleSave();
        });
        connect(m_saveButton, &QPushButton::clicked, this, &LoadViewController::handleSave);
    }
    m_tableView = new ui::TableView(container);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // Stretch factor 1 lets the table take all the height below the fixed-height strip.
    layout->addWidget(m_tableView, 1);
    setView(container);
}

void LoadViewController::viewDidLoad()
{
    // Local is the default; the stored choice counts only when a container exists, so a stored
    // "cloud" still shows local files without one.
    m_isCloud = false;
    if (isCloudAvailable()) {
        m_isCloud = foundation::UserDefaults::standard().boolForKey(IsCloudKey);
        m_source = new ui::SegmentedControl;
        m_source->setObjectName(QStringLiteral("sourceControl"));
        m_source->setSegmentTitles({QStringLiteral("Local"), QStringLiteral("Cloud")});
        m_source->setMinimumWidth(128);
        m_source->setSelectedSegmentIndex(m_isCloud ? 1 : 0);
        connect(m_source, &ui::SegmentedControl::valueChanged, this,
                [this] { handleCloud(m_source->selectedSegmentIndex()); });
        navigationItem()->setTitleView(m_source);
    }
    // Cloud rows arrive later from the query's gathering signal, while local rows are read at
    // once.
    if (m_isCloud)
        startQuery();
    else
        m_localItems = PdfDocuments::fileItems();
    navigationItem()->setLeftBarButtonItem(
        new ui::BarButtonItem(localized("Cancel"), ui::BarButtonItem::Style::Plain, [this] { handleCancel(); }));
    auto *edit = new ui::BarButtonItem(localized("Edit"), ui::BarButtonItem::Style::Plain);
    edit->setObjectName(QStringLiteral("editButton"));
    // The button only flips the state; setEditing keeps its title in step.
    edit->setHandler([this] { setEditing(!isEditing(), true); });
    navigationItem()->setRightBarButtonItem(edit);
    m_tableView->reloadData();
}

void LoadViewController::setEditing(bool editing, bool animated)
{
    ui::ViewController::setEditing(editing, animated);
    // The table may not exist yet if editing is set before the view is built.
    if (m_tableView)
        m_tableView->setEditing(editing, animated);
    if (auto *edit = navigationItem()->rightBarButtonItem())
        edit->setTitle(editing ? localized("navigation_btnDone") : localized("Edit"));
}

void LoadViewController::viewWillAppear(bool animated)
{
    ui::ViewController::viewWillAppear(animated);
    if (m_textField)
        m_textField->setFocus();
    // Resumes only if viewWillDisappear paused it, so enable and disable calls stay paired.
    if (m_query && m_query->isStarted() && m_queryPaused) {
        m_queryPaused = false;
        m_query->enableUpdates();
    }
}

void LoadViewController::viewWillDisappear(bool animated)
{
    // Updates are paused while hidden so didUpdate does not reload a table nobody sees.
    if (m_query && m_query->isStarted() && !m_queryPaused) {
        m_queryPaused = true;
        m_query->disableUpdates();
    }
    ui::ViewController::viewWillDisappear(animated);
}

void LoadViewController::scrollViewWillBeginDragging(ui::TableView *)
{
    // Starting to drag the list takes the focus, and with it the keyboard, away from the name
    // field.
    if (m_textField)
        m_textField->clearFocus();
}

void LoadViewController::nameChanged(const QString &text)
{
    if (m_saveButton)
        m_saveButton->setEnabled(!PdfDocuments::cleanName(text).isEmpty());
}

void LoadViewController::handleSave()
{
    const QString name = PdfDocuments::cleanName(m_textField ? m_textField->text() : QString());
    if (name.isEmpty())
        return;
    // The current source picks the destination; with no existing entry both paths build a new
    // target from the name.
    if (m_isCloud)
        saveAsUrl(name);
    else
        saveAsPath(name);
}

void LoadViewController::handleCancel()
{
    close();
}

void LoadViewController::close()
{
    // A modally presented list is dismissed; otherwise it is popped only when it is on top, so a
    // late call never pops a screen pushed above it.
    if (presentingViewController())
        dismissViewController(true);
    else if (auto *nav = navigationController(); nav && nav->topViewController() == this)
        nav->popViewController(true);
}

void LoadViewController::alert(const QString &title, const QString &message)
{
    Utility::showAlrtWithTitle(title, message);
}

void LoadViewController::confirmReplace(const QString &title, const QString &name, std::function<void()> replace)
{
    auto *question = ui::AlertController::create(title, QStringLiteral("Are you sure to replace \"%1\"?").arg(name));
    question->addAction(ui::AlertAction(localized("Cancel"), ui::AlertAction::Style::Cancel));
    // The replace callback runs only for the destructive choice; Cancel closes the question and
    // nothing is written.
    question->addAction(ui::AlertAction(localized("Replace"), ui::AlertAction::Style::Destructive, std::move(replace)));
    question->show(true);
}

// A non-empty existing path comes from picking a row and skips name validation. The data is
// checked before any question, so the user is never asked to replace a file with nothing.
void LoadViewController::saveAsPath(const QString &name, const QString &existing)
{
    QString path = existing;
    if (path.isEmpty()) {
        const PdfDocuments::Result target = PdfDocuments::targetFor(PdfDocuments::documentPath(), name);
        if (!target.ok) {
            alert(target.title, target.message);
            return;
        }
        path = target.path;
    }
    const QByteArray data = m_delegate ? m_delegate->dataToSave() : QByteArray();
    if (data.isEmpty()) {
        alert(localized("Save_Failed"), QStringLiteral("There is nothing to save."));
        return;
    }
    if (!PdfDocuments::entryExists(path)) {
        writeLocal(path, false);
        return;
    }
    // The question can outlive the controller; the guard turns the answer into a no-op once it is
    // gone.
    QPointer<LoadViewController> self(this);
    confirmReplace(QStringLiteral("Replacing Existing File"), QFileInfo(path).completeBaseName(), [self, path] {
        if (self)
            self->writeLocal(path, true);
    });
}

void LoadViewController::writeLocal(const QString &path, bool replacing)
{
    const QByteArray data = m_delegate ? m_delegate->dataToSave() : QByteArray();
    // On failure the alert is shown and the list stays open; on success local rows are reloaded,
    // saved is emitted and the list closes.
    const PdfDocuments::Result result = replacing ? PdfDocuments::replace(path, data) : PdfDocuments::create(path, data);
    if (!result.ok) {
        alert(result.title, result.message);
        return;
    }
    reloadLocal();
    emit saved(path);
    close();
}

void LoadViewController::saveAsUrl(const QString &name, const QUrl &existing)
{
    QUrl url = existing;
    if (url.isEmpty()) {
        // Same flow as saveAsPath, but new names go into the container's documents folder, which
        // must exist.
        const QString folder = ubiquity::documentsPath();
        if (folder.isEmpty()) {
            alert(localized("Save_Failed"), QStringLiteral("No cloud folder is set up."));
            return;
        }
        const PdfDocuments::Result target = PdfDocuments::targetFor(folder, name);
        if (!target.ok) {
            alert(target.title, target.message);
            return;
        }
        url = QUrl::fromLocalFile(target.path);
    }
    const QByteArray data = m_delegate ? m_delegate->dataToSave() : QByteArray();
    if (data.isEmpty()) {
        alert(localized("Save_Failed"), QStringLiteral("There is nothing to save."));
        return;
    }
    if (!PdfDocuments::entryExists(url.toLocalFile())) {
        writeCloud(url, false);
        return;
    }
    QPointer<LoadViewController> self(this);
    confirmReplace(QStringLiteral("Replacing Cloud File"), PdfDocuments::displayName(url), [self, url] {
        if (self)
            self->writeCloud(url, true);
    });
}

void LoadViewController::writeCloud(const QUrl &url, bool replacing)
{
    const QByteArray data = m_delegate ? m_delegate->dataToSave() : QByteArray();
    if (data.isEmpty()) {
        alert(localized("Save_Failed"), QStringLiteral("There is nothing to save."));
        return;
    }
    QPointer<LoadViewController> self(this);
    const QString path = url.toLocalFile();
    if (!replacing) {
        // New cloud files are created asynchronously; saved is emitted only if creation succeeded
        // and the controller still exists.
        CloudDocument::createURL(url, data, [self, path](bool created) {
            if (!self)
                return;
            if (created)
                emit self->saved(path);
            else
                self->alert(localized("Save_Failed"),
                            QStringLiteral("\"%1\" could not be created.").arg(QFileInfo(path).fileName()));
        });
        return;
    }
    // Replacing requires the existing cloud file to be a PDF; the open document then receives the
    // new data.
    if (!pdf::PdfDocument::isPdfFile(path)) {
        alert(localized("Save_Failed"), QStringLiteral("\"%1\" is not a document.").arg(QFileInfo(path).fileName()));
        return;
    }
    CloudDocument::openURL(url, [self, data, path](std::shared_ptr<CloudDocument> document) {
        // The data is applied even if the controller is gone; only the saved signal depends on it.
        document->changeData(data);
        if (self)
            emit self->saved(path);
    });
}

void LoadViewController::openPath(const QString &path)
{
    emit opened(path);
}

void LoadViewController::openURL(const QUrl &url)
{
    // The document is opened with an empty callback, and opened is emitted at once with the local
    // path without waiting for it.
    CloudDocument::openURL(url, [](std::shared_ptr<CloudDocument>) {});
    emit opened(url.toLocalFile());
}

void LoadViewController::startQuery()
{
    // The query is created once and reused across switches between sources.
    if (!m_query) {
        m_query = new ubiquity::MetadataQuery(this);
        m_query->setSearchScope(ubiquity::MetadataQuery::Scope::UbiquitousDocuments);
        m_query->setPredicate(
            [](const ubiquity::MetadataItem &item) { return QFileInfo(item.fsName).suffix() == QLatin1String("pdf"); });
        connect(m_query, &ubiquity::MetadataQuery::didFinishGathering, this, &LoadViewController::updateQueryResult);
        connect(m_query, &ubiquity::MetadataQuery::didUpdate, this, &LoadViewController::updateQueryResult);
    }
    m_queryPaused = false;
    m_query->startQuery();
}

void LoadViewController::updateQueryResult()
{
    // Late results after switching to local are ignored so they cannot replace the local rows.
    if (!m_query || !m_isCloud)
        return;
    // Updates are suspended while results are read so the set cannot change mid-read, and they are
    // resumed at the end.
    m_query->disableUpdates();
    QList<QUrl> urls;
    for (const ubiquity::MetadataItem &item : m_query->results())
        urls << item.url;
    PdfDocuments::sortRows(urls);
    // The table reloads only when the sorted list actually changed, so repeated identical updates
    // leave the view alone.
    if (urls != m_cloudItems) {
        m_cloudItems = urls;
        if (m_tableView)
            m_tableView->reloadData();
    }
    m_query->enableUpdates();
}

void LoadViewController::reloadLocal()
{
    // Local rows are not refreshed while the cloud list is showing.
    if (m_isCloud)
        return;
    m_localItems = PdfDocuments::fileItems();
    if (m_tableView)
        m_tableView->reloadData();
}

void LoadViewController::handleCloud(int segment)
{
    // Editing ends first because the rows being edited are about to be replaced.
    setEditing(false, false);
    m_isCloud = segment == 1;
    if (m_isCloud) {
        // Cloud rows are cleared so the other source's rows never show while the query gathers
        // again.
        m_cloudItems.clear();
        startQuery();
    } else {
        if (m_query)
            m_query->stopQuery();
        m_localItems = PdfDocuments::fileItems();
    }
    if (m_tableView)
        m_tableView->reloadData();
    // The choice is stored so the next visit opens on the same source.
    foundation::UserDefaults::standard().setBool(IsCloudKey, m_isCloud);
}

int LoadViewController::numberOfRowsInSection(ui::TableView *, int)
{
    return rowCount();
}

ui::TableViewCell *LoadViewController::cellForRowAtIndexPath(ui::TableView *, const ui::IndexPath &indexPath)
{
    // A new cell is built on each call; plain text makes names containing markup appear literally.
    auto *cell = new ui::TableViewCell(ui::TableViewCellStyle::Default);
    cell->setObjectName(QStringLiteral("Cell"));
    cell->textLabel()->setTextFormat(Qt::PlainText);
    cell->textLabel()->setText(foundation::visibleName(rowName(indexPath.row)));
    return cell;
}

void LoadViewController::didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    const int row = indexPath.row;
    // Rejects a stale index that no longer fits the current list.
    if (row < 0 || row >= rowCount())
        return;
    if (m_isCloud) {
        const QUrl url = m_cloudItems.at(row);
        // In save-as mode, picking a row means replacing that file under its own display name.
        if (m_isSaveAs)
            saveAsUrl(PdfDocuments::displayName(url), url);
        else
            openURL(url);
        return;
    }
    const QString path = m_localItems.at(row);
    if (m_isSaveAs)
        saveAsPath(PdfDocuments::displayName(path), path);
    else
        openPath(path);
}

void LoadViewController::commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                                            const ui::IndexPath &indexPath)
{
    // Only deletions of in-range rows are handled; other editing styles are ignored.
    if (style != ui::TableViewCellEditingStyle::Delete || indexPath.row < 0 || indexPath.row >= rowCount())
        return;
    if (!m_isCloud) {
        const QString path = m_localItems.at(indexPath.row);
        // A local row is removed only after the file itself is deleted, so a failure leaves the
        // list unchanged.
        const PdfDocuments::Result result = PdfDocuments::remove(path);
        if (!result.ok) {
            alert(result.title, result.message);
            return;
        }
        m_localItems.removeAt(indexPath.row);
        tableView->deleteRowsAtIndexPaths({indexPath}, ui::TableViewRowAnimation::Fade);
        return;
    }
    const QUrl url = m_cloudItems.at(indexPath.row);
    if (!pdf::PdfDocument::isPdfFile(url.toLocalFile())) {
        alert(localized("Delete_Failed"), QStringLiteral("\"%1\" is not a PDF document.").arg(url.fileName()));
        return;
    }
    QPointer<LoadViewController> self(this);
    CloudDocument::deleteURL(url, [self, url](bool removed, const QString &message) {
        if (!self)
            return;
        if (!removed) {
            self->alert(localized("Delete_Failed"), message);
            return;
        }
        // The row is looked up again by URL because the list may have changed while deletion ran,
        // and nothing is removed if the view has switched to local.
        const int row = int(self->m_cloudItems.indexOf(url));
        if (row < 0 || !self->m_isCloud)
            return;
        self->m_cloudItems.removeAt(row);
        if (self->m_tableView)
            self->m_tableView->deleteRowsAtIndexPaths({ui::IndexPath(0, row)}, ui::TableViewRowAnimation::Fade);
    });
}
