#pragma once

#include "audio/ReloadTableDataDelegate.h"
#include "shared/LibraryEntry.h"
#include "platform/ui/table/SwipeTableCell.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/table/TableViewTypes.h"
#include "platform/ui/navigation/ViewController.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class LibraryDocuments;
class LibraryDurations;
class LibraryEditMode;
class LibraryFileJobs;
class LibraryICloudSync;
class LibraryPaste;
class LibraryRowActions;
class LibrarySortPanel;
namespace ui {
class NavigationBar;
}

class QAbstractButton;
class QWidget;
struct FileOperationResult;

// The library screen: one folder under Documents, its folders and files, taps and the
// hand-offs to the recorder, player, trimmer, settings and cloud list. Its sort panel, edit
// mode and selection, row actions, copy and move, file work, iCloud side and document
// operations are classes of their own, reached through it.
class AudioDirectory : public ui::ViewController,
                       public ui::TableViewDataSource,
                       public ui::TableViewDelegate,
                       public ui::SwipeTableCellDelegate,
                       public ReloadTableDataDelegate {
    Q_OBJECT
public:
    // interfaceName: "AudioDirectory" or "AudioDirectory_ipad".
    explicit AudioDirectory(const QString &interfaceName = QStringLiteral("AudioDirectory"), QObject *parent = nullptr);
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

    LibraryEditMode &editMode() const { return *m_editMode; }
    LibraryRowActions &rowActions() const { return *m_rowActions; }
    LibraryPaste &paste() const { return *m_paste; }
    LibraryFileJobs &fileJobs() const { return *m_fileJobs; }
    LibraryDocuments &documents() const { return *m_documents; }
    LibraryDurations &durations() const { return *m_durations; }
    LibrarySortPanel &sortPanel() const { return *m_sortPanel; }
    LibraryICloudSync &iCloudSync() const { return *m_iCloudSync; }

    // Entries of the shown folder.
    QList<LibraryEntry> arrDictFolder;
    QList<LibraryEntry> arrDictFiles;
    QVariantMap sendTrimData;

    // The table inside the "tableViewFilesndFolder" container (loads the view).
    ui::TableView *tableViewFilesndFolder();
    // The same, without loading the view (null before).
    ui::TableView *table() const { return m_table; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated) override;

    // Listing and sorting.
    void getAlltheFilesAndFolderFromDirectory();
    void reloadFolder();
    // Sorts the lists by key (folders pinned at the top stay first) and reloads the table.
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
    // The right bar button: a new folder, or on the trash screen emptying the trash.
    void addFolderToCurrentScreen();

    // Navigation and hand-offs.
    void backButtonpressed();
    void trimMusic(ui::SwipeTableCell *sender);
    void gotoTheTrimingScreen();
    void downloadFromCloud();
    void cloudUploadButtonClicked();
    void hideDownloadOption();

    // An iCloud folder screen with "iCloudSync" on: renames, deletes and new folders also go
    // to the container.
    bool sendsToContainer() const;

    void showIndicator(const QString &text);
    // The accent HUD with "Loading" over the window (the view is not used).
    void showIndicatorInPicker(QWidget *view);
    void hideProgressView();

    // An alert with one button; a result's message, when it has one.
    void presentAlert(const QString &title, const QString &message, const QString &button);
    void showResult(const FileOperationResult &result);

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
    // The name of the folder or file row at indexPath; empty for any other row.
    QString recordName(const ui::IndexPath &indexPath) const;

    // Lengths of listed files still being found off the main thread; their rows fill in.
    int pendingDurations() const;

    // The settings screen this screen opened has closed; its next appearance only redraws.
    bool settingsJustClosed() const { return m_settingsJustClosed; }

    // The real root: the Documents folder itself.
    bool isRootFolder() const;
    // currentPath is Documents/"Deleted" or lies below it.
    bool isInsideTrash() const;

private:
    enum class FolderTap { ICloudRow, DeletedRow, FolderRow };
    // What the names above forward to.
    QStringList recentEntriesUnder(const QString &folderPath) const;
    void openTrimScreen();

    void loadListing();
    void reloadTable();
    void applyTitleAndLeftButton();
    void openFolder(const QString &name, FolderTap tap);
    void openFile(const QString &name);
    // On the phone next is pushed; on the tablet it shows as a form sheet in a stack of its own
    // whose bar style dresses.
    void pushOrPresentSheet(ui::ViewController *next, const std::function<void(ui::NavigationBar *)> &style = {});
    // The cloud service list for currentPath; upload: the names to upload, if any.
    void openDriveList(const QStringList &upload);
    bool iCloudSyncOn() const;

    QString m_currentPath;
    bool m_isDeletedSubFolder = false;
    bool m_isSubFolder = false;
    bool m_isIcloudSubFolder = false;
    bool m_isDeletedFolder = false;
    bool m_suppressReload = false;
    bool m_settingsJustClosed = false;
    bool m_unreadableSaid = false;  // the folder could not be read, and the user was told
    bool m_undecodableSaid = false; // items with names that are not UTF-8 were left out, and said
    bool m_trashShown = true;       // the trash folder exists: its fixed row shows
    QPointer<ui::TableView> m_table;
    // The screen's parts; they go before the screen does.
    std::unique_ptr<LibraryDurations> m_durations;
    std::unique_ptr<LibraryEditMode> m_editMode;
    std::unique_ptr<LibraryRowActions> m_rowActions;
    std::unique_ptr<LibraryPaste> m_paste;
    std::unique_ptr<LibraryFileJobs> m_fileJobs;
    std::unique_ptr<LibraryDocuments> m_documents;
    std::unique_ptr<LibrarySortPanel> m_sortPanel;
    std::unique_ptr<LibraryICloudSync> m_iCloudSync;
};
