#pragma once

#include "cloud/sugarsync/SugarsyncFilesVC.h"

// The root of the SugarSync browser: the account's Magic Briefcase, as the root of a
// navigation stack of its own presented full screen from the service list.
class SugarsyncListVC : public SugarsyncFilesVC {
    Q_OBJECT
public:
    explicit SugarsyncListVC(QObject *parent = nullptr);

    // A browser stack for the stored account, not shown yet: download mode fetches into
    // localFolder (also to iCloud, see CloudBrowserVC::setDownloadsToICloud); upload mode
    // (uploadPaths not empty) sends those full local paths.
    static ui::ViewController *makeBrowser(const QString &localFolder, const QStringList &uploadPaths,
                                           bool downloadsToICloud);

    QUrl magicBriefcaseurl() const { return m_folderRef; }

    void getAllFiles() override;

protected:
    bool isRoot() const override { return true; }
};
