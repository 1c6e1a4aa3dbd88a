#pragma once

#include "cloud/LoadViewController.h"
#include "library/PasswordOverlay.h"

#include <QByteArray>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class AudioDirectory;
namespace ubiquity {
class MetadataQuery;
}
namespace ui {
class ViewController;
}

// The main screen's document operations: PDF documents for the document list, the password
// overlay of a protected one, the preview data source, camera captures and the container's
// URLs. Alerts and questions show on the library screen.
class LibraryDocuments : public QObject, public LoadViewDelegate {
    Q_OBJECT
public:
    explicit LibraryDocuments(AudioDirectory &screen);

    // PDF documents for the document list (LoadViewController).
    static QString documentPath();
    static QStringList fileItems();
    // Removes a listed PDF file (never a folder, never through a link); says why not.
    bool deletePath(const QString &path);
    void openPath(const QString &) { }
    void handleCancel() { }
    QByteArray dataToSave() override; // Documents/"Reader.pdf"
    // Saves dataToSave under name (".pdf" added) in Documents, or at path; a taken name is
    // replaced only after Replace. False when refused or failed (the user is told).
    bool saveAs(const QString &name, const QString &path = QString());
    bool saveAsPath(const QString &path, bool replacing = false);
    // The same in the container's Documents (or at url): a new document is created, a taken
    // name replaced only after Replace; done (main thread) tells whether it was written.
    void saveAsUrl(const QString &name, const QUrl &url = QUrl(), std::function<void(bool written)> done = {});
    void saveAsURL(const QUrl &url, std::function<void(bool written)> done = {});
    // Opens the container document (nothing more is done with it).
    void openURL(const QUrl &url);
    // A query over the container's documents; once it has gathered, each is opened under the
    // "Loading" HUD and the folder is read again.
    void loadDocument();
    void queryDidFinishGathering();
    int loadData() const;
    // Documents/"icloud"/name, written atomically and readable by the user alone.
    bool loadiCloudDocument(const QString &name, const QByteArray &data);
    // Removes the container document; done tells the real outcome.
    void deleteURL(const QUrl &url, std::function<void(bool removed)> done = {});
    void alertError(const QString &title, const QString &message);
    // Asks title / message with Replace and Cancel; Replace runs onReplace.
    void confirm(const QString &title, const QString &message, std::function<void()> onReplace);

    // The password overlay of a protected PDF document.
    void showAlertPassoword(const QString &document = QString());
    void popView();
    bool textFieldShouldReturn();
    void checkPassoword();
    // Never reads a password from the defaults: always false.
    bool checkHasPassword() const { return false; }
    PasswordOverlay *passwordOverlay() const { return m_passwordOverlay; }

    // Preview of the first file record and file icons.
    int numberOfPreviewItems() const { return 1; }
    QUrl previewItemAtIndex(int index) const;
    static QIcon iconForFile(const QUrl &url);

    // Camera: the camera screen, or "scan_cameraAlert_message" when there is no camera.
    void btnCaptureClicked();
    bool startCameraControllerFromViewController(ui::ViewController *controller);
    // A capture kept (path) or not (error).
    void videoDidFinishSaving(const QString &path, const QString &error);

    // Container URLs (empty without a container or for a refused name).
    static QUrl ubiquityDataURLForContainer(const QString &identifier = QString());
    static QUrl ubiquityDocumentsURLForContainer(const QString &identifier = QString());
    static bool setupUbiquityDocumentsFolderForContainer();
    static QUrl ubiquityDataFileURL(const QString &name, const QString &identifier = QString());
    static QUrl ubiquityDocumentsFileURL(const QString &name, const QString &identifier = QString());

private:
    AudioDirectory &m_screen;
    QPointer<PasswordOverlay> m_passwordOverlay;
    ubiquity::MetadataQuery *m_documentQuery = nullptr;
};
