#pragma once

#include "icloud/iCloud.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class AudioDirectory;
class ContainerCopy;
namespace ui {
class RefreshControl;
}

// The iCloud side of a library screen: an iCloud folder screen's mirror (ICloudMirror) set up
// and refreshed from the container (pull-to-refresh, changes reported by the component), the
// deletes sent to the container, and the first-launch container copy (ContainerCopy).
class LibraryICloudSync : public QObject, public iCloudDelegate {
    Q_OBJECT
public:
    explicit LibraryICloudSync(AudioDirectory &screen);

    // An iCloud folder screen appears: pull-to-refresh and the component set up for it.
    void screenWillAppear();
    // One refresh of the shown folder at a time; one asked for meanwhile runs after it.
    void mirrorRefresh();
    void refreshCloudList();
    void getCloudFile(const QList<QUrl> &items);
    // Deletes from the container the document the entry name of the shown folder stands for.
    void DeleteToFile(const QString &name);
    // The iCloud component's folder follows the navigation: an iCloud folder screen opened from
    // the ICloud row (name empty) starts at its top, one opened from an iCloud folder screen
    // goes into name, and every back goes one level up.
    static void enterFolder(const QString &name);
    static void leaveFolder();
    // Makes this screen the component's delegate and asks for its files.
    void refreshCloudListAfterSetup();
    ui::RefreshControl *refreshControl() const { return m_refreshControl; }

    // The first-launch container copy into Documents/"icloud".
    void startQuery();
    // The copy the settings asked for, once, with a container and the network (root screen).
    void startRequestedCopy();
    void updateQueryResult();
    ContainerCopy *containerCopy() const { return m_containerCopy; }

    // iCloudDelegate
    void iCloudDidFinishInitializingWitUbiquityToken(const QVariant &token, const QUrl &container) override;
    void iCloudAvailabilityDidChangeToState(bool available, const QVariant &token, const QUrl &container) override;
    void iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &files, const QStringList &names) override;

private:
    void rereadShownFolder();

    AudioDirectory &m_screen;
    QPointer<ui::RefreshControl> m_refreshControl;
    ContainerCopy *m_containerCopy = nullptr;
    bool m_mirrorBusy = false;  // a refresh of this folder is under way
    bool m_mirrorAgain = false; // and another was asked for meanwhile
};
