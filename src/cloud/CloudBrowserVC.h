#pragma once

#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertAction.h"
#include "platform/ui/table/TableViewTypes.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class CloudFile;
class CloudFolder;
class CloudUploadSequence;
class QPushButton;

namespace ui {
class AlertController;
class Image;
class TableView;
} // namespace ui

// What the cloud browsers share: the table's look and wiring, the white back arrow, folder and
// file rows, the download question, the folder-name prompt, the progress alert of the uploads
// and downloads, and leaving the stack. Each browser keeps its own texts, rows and answers.
class CloudBrowserVC : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
    Q_OBJECT
public:
    // Listings shown so far.
    int listingsShown() const { return m_listingsShown; }
    // Index of the next file to upload (0 before the upload starts).
    int counter() const;
    // The running or finished upload (null before the upload button).
    CloudUploadSequence *uploadSequence() const { return m_sequence; }

    int heightForRowAtIndexPath(ui::TableView *tableView, const ui::IndexPath &indexPath) override;

    // Takes the keyboard into the screen, so its keys work without a click first.
    void viewDidAppear(bool animated) override;

    // The service list was opened from an iCloud folder screen: with "iCloudSync" on, each
    // download is also handed to the container. Browsers of sub-folders take it over.
    void setDownloadsToICloud(bool on) { m_downloadsToICloud = on; }
    bool downloadsToICloud() const { return m_downloadsToICloud; }

signals:
    void listed();

protected:
    using ui::ViewController::ViewController;

    // The rows' dark background, behind and below the rows.
    static QColor backgroundColor();

    // Dark background, the library's separators, no empty rows below the last, this browser
    // as data source and delegate.
    void setUpTable(ui::TableView *table, const QColor &background = backgroundColor());
    void setRowHeight(int height) { m_rowHeight = height; }
    // The white back arrow at the left of the bar, in place of the bar's own back button.
    // Escape, Alt+Left and Backspace press it too while the keyboard is in this screen.
    void showBackArrow(std::function<void()> action);
    // A listing was shown.
    void noteListed();

    // A folder row; a null subtitle hides the subtitle.
    static CloudFolder *folderCell(const QString &title, const QString &subtitle = QString());
    // A file row: the icon of its extension, else the image named fallback; inert in upload mode.
    static CloudFile *fileCell(const QString &name, const ui::Image &icon, const QString &subtitle, bool inert);
    static ui::Image iconFor(const QString &name, const QString &fallback);

    // Pushes a browser of a sub-folder onto this browser's stack (thrown away without one);
    // it downloads to iCloud as this one does.
    void pushBrowser(ui::ViewController *next);

    // The download question: "No" does nothing, "Yes" runs yes.
    ui::AlertController *askToDownload(const QString &title, const QString &message, std::function<void()> yes,
                                       bool yesFirst = false);

    // The prompt for a new folder's name; ok gets the text as it was when OK was pressed.
    struct FolderPrompt {
        QString title;
        QString placeholder;
        bool clearButton = true;
        QString okTitle;
        QString cancelTitle;
        bool cancelFirst = false;
        ui::AlertAction::Style okStyle = ui::AlertAction::Style::Default;
        ui::AlertAction::Style cancelStyle = ui::AlertAction::Style::Cancel;
    };
    void askForFolderName(const FolderPrompt &prompt, std::function<void(const QString &name)> ok);

    // Runs the upload, made by make on the first call with the shared progress alert following
    // it (set up and shown for each file under progressTitle, its bar moved, removed after each
    // file; its Cancel stops the upload there); a later call starts it again only when it
    // neither runs nor has had every file.
    void runUploads(const std::function<CloudUploadSequence *()> &make, const QString &progressTitle);
    // Forgets an upload that does not run, so that the counter starts again.
    void forgetIdleUploads();

    // The shared progress alert for a download of name under "Download_Progress"; its Cancel
    // calls cancel, which stops the download.
    static void showDownloadProgress(const QString &name, std::function<void()> cancel);
    // The HUD over a listing, with a Cancel that calls cancel (which stops the listing).
    static void showListingHud(std::function<void()> cancel);
    // The alert of a listing that ended before its last page: nothing of it is shown.
    static void showListingIncomplete();
    // Moves only the bar of the shared progress alert (its text keeps no percentage).
    static void moveDownloadBar(float fraction);

    // Hands a downloaded file to iCloud after delayMs, when downloadsToICloud and "iCloudSync".
    void handOffToICloud(const QString &localPath, const QString &name, int delayMs) const;

    static void showDownloadRefused(const QString &name);
    // A failed download's cause in words (CloudBrowsing::failureText), when it has any: true
    // when said, false for the failures each browser words itself.
    static bool showDownloadFailure(const QString &said);
    static void showUploadFailures(const QStringList &failedNames);

    // Pops this browser, or dismisses the stack it is the root of.
    void popSelf();

private:
    CloudUploadSequence *m_sequence = nullptr;
    QPointer<QPushButton> m_backArrow;
    int m_rowHeight = 55;
    int m_listingsShown = 0;
    bool m_downloadsToICloud = false;
};
