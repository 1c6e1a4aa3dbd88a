/*
 * Connects a library screen to the shared iCloud component. Each time the screen appears it makes
 * itself the component's delegate. Pull-to-refresh and reported file changes lead to a mirror
 * refresh of the shown folder, and fetches and deletes are passed to ICloudMirror with the
 * screen's current path. Mirror refreshes run one at a time through m_mirrorBusy and
 * m_mirrorAgain. Every asynchronous call-back re-reads the shown folder only while this object
 * still exists, which the QPointer checks. The container copy is made on first use.
 */
#include "library/LibraryICloudSync.h"

#include "library/AudioDirectory.h"
#include "library/ContainerCopy.h"
#include "library/ICloudMirror.h"
#include "library/LibraryControls.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/table/RefreshControl.h"
#include "platform/ui/table/TableView.h"
#include "shared/AppState.h"
#include "shared/FixedFolders.h"
#include "shared/SettingsKeys.h"
#include "shared/Utility.h"

#include <QDebug>
#include <QDir>

using LibraryControls::loc;

LibraryICloudSync::LibraryICloudSync(AudioDirectory &screen)
    : m_screen(screen)
{
}

void LibraryICloudSync::rereadShownFolder()
{
    if (m_screen.isViewLoaded())
        m_screen.reloadFolder();
}

void LibraryICloudSync::screenWillAppear()
{
    // The refresh control is made on the first appearance only; later appearances just set the
    // delegate and set the component up again.
    if (!m_refreshControl) {
        m_refreshControl = new ui::RefreshControl;
        m_refreshControl->setAction([this] { refreshCloudList(); });
        m_screen.tableViewFilesndFolder()->setRefreshControl(m_refreshControl);
    }
    // The component is one shared instance, so the screen that appeared last receives its delegate
    // calls.
    iCloud::sharedCloud()->setDelegate(this);
    iCloud::sharedCloud()->setVerboseLogging(true);
    iCloud::sharedCloud()->setupNimbrelWithUbiquityContainer();
}

void LibraryICloudSync::mirrorRefresh()
{
    // A request that arrives during a refresh is only noted. Three requests during one refresh
    // give exactly one follow-up, because m_mirrorAgain is a flag, not a count.
    if (m_mirrorBusy) {
        m_mirrorAgain = true;
        return;
    }
    m_mirrorBusy = true;
    // The refresh finishes later, possibly after this object is gone; the QPointer is then null
    // and the call-backs do nothing.
    QPointer<LibraryICloudSync> self(this);
    ICloudMirror::refresh(
        iCloud::sharedCloud(), m_screen.currentPath(),
        [self] {
            if (self)
                self->rereadShownFolder();
        },
        [self](bool) {
            if (!self)
                return;
            self->m_mirrorBusy = false;
            // The flag is read and cleared in one step, so the follow-up refresh starts with
            // nothing pending.
            if (std::exchange(self->m_mirrorAgain, false))
                self->mirrorRefresh();
        });
}

void LibraryICloudSync::refreshCloudList()
{
    iCloud::sharedCloud()->updateFiles();
}

void LibraryICloudSync::getCloudFile(const QList<QUrl> &items)
{
    QPointer<LibraryICloudSync> self(this);
    ICloudMirror::getCloudFile(iCloud::sharedCloud(), items, m_screen.currentPath(), [self] {
        if (self)
            self->rereadShownFolder();
    });
}

void LibraryICloudSync::DeleteToFile(const QString &name)
{
    ICloudMirror::DeleteToFile(iCloud::sharedCloud(), m_screen.currentPath(), name);
}

void LibraryICloudSync::enterFolder(const QString &name)
{
    // With path "A": name "B" gives "A/B", and an empty name gives an empty path, the component's
    // top.
    const QString path = name.isEmpty() ? QString() : iCloud::sharedCloud()->ICloudFilePath();
    iCloud::sharedCloud()->setICloudPath(path.isEmpty() ? name : path + QLatin1Char('/') + name);
}

void LibraryICloudSync::leaveFolder()
{
    QString path = iCloud::sharedCloud()->ICloudFilePath();
    // "A/B" becomes "A"; "A", which has no slash, becomes empty; empty stays empty.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    path = slash < 0 ? QString() : path.left(slash);
    iCloud::sharedCloud()->setICloudPath(path);
}

void LibraryICloudSync::refreshCloudListAfterSetup()
{
    iCloud::sharedCloud()->setDelegate(this);
    iCloud::sharedCloud()->updateFiles();
}

void LibraryICloudSync::startQuery()
{
    if (!m_containerCopy) {
        m_containerCopy = new ContainerCopy(this);
        m_containerCopy->setReread([this] { rereadShownFolder(); });
    }
    m_containerCopy->startQuery();
}

void LibraryICloudSync::startRequestedCopy()
{
    AppState &state = AppState::current();
    // All four conditions must hold. The request is cleared only when the copy starts, so a
    // request made without a network waits for a later call.
    if (!foundation::UserDefaults::standard().boolForKey(SettingsKeys::Iclound) && iCloud::hasContainer()
        && Utility::connectedToNetwork() && state.containerCopyRequested) {
        startQuery();
        state.containerCopyRequested = false;
    }
}

void LibraryICloudSync::updateQueryResult()
{
    if (m_containerCopy)
        m_containerCopy->updateQueryResult();
}

void LibraryICloudSync::iCloudDidFinishInitializingWitUbiquityToken(const QVariant &, const QUrl &)
{
    // Ends the pull-to-refresh spinner once the component is set up.
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
}

void LibraryICloudSync::iCloudAvailabilityDidChangeToState(bool available, const QVariant &, const QUrl &)
{
    // Only a loss of availability is reported; becoming available just ends the spinner.
    if (!available)
        m_screen.presentAlert(loc("iCloud not available"), loc("Please sign in iCloud "), loc("OK"));
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
}

void LibraryICloudSync::iCloudFilesDidChange(const QList<ubiquity::MetadataItem> &, const QStringList &names)
{
    qDebug().noquote() << QStringLiteral("Files: %1").arg(names.join(QStringLiteral(", ")));
    if (m_refreshControl)
        m_refreshControl->endRefreshing();
    if (ui::TableView *table = m_screen.table())
        table->reloadData();
    // Changes made by other devices reach the shown folder, when it is the component's folder.
    const QString sub = iCloud::sharedCloud()->ICloudFilePath();
    // With sub "Songs" this is the mirror root plus "/Songs". cleanPath lets paths that differ
    // only by extra slashes compare equal.
    const QString folder = FixedFolders::pathOf(FixedFolders::ICloudMirror) + (sub.isEmpty() ? QString() : u'/' + sub);
    if (m_screen.sendsToContainer() && QDir::cleanPath(folder) == QDir::cleanPath(m_screen.currentPath()))
        mirrorRefresh();
}
