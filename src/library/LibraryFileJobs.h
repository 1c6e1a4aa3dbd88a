#pragma once

#include "library/LibraryFileOperations.h"
#include "platform/ui/mail/MailMessage.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>

class AudioDirectory;

// The library screen's file work that runs off the main thread under the HUD (unzipping a
// tapped archive, the "ADDZIPFILE" archive, a folder's temporary archive for the e-mail, files
// handed over by other applications), then re-reads the folder and tells the outcome; and the
// e-mail of the selection.
class LibraryFileJobs : public QObject {
    Q_OBJECT
public:
    explicit LibraryFileJobs(AudioDirectory &screen);

    // The archive a tap asked to unzip.
    QString strUnZip;
    // Asks whether to unzip the tapped archive at path; Yes runs UnZipBtnClicked.
    void offerUnzip(const QString &path);
    void UnZipBtnClicked();

    // The e-mail of the selection: the edit panel's (folders as temporary archives, packed off
    // the main thread under the HUD) or a row's; the archives go when the mail is handed on.
    void EmalBtnClicked();
    void mailComposeController(ui::MailComposeResult result);
    // Packs the swiped folder into the pending temporary archive, then mails it.
    void createTempZipFile();
    // Builds the pending temporary archive of the swiped entry off the main thread under the
    // "Create_Zip" HUD, then runs then; without a pending archive it does nothing.
    void ZipbtnClicked(std::function<void()> then = {});
    // Removes the pending temporary archives, and only them.
    void deleteTempfile();
    bool isTempZipFile = false;
    // The pending archive's name in the shown folder, once made.
    QString tempZipName() const { return m_tempZipName; }

    // "ADDZIPFILE": the entry name of the shown folder packed into "<name>.zip" (or the first
    // free "<name>1.zip", ...) off the main thread; below Documents/"icloud" the archive also
    // goes to the container. Only the screen on top of its stack answers.
    void addZipFile(const QString &name);

    // Copies a file handed over by another application into Documents/"Imported Docs".
    void openOtherAppFile(const QUrl &url);

private:
    // Zips or unzips off the main thread under a HUD saying hudText; then, on the main thread,
    // afterWork with the result, the HUD down, and the outcome: the screen re-reads its folder
    // and shows a problem, or, when it is gone by then, the problem shows in an alert alone.
    // With cancel, the HUD has a Cancel button that sets it.
    void runArchiveWork(const QString &hudText, std::function<FileOperationResult()> work,
                        std::function<void(const FileOperationResult &)> afterWork = {},
                        std::shared_ptr<std::atomic_bool> cancel = {});

    // Hands files to the mail program, or shows why not; names what was left out.
    void composeMail(const LibraryFileOperations::MailFiles &files);

    AudioDirectory &m_screen;
    QString m_tempZipName;
    QStringList m_tempArchives; // the edit panel's, pending until the mail is handed on
};
