#pragma once

#include "audio/ReloadTableDataDelegate.h"
#include "cloud/LoadViewController.h"
#include "icloud/iCloud.h"
#include "library/PasswordOverlay.h"
#include "shared/AppState.h"
#include "shared/LibraryEntry.h"
#include "platform/ui/mail/MailMessage.h"
#include "platform/ui/share/DocumentInteractionController.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewTypes.h"
#include "platform/ui/navigation/ViewController.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class ContainerCopy;
namespace media {
class AsyncDurationProbe;
}
namespace ui {
class RefreshControl;
}

class QAbstractButton;
class QLabel;
struct FileOperationResult;


// The library screen: one folder under Documents, its folders and files, edit mode,
// the new-folder dialog and the hand-offs to the recorder, player, trimmer and cloud list.
class AudioDirectory : public ui::ViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::SwipeTableCellDelegate,
                       public ReloadTableDataDelegate,
                       public iCloudDelegate,
                       public ui::DocumentInteractionControllerDelegate,
                       public LoadViewDelegate {
    Q_OBJECT
public:
    // interfaceName: "AudioDirectory" or "AudioDirectory_ipad".
    explicit AudioDirectory(const QString &interfaceName = QStringLiteral("AudioDirectory"),
                            QObject *parent = nullptr);
    ~AudioDirectory() override;

    QString currentPath() const { return m_currentPath; }
    void setCurrentPath(const QString &path) { m_currentPath = path; }

    bool isDeletedSubFolder() const { return m_isDeletedSubFolder; }
    void setIsDeletedSubFolder(bool on) { m_isDeletedSubFolder = on; }
    bool isSubFolder() const { return m_isSubFolder; }
    void setIsSubFolder(bool on) { m_isSubFolder = on; }
    bool isIcloudSubFolder() const { return m_isIcloudSubFolder; }
    void setIsIcloudSubFolder(bool on) { m_isIcloudSubFolder = on; }
    bool isDeletedFolder() const { return m_isDeletedFolder; }
    void setIsDeletedFolder(bool on) { m_isDeletedFolder = on; }

    // Entries of the shown folder.
    QList<LibraryEntry> arrDictFolder;
    QList<LibraryEntry> arrDictFiles;
    // Names of the selected rows, in the order they were selected.
    QStringList arrTemp;
    QStringList selectedrowArr;
    QString strUnZip;
    ui::IndexPath swipeIndexPath;
    QVariantMap sendTrimData;

    // The table inside the "tableViewFilesndFolder" container (loads the view).
    ui::TableView *tableViewFilesndFolder();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    // Listing and sorting.
    void getAlltheFilesAndFolderFromDirectory();
    void setDefaultSortingButton();
    // A null sender only re-sorts.
    void sortByName(QAbstractButton *sender);
    void sortByDate(QAbstractButton *sender);
    void sortBySize(QAbstractButton *sender);
    void excludeSortingFolders(const QString &key, bool ascending);
    QList<LibraryEntry> excludeiCloudAndPrivateFolderFromSorting();
    // The recent-list entries below folderPath.
    QStringList gethelistOfFileFromTheDirectory(const QString &folderPath) const;

    // Screen actions.
    void handleUpdatedData();
    void goToAddRecordingScreen();
    void btnSettingClicked();
    void homeButtonpressed();
    void changeView();
    void resizeViewsForSortContainerView();

    // Edit mode and selection.
    void btnEditClicked();
    void Editing();
    void showEditView();
    void hideEditView();
    void setTheFilemanagesButtons(const QStringList &selection);
    void btnSelectAllClick(QAbstractButton *sender);
    // The right bar button: a new folder, or on the trash screen emptying the trash.
    void addFolderToCurrentScreen();
    void addNewFolderIn();
    void showAlert(const QString &title, const QString &message);

    // Navigation and hand-offs.
    void backButtonpressed();
    void trimMusic(ui::SwipeTableCell *sender);
    void gotoTheTrimingScreen();
    void downloadFromCloud();
    void cloudUploadButtonClicked();
    void hideDownloadOption();
    void UnZipBtnClicked();
    // The edit panel's e-mail action: the selection handed to the mail program.
    void EmalBtnClicked();
    // Removes the entries named in arrTemp: into the trash, or for good on the trash screen.
    void removeFile();

    // Row swipe buttons and the side actions on the swiped row.
    QList<ui::SwipeButton *> rightButtonsForFolder();
    QList<ui::SwipeButton *> rightButtonsForFiles(ui::SwipeTableCell *cell);
    // Makes the entry at swipeIndexPath the selection (and strZipfileName).
    void addTheItemIntoTempArray();
    void btnsiderenameClicked(ui::SwipeTableCell *sender);
    void btnsidemoveClicked(ui::SwipeTableCell *sender);
    void btnsideCopyClicked(ui::SwipeTableCell *sender);
    // The open-in menu for the first selected entry.
    void shareLeaflet(QWidget *sender);
    QString strZipfileName;

    // E-mail of one row: its file, or its folder as a temporary archive made for the mail and
    // removed when the mail is handed on (or refused).
    void btnsideEmailClicked(ui::SwipeTableCell *sender);
    void btnsideZipClicked(ui::SwipeTableCell *sender);
    void createTempZipFile();
    // Builds the pending temporary archive of strZipfileName off the main thread under the
    // "Create_Zip" HUD, then runs then; without a pending archive it does nothing.
    void ZipbtnClicked(std::function<void()> then = {});
    // "ADDZIPFILE": the entry name of the shown folder packed into "<name>.zip" (or the first
    // free "<name>1.zip", ...) off the main thread; below Documents/"icloud" the archive also
    // goes to the container. Only the screen on top of its stack answers.
    void addZipFile(const QString &name);
    // Removes the pending temporary archive, and only it.
    void deleteTempfile();
    void mailComposeController(ui::MailComposeResult result);
    bool isTempZipFile = false;
    // The pending archive's name in the shown folder, once made.
    QString tempZipName() const { return m_tempZipName; }

    // Rename and delete of the selection.
    void RenameTheDocuMentType();
    // Renames the first selected entry to typed (the old extension is kept).
    void renameTheFileWithPath(const QString &typed);
    void DelateTheDocument();

    // Copy and move of the selection through the destination chooser.
    void copyThePath();
    void BtnMoveClicked();
    void getTheSourcePath();
    // "PASTEDATA": pastes the chosen paths into destination, when this screen presented the chooser.
    void pasteDocpath(const QString &destination);
    ui::ViewController *chooser() const { return m_chooser; }

    // Copies a file handed over by another application into Documents/"Imported Docs".
    void openOtherAppFile(const QUrl &url);
    // The first-launch container copy into Documents/"icloud" (ContainerCopy).
    void startQuery();
    void updateQueryResult();
    ContainerCopy *containerCopy() const { return m_containerCopy; }

    // The iCloud mirror of an iCloud folder screen (ICloudMirror): set-up and refresh from the
    // container, pull-to-refresh, and deletes sent to the container.
    void mirrorRefresh();
    void refreshCloudList();
    void getCloudFile(const QList<QUrl> &items);
    void DeleteToFile(const QString &name);
    ui::RefreshControl *refreshControl() const { return m_refreshControl; }

    // PDF documents for the document list (LoadViewController).
    static QString documentPath();
    static QStringList fileItems();
    // Removes a listed PDF file (never a folder, never through a link); says why not.
    bool deletePath(const QString &path);
    void openPath(const QString &) { }
    void handleCancel() { }
    QByteArray dataToSave() override;   // Documents/"Reader.pdf"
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

    // The older select-all toggle over every folder and file row.
    void btnSelectAll(QAbstractButton *sender);
    bool selecetedAll() const { return m_selecetedAll; }
    void showIndicator(const QString &text);
    // The accent HUD with "Loading" over the window (the view is not used).
    void showIndicatorInPicker(QWidget *view);
    void hideProgressView();
    void reloadTableViewDataSource();
    void doneLoadingTableViewData();
    void refreshCloudListAfterSetup();
    // A control under the pointer keeps its events.
    static bool gestureRecognizerShouldReceive(QWidget *view);
    void HandleSwipe() { }

    // iCloudDelegate
    void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &token, const QUrl &container) override;
    void iCloudAvailabilityDidChangeToState(bool available, const QVariant &token, const QUrl &container) override;
    void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &files, const QStringList &names) override;

    // ReloadTableDataDelegate
    void refreshTableData() override;

    // Table data source.
    int numberOfSections(ui::TableView *tableView) override;
    int numberOfRowsInSection(ui::TableView *tableView, int section) override;
    ui::TableViewCell *cellForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    bool canEditRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void commitEditingStyle(ui::TableView *tableView, ui::TableViewCellEditingStyle style,
                            const ui::IndexPath &indexPath) override;

    // Table delegate.
    int heightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void willDisplayCell(ui::TableView *tableView, ui::TableViewCell *cell, const ui::IndexPath &indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    void didDeselectRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;
    // Edit mode selects rows; it shows no delete controls.
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView *, const ui::IndexPath &) override
    {
        return ui::TableViewCellEditingStyle::None;
    }
    void scrollViewWillBeginDragging(ui::TableView *tableView) override;
    void scrollViewDidScroll(ui::TableView *tableView) override;

    // What a section of the current layout holds.
    enum class SectionKind { ICloudRow, DeletedRow, Folders, Files, None };
    SectionKind sectionKind(int section) const;
    int folderSection() const;
    int fileSection() const;

    // Lengths of listed files still being found off the main thread; their rows fill in.
    int pendingDurations() const;

    // The real root: the Documents folder itself.
    bool isRootFolder() const;
    // currentPath is Documents/"Deleted" or lies below it.
    bool isInsideTrash() const;

private:
    enum class FolderTap { ICloudRow, DeletedRow, FolderRow };
    // What the names above forward to.
    void reloadFolder();
    QStringList recentEntriesUnder(const QString &folderPath) const;
    void toggleEditMode();
    void enableOperationButtons(const QStringList &selection);
    void toggleSelectAll(QAbstractButton *sender);
    void newFolderOrEmptyTrash();
    void openTrimScreen();

    void loadListing();
    void durationFound(const QString &path, double seconds);
    void reloadTable();
    void restoreSelection();
    void applyTitleAndLeftButton();
    void applySortImages(QAbstractButton *active);
    QAbstractButton *sortButton(const QString &key);
    void sortBy(const QString &key, QAbstractButton *sender);
    void openFolder(const QString &name, FolderTap tap);
    void openFile(const QString &name);
    // The cloud service list for currentPath; upload: the names to upload, if any.
    void openDriveList(const QStringList &upload);
    void createFolder(const QString &typedName);
    void emptyTrash();
    QString recordName(const ui::IndexPath &indexPath) const;
    void setPanelButtonsEnabled(const QStringList &objectNames, bool enabled);
    void presentAlert(const QString &title, const QString &message, const QString &button);
    void showResult(const FileOperationResult &result);
    // Zips or unzips off the main thread under a HUD saying hudText; then, on the main thread,
    // afterWork with the result, the HUD down, and the outcome: this screen re-reads its folder
    // and shows a problem, or, when it is gone by then, the problem shows in an alert alone.
    void runArchiveWork(const QString &hudText, std::function<FileOperationResult()> work,
                        std::function<void(const FileOperationResult &)> afterWork = {});
    bool iCloudSyncOn() const;
    // Takes the cell's row as swipeIndexPath and selects its entry; false (nothing taken)
    // when the cell is no longer in the table.
    bool takeSwipedRow(ui::SwipeTableCell *cell);
    void confirmDelete();
    void startCopyOrMove(DocumentType kind);
    void finishPaste(const FileOperationResult &refusal, const FileOperationResult &result,
                     const QStringList &handled, const QHash<QString, QStringList> &recentBelow);

    QString m_currentPath;
    bool m_isDeletedSubFolder = false;
    bool m_isSubFolder = false;
    bool m_isIcloudSubFolder = false;
    bool m_isDeletedFolder = false;
    bool m_suppressReload = false;
    bool m_unreadableSaid = false;   // the folder could not be read, and the user was told
    bool m_undecodableSaid = false;  // items with names that are not UTF-8 were left out, and said
    QPointer<ui::TableView> m_table;
    QPointer<ui::RefreshControl> m_refreshControl;
    ContainerCopy *m_containerCopy = nullptr;
    media::AsyncDurationProbe *m_durations = nullptr;
    bool m_mirrorBusy = false;    // a refresh of this folder is under way
    bool m_mirrorAgain = false;   // and another was asked for meanwhile
    QString m_tempZipName;
    QPointer<ui::DocumentInteractionController> docController;   // the open-in menu's
    QPointer<ui::ViewController> m_chooser;   // the destination chooser this screen presented
    QPointer<PasswordOverlay> m_passwordOverlay;
    bool m_selecetedAll = false;
    ubiquity::MetadataQuery *m_documentQuery = nullptr;
};
