/*
 * Carries out the library screen's document work for the AudioDirectory it references. Local PDF
 * listing, removal and saving go through PdfDocuments, and cloud-container saving, opening and
 * removing go through CloudDocument. Failures the code checks are shown as alerts on that screen.
 * Every save writes the bytes of Documents/Reader.pdf. A target that is already taken first raises
 * a Replace/Cancel question, and its Replace action re-enters the path-level save. Asynchronous
 * callbacks hold the object through a QPointer, so work finishing after its destruction skips the
 * object. A metadata query, made on first use, opens each gathered container document and then
 * rereads the folder.
 */
#include "library/LibraryDocuments.h"

#include "cloud/PdfDocuments.h"
#include "icloud/CloudDocument.h"
#include "library/AudioDirectory.h"
#include "library/CameraPickerController.h"
#include "library/LibraryControls.h"
#include "library/LibraryFileOperations.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/media/camera/CameraDevice.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/MetadataQuery.h"
#include "platform/ubiquity/UbiquityContainer.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "shared/FixedFolders.h"
#include "shared/ProgressPresenter.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QMimeType>

using LibraryControls::loc;

// Only the screen reference is kept, so the screen must outlive this object: every alert and
// presentation goes through it.
LibraryDocuments::LibraryDocuments(AudioDirectory &screen)
    : m_screen(screen)
{
}

QString LibraryDocuments::documentPath()
{
    return PdfDocuments::documentPath();
}

QStringList LibraryDocuments::fileItems()
{
    return PdfDocuments::fileItems();
}

bool LibraryDocuments::deletePath(const QString &path)
{
    // On refusal PdfDocuments::remove supplies a title and message, which become the alert text;
    // the caller only sees the boolean.
    const PdfDocuments::Result result = PdfDocuments::remove(path);
    if (!result.ok)
        alertError(result.title, result.message);
    return result.ok;
}

QByteArray LibraryDocuments::dataToSave()
{
    // A missing or unreadable Reader.pdf gives an empty array, which both cloud saves refuse as
    // nothing to save.
    const auto bytes = ubiquity::readRegularFile(
        foundation::Paths::appendingComponent(FixedFolders::documents(), QStringLiteral("Reader.pdf")));
    return bytes ? *bytes : QByteArray();
}

bool LibraryDocuments::saveAs(const QString &name, const QString &path)
{
    QString target = path;
    // An empty path means the target is derived from the name inside documentPath(). cleanName and
    // targetFor may refuse the name, which ends the save with an alert.
    if (target.isEmpty()) {
        const PdfDocuments::Result joinedName = PdfDocuments::targetFor(documentPath(), PdfDocuments::cleanName(name));
        if (!joinedName.ok) {
            alertError(joinedName.title, joinedName.message);
            return false;
        }
        target = joinedName.path;
    }
    // A free target is written at once and its outcome returned.
    if (!PdfDocuments::entryExists(target))
        return saveAsPath(target);
    // A taken target only asks. The replace happens later in the Replace action, so this call
    // returns false even if the user then confirms. The QPointer drops that action if this object
    // is gone by then.
    QPointer<LibraryDocuments> self(this);
    confirm(QStringLiteral("Replacing Existing File"),
            QStringLiteral("Are you sure to replace \"%1\"?").arg(QFileInfo(target).completeBaseName()), [self, target] {
                if (self)
                    self->saveAsPath(target, true);
            });
    return false;
}

bool LibraryDocuments::saveAsPath(const QString &path, bool replacing)
{
    const QByteArray data = dataToSave();
    // replacing selects PdfDocuments::replace, otherwise create. saveAs passes false only for
    // targets it found free.
    const PdfDocuments::Result result = replacing ? PdfDocuments::replace(path, data) : PdfDocuments::create(path, data);
    if (!result.ok)
        alertError(result.title, result.message);
    return result.ok;
}

void LibraryDocuments::saveAsUrl(const QString &name, const QUrl &url, std::function<void(bool)> done)
{
    QUrl target = url;
    // Without a url the target is built in the container's documents folder. An empty folder path
    // means no container, and it is reported through the same Result shape as a refused name.
    if (target.isEmpty()) {
        const QString folder = ubiquity::documentsPath();
        const PdfDocuments::Result joinedName = folder.isEmpty()
                                                    ? PdfDocuments::Result{false, loc("Save_Failed"),
                                                                           QStringLiteral("No cloud folder is set up."),
                                                                           QString()}
                                                    : PdfDocuments::targetFor(folder, PdfDocuments::cleanName(name));
        if (!joinedName.ok) {
            alertError(joinedName.title, joinedName.message);
            // On this early exit done still hears false, so a waiting caller is not left hanging.
            if (done)
                done(false);
            return;
        }
        target = QUrl::fromLocalFile(joinedName.path);
    }
    const QByteArray data = dataToSave();
    // Empty data is refused before any check for an existing file.
    if (data.isEmpty()) {
        alertError(loc("Save_Failed"), QStringLiteral("There is nothing to save."));
        if (done)
            done(false);
        return;
    }
    // A taken target goes through the Replace question, and only Replace continues with saveAsURL,
    // which changes the existing document's data. Cancel carries no action, so done is not called
    // then.
    if (PdfDocuments::entryExists(target.toLocalFile())) {
        QPointer<LibraryDocuments> self(this);
        confirm(QStringLiteral("Replacing Cloud File"),
                QStringLiteral("Are you sure to replace \"%1\"?").arg(PdfDocuments::displayName(target)),
                [self, target, done] {
                    if (self)
                        self->saveAsURL(target, done);
                });
        return;
    }
    QPointer<LibraryDocuments> self(this);
    // A free target is created with the data. The alert needs this object to still exist, but done
    // gets the outcome either way.
    CloudDocument::createURL(target, data, [self, target, done](bool created) {
        if (!created && self)
            self->alertError(loc("Save_Failed"), QStringLiteral("\"%1\" could not be created.").arg(target.fileName()));
        if (done)
            done(created);
    });
}

void LibraryDocuments::saveAsURL(const QUrl &url, std::function<void(bool)> done)
{
    const QByteArray data = dataToSave();
    // Both checks come before opening: there must be bytes, and the existing target must pass
    // pdf::PdfDocument::isPdfFile. One alert reports whichever failed, naming empty data first.
    if (data.isEmpty() || !pdf::PdfDocument::isPdfFile(url.toLocalFile())) {
        alertError(loc("Save_Failed"), data.isEmpty() ? QStringLiteral("There is nothing to save.")
                                                      : QStringLiteral("\"%1\" is not a document.").arg(url.fileName()));
        if (done)
            done(false);
        return;
    }
    // The lambda captures the bytes by value, so they are still there when the asynchronous open
    // hands back the document whose data they replace.
    CloudDocument::openURL(url, [data, done](std::shared_ptr<CloudDocument> document) {
        document->changeData(data);
        if (done)
            done(true);
    });
}

void LibraryDocuments::openURL(const QUrl &url)
{
    // The callback ignores the document; opening it is the whole effect.
    CloudDocument::openURL(url, [](std::shared_ptr<CloudDocument>) {});
}

void LibraryDocuments::loadDocument()
{
    // The query is made once and parented to this object, so later calls restart the same query
    // without adding a second connection.
    if (!m_documentQuery) {
        m_documentQuery = new ubiquity::MetadataQuery(this);
        m_documentQuery->setSearchScope(ubiquity::MetadataQuery::Scope::UbiquitousDocuments);
        connect(m_documentQuery, &ubiquity::MetadataQuery::didFinishGathering, this,
                &LibraryDocuments::queryDidFinishGathering);
    }
    m_documentQuery->startQuery();
}

void LibraryDocuments::queryDidFinishGathering()
{
    // The HUD spans opening every result. The folder is reread only when the screen's view exists,
    // and hideQueued then closes the HUD.
    ProgressPresenter::current().showHud(loc("Loading"));
    for (const ubiquity::MetadataItem &item : m_documentQuery->results())
        openURL(item.url);
    if (m_screen.isViewLoaded())
        m_screen.reloadFolder();
    ProgressPresenter::current().hideQueued();
}

int LibraryDocuments::loadData() const
{
    // Zero until loadDocument has run once.
    return m_documentQuery ? m_documentQuery->resultCount() : 0;
}

bool LibraryDocuments::loadiCloudDocument(const QString &name, const QByteArray &data)
{
    // The alert follows hasMessage and the return value follows ok; the two are checked
    // separately.
    const FileOperationResult result = LibraryFileOperations::storeFirstLaunchDocument(name, data);
    if (result.hasMessage())
        alertError(result.title, result.message);
    return result.ok;
}

void LibraryDocuments::deleteURL(const QUrl &url, std::function<void(bool)> done)
{
    QPointer<LibraryDocuments> self(this);
    // done gets the outcome even after this object is gone; only the alert needs self.
    CloudDocument::deleteURL(url, [self, done](bool removed, const QString &message) {
        if (!removed && self)
            self->alertError(loc("Delete_Failed"), message);
        if (done)
            done(removed);
    });
}

void LibraryDocuments::alertError(const QString &title, const QString &message)
{
    m_screen.presentAlert(title, message, loc("Ok"));
}

void LibraryDocuments::confirm(const QString &title, const QString &message, std::function<void()> onReplace)
{
    // Cancel carries no action. Replace is styled destructive and runs onReplace, which is moved
    // into it.
    auto *question = ui::AlertController::create(title, message);
    question->addAction(ui::AlertAction(loc("Cancel"), ui::AlertAction::Style::Cancel));
    question->addAction(ui::AlertAction(loc("Replace"), ui::AlertAction::Style::Destructive, std::move(onReplace)));
    m_screen.presentViewController(question, true);
}

void LibraryDocuments::showAlertPassoword(const QString &document)
{
    // The overlay is made on first use over the screen's view. If it is destroyed, the QPointer
    // turns null and the next call makes a new one.
    if (!m_passwordOverlay)
        m_passwordOverlay = new PasswordOverlay(m_screen.view());
    m_passwordOverlay->setDocument(document);
    m_passwordOverlay->showOver(m_screen.view());
}

void LibraryDocuments::popView()
{
    if (m_passwordOverlay)
        m_passwordOverlay->popView();
}

bool LibraryDocuments::textFieldShouldReturn()
{
    // The password is checked before focus leaves the overlay's text field. Without an overlay,
    // the check and the focus change both do nothing.
    checkPassoword();
    if (m_passwordOverlay)
        m_passwordOverlay->passwordTxtField()->clearFocus();
    return true;
}

void LibraryDocuments::checkPassoword()
{
    if (m_passwordOverlay)
        m_passwordOverlay->checkPassoword();
}

QUrl LibraryDocuments::previewItemAtIndex(int) const
{
    // The index is ignored: the preview is the first file record of the current folder, or an
    // empty URL when there are no files.
    if (m_screen.arrDictFiles.isEmpty())
        return QUrl();
    return QUrl::fromLocalFile(
        foundation::Paths::appendingComponent(m_screen.currentPath(), m_screen.arrDictFiles.first().name()));
}

QIcon LibraryDocuments::iconForFile(const QUrl &url)
{
    // The MIME type is found from the file's name and content. The theme icon for that type is
    // used, with the theme icon of its generic name as fallback.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

void LibraryDocuments::btnCaptureClicked()
{
    startCameraControllerFromViewController(&m_screen);
}

bool LibraryDocuments::startCameraControllerFromViewController(ui::ViewController *controller)
{
    auto provider = media::CameraProvider::current();
    // There is no device when cameraAvailable is false or createCamera returns null. Both cases
    // end in the same alert and a false return.
    std::unique_ptr<media::CameraDevice> camera = provider->cameraAvailable() ? provider->createCamera() : nullptr;
    if (!camera) {
        m_screen.presentAlert(QString(), loc("scan_cameraAlert_message"), loc("OK"));
        return false;
    }
    // The camera is moved into the picker. Its saved callback goes through a QPointer, so a result
    // arriving after this object's destruction is dropped.
    auto *picker = new CameraPickerController(std::move(camera));
    QPointer<LibraryDocuments> self(this);
    picker->setSavedCallback([self](const QString &path, const QString &error) {
        if (self)
            self->videoDidFinishSaving(path, error);
    });
    // The picker is wrapped in its own navigation controller and presented, animated, on the given
    // controller rather than always on the screen.
    controller->presentViewController(new ui::NavigationController(picker), true);
    return true;
}

void LibraryDocuments::videoDidFinishSaving(const QString &path, const QString &error)
{
    // An empty path means the capture was not kept. Any error text is appended on a new line after
    // the failure text.
    if (path.isEmpty())
        m_screen.presentAlert(loc("Error"), loc("VideoFail") + (error.isEmpty() ? QString() : u'\n' + error), loc("Ok"));
    else
        m_screen.presentAlert(loc("VideoSaved"), loc("SavedAlbum"), loc("Ok"));
}

QUrl LibraryDocuments::ubiquityDataURLForContainer(const QString &identifier)
{
    return ubiquity::containerURL(identifier);
}

QUrl LibraryDocuments::ubiquityDocumentsURLForContainer(const QString &identifier)
{
    const QString container = ubiquity::containerPath(identifier);
    // "/Documents" is appended to the container path; without a container the URL is empty.
    return container.isEmpty() ? QUrl() : QUrl::fromLocalFile(container + QStringLiteral("/Documents"));
}

bool LibraryDocuments::setupUbiquityDocumentsFolderForContainer()
{
    const QUrl documentsUrl = ubiquityDocumentsURLForContainer(ubiquity::defaultContainerIdentifier());
    // Returns false without a container; otherwise it returns what ensureRealDirectory reports for
    // the container's Documents folder.
    return !documentsUrl.isEmpty()
           && foundation::FileManager::defaultManager().ensureRealDirectory(documentsUrl.toLocalFile());
}

QUrl LibraryDocuments::ubiquityDataFileURL(const QString &name, const QString &identifier)
{
    const QString container = ubiquity::containerPath(identifier);
    if (container.isEmpty())
        return QUrl();
    // safeJoin may refuse name, which gives an empty URL just as a missing container does.
    const foundation::SafeNameResult file = foundation::safeJoin(container, name);
    return file.ok ? QUrl::fromLocalFile(file.path) : QUrl();
}

QUrl LibraryDocuments::ubiquityDocumentsFileURL(const QString &name, const QString &identifier)
{
    const QUrl folder = ubiquityDocumentsURLForContainer(identifier);
    if (folder.isEmpty())
        return QUrl();
    const foundation::SafeNameResult file = foundation::safeJoin(folder.toLocalFile(), name);
    // The name must pass safeJoin and the folder must exist or be created; if either fails, the
    // URL is empty.
    if (!file.ok || !foundation::FileManager::defaultManager().ensureRealDirectory(folder.toLocalFile()))
        return QUrl();
    return QUrl::fromLocalFile(file.path);
}
