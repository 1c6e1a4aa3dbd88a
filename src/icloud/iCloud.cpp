/*
 * Implements the shared iCloud component: it finds the ubiquity container, watches it with a
 * metadata query, and runs document operations by name against the current folder inside the
 * container's Documents. Set-up resolves the container off the main thread, then starts the query
 * and the identity observer on the main thread. Query signals drive updateFiles, which starts
 * downloads and reports current items to the delegate. Operations resolve names through
 * iCloudOperation and answer through completions; file moves and publishing run in the background,
 * and transfers go to iCloudTransfers. Delegate reports are queued through queueReport and dropped
 * when the component is gone.
 */
#include "icloud/iCloud.h"

#include "icloud/DocumentStateMonitor.h"
#include "icloud/iCloudOperation.h"
#include "icloud/iCloudTransfers.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/ubiquity/ConflictRecord.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/Publishing.h"
#include "platform/ubiquity/SyncNames.h"
#include "platform/ubiquity/UbiquityContainer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcICloud, "murmelo.icloud")

namespace {

// The QPointer goes null when the instance is destroyed, so sharedCloud then creates a new one.
QPointer<iCloud> &sharedInstance()
{
    static QPointer<iCloud> instance;
    return instance;
}

using Told = iCloudOperation::Told;

void logLine(const QString &line)
{
    iCloudOperation::logLine(line);
}

// lstat: a symbolic link is neither a folder nor a file here.
enum class Kind { None, Folder, File, Other };
// Classifies without following links: a symbolic link, socket or device is Other, and a missing
// entry is None.
Kind kindAt(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return Kind::None;
    return S_ISDIR(st.st_mode) ? Kind::Folder : S_ISREG(st.st_mode) ? Kind::File : Kind::Other;
}

// Builds the unavailability message with the application name filled in at both places.
QString unavailableLine(const QString &appName)
{
    return QStringLiteral(
               "[iCloud] The system could not retrieve a valid iCloud container URL. iCloud is not available. "
               "iCloud may be unavailable for a number of reasons:\n"
               "• The device has not yet been configured with an iCloud account, or the Documents & Data "
               "option is disabled (here: no container folder is named in murmelo.conf, or it is missing)\n"
               "• Your app, %1, does not have properly configured entitlements\n"
               "• Your app, %1, has a provisioning profile which does not support iCloud.\n"
               "Go to http://bit.ly/18HkxPp for more information on setting up iCloud")
        .arg(appName);
}

QString appName()
{
    const QString name = QCoreApplication::applicationName();
    // Falls back to a fixed name when the application has none set.
    return name.isEmpty() ? QStringLiteral("Murmelo") : name;
}

} // namespace

iCloud *iCloud::sharedCloud()
{
    // The lock makes sure only one instance is created even when several threads call at once. The
    // instance is parented to the application object.
    static QMutex mutex;
    QMutexLocker lock(&mutex);
    QPointer<iCloud> &instance = sharedInstance();
    if (!instance)
        instance = new iCloud(QCoreApplication::instance());
    return instance;
}

iCloud::iCloud(QObject *parent)
    : QObject(parent)
{
}

iCloud::~iCloud()
{
    // Removes every observer registered with this object as owner, including the identity observer
    // added during set-up.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void iCloud::setDelegate(iCloudDelegate *delegate)
{
    m_delegate = delegate;
    // delegate() treats a null m_delegateObject, when the delegate was a QObject, as a destroyed
    // delegate.
    m_delegateObject = dynamic_cast<QObject *>(delegate);
    m_delegateIsObject = m_delegateObject != nullptr;
}

iCloudDelegate *iCloud::delegate() const
{
    // A delegate that was a QObject and is now gone gives null. A plain delegate is returned as
    // set, and its lifetime is left to the caller.
    if (m_delegateIsObject && !m_delegateObject)
        return nullptr;
    return m_delegate;
}

void iCloud::setICloudPath(const QString &path)
{
    // The path may be read from other threads, so both the setter and ICloudFilePath take
    // m_pathMutex.
    QMutexLocker lock(&m_pathMutex);
    m_iCloudFilePath = path;
}

QString iCloud::ICloudFilePath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_iCloudFilePath;
}

bool iCloud::hasContainer()
{
    return !ubiquity::containerPath().isEmpty();
}

// log always writes to the lcICloud category at info level; verbose does so only while
// m_verboseLogging is set.
void iCloud::log(const QString &line) const
{
    qCInfo(lcICloud).noquote() << line;
}

void iCloud::verbose(const QString &line) const
{
    if (m_verboseLogging)
        log(line);
}

// Posts the report to the main thread. The delegate is looked up at delivery, not at queueing. The
// report is dropped when the component was destroyed first or no delegate is set by then.
void iCloud::queueReport(std::function<void(iCloudDelegate *)> send)
{
    QPointer<iCloud> guard(this);
    foundation::Dispatch::mainAsync([guard, send = std::move(send)] {
        if (!guard)
            return;
        if (iCloudDelegate *d = guard->delegate())
            send(d);
    });
}

void iCloud::sendAvailability(bool available, const QVariant &token)
{
    // Runs synchronously on the caller's thread, unlike queueReport, and passes the current
    // container URL.
    if (iCloudDelegate *d = delegate())
        d->iCloudAvailabilityDidChangeToState(available, token, m_ubiquityContainer);
}

// ---------------------------------------------------------------------------------------
// Set-up, availability, current folder

void iCloud::setupNimbrelWithUbiquityContainer(const QString &containerId)
{
    // Marks the component as set up. quickCloudCheck requires this flag, so listing, updates and
    // monitoring do nothing before set-up.
    if (!m_fileManagerTaken)
        m_fileManagerTaken = true; // the file manager and notification centre are process-wide
    // The query and its connections are made once, so calling set-up again neither duplicates them
    // nor replaces the query.
    if (!m_query) {
        m_query = new ubiquity::MetadataQuery(this);
        connect(m_query, &ubiquity::MetadataQuery::didStartGathering, this, &iCloud::startUpdate);
        connect(m_query, &ubiquity::MetadataQuery::didUpdate, this, &iCloud::recievedUpdate);
        connect(m_query, &ubiquity::MetadataQuery::didFinishGathering, this, &iCloud::endUpdate);
    }

    QPointer<iCloud> guard(this);
    const QString name = appName();
    // The container lookup runs on a global queue. Everything that touches members is posted back
    // to the main thread and checks guard first.
    foundation::Dispatch::globalAsync([guard, containerId, name] {
        qCInfo(lcICloud).noquote() << QStringLiteral("[iCloud] Initializing Ubiquity Container");
        const QUrl container = ubiquity::containerURL(containerId);
        if (!container.isEmpty()) {
            foundation::Dispatch::mainAsync([guard, container] {
                if (!guard)
                    return;
                iCloud *self = guard;
                self->m_ubiquityContainer = container;
                self->log(QStringLiteral("[iCloud] Initializing Document Enumeration"));
                const QVariant token = ubiquity::identityToken();
                self->enumerateCloudDocuments();
                auto &center = foundation::NotificationCenter::defaultCenter();
                // Removing before adding keeps a single identity observer even when set-up runs
                // more than once.
                center.removeObserver(self, ubiquity::IdentityDidChangeNotification);
                center.addObserver(self, ubiquity::IdentityDidChangeNotification,
                                   [guard](const foundation::Notification &) {
                                       if (guard)
                                           guard->identityDidChange();
                                   });
                ubiquity::IdentityMonitor::shared()->start();
                if (iCloudDelegate *d = self->delegate())
                    d->iCloudDidFinishInitializingWitUbiquityToken(token, container);
            });
            // Logged from the background thread, possibly before the main-thread block has run.
            qCInfo(lcICloud).noquote() << QStringLiteral("[iCloud] Ubiquity Container Created and Ready");
        } else {
            qCInfo(lcICloud).noquote() << unavailableLine(name);
            foundation::Dispatch::mainAsync([guard] {
                if (!guard)
                    return;
                // A failed lookup clears any earlier container and reports unavailability with no
                // token.
                guard->m_ubiquityContainer = QUrl();
                guard->sendAvailability(false, QVariant());
            });
        }
    });
    log(QStringLiteral("[iCloud] Initialized"));
}

void iCloud::enumerateCloudDocuments()
{
    verbose(QStringLiteral("[iCloud] Creating metadata query and notifications"));
    // Defaults to "*", every extension. A delegate answer of an empty string also means every
    // extension; no answer keeps the default without logging.
    m_fileExtension = QStringLiteral("*");
    if (iCloudDelegate *d = delegate()) {
        if (const std::optional<QString> answer = d->iCloudQueryLimitedToFileExtension()) {
            m_fileExtension = answer->isEmpty() ? QStringLiteral("*") : *answer;
            log(QStringLiteral("[iCloud] Document query filter has been set to %1").arg(m_fileExtension));
        }
    }
    m_query->setSearchScope(ubiquity::MetadataQuery::Scope::UbiquitousDocuments);
    const QString filter = m_fileExtension;
    // The filter is copied into the predicate, so m_fileExtension changes reach the query only
    // when enumerateCloudDocuments runs again.
    m_query->setPredicate([filter](const ubiquity::MetadataItem &item) {
        return ubiquity::likeMatch(filter, foundation::Paths::pathExtension(item.fsName));
    });
    QPointer<iCloud> guard(this);
    // Starting is deferred to a later turn of the main loop, and guard skips it when the component
    // is gone.
    foundation::Dispatch::mainAsync([guard] {
        if (!guard)
            return;
        if (!guard->m_query->startQuery())
            guard->log(QStringLiteral("[iCloud] Failed to start query."));
        else
            guard->verbose(QStringLiteral("[iCloud] Query initialized successfully"));
    });
}

void iCloud::identityDidChange()
{
    // Another container folder (or none): the query follows it, so its documents arrive.
    m_ubiquityContainer = ubiquity::containerURL();
    // A query already running is restarted so its results follow the new container; a query not
    // yet started stays stopped.
    if (m_query && m_query->isStarted())
        m_query->startQuery();
    // Then tells the delegate the new availability synchronously.
    checkCloudAvailability();
}

bool iCloud::quickCloudCheck() const
{
    // A cheap gate: set-up must have run and an identity token must exist. It does not check that
    // the container folder is there.
    return m_fileManagerTaken && ubiquity::identityToken().isValid();
}

// Answers and notifies at once: the delegate hears the state on every call, with the token when
// available.
bool iCloud::checkCloudAvailability()
{
    const QVariant token = ubiquity::identityToken();
    if (token.isValid()) {
        if (m_verboseAvailabilityLogging)
            log(QStringLiteral("[iCloud] iCloud is available. Ubiquity URL: %1\nUbiquity Token: %2")
                    .arg(m_ubiquityContainer.toString(), token.toString()));
        sendAvailability(true, token);
        return true;
    }
    if (m_verboseAvailabilityLogging)
        log(QStringLiteral("[iCloud] iCloud is not available. iCloud may be unavailable for a number of reasons:\n"
                           "• The device has not yet been configured with an iCloud account, or the Documents & "
                           "Data option is disabled (here: the container folder named in murmelo.conf is missing)\n"
                           "• Your app, %1, does not have properly configured entitlements\n"
                           "Go to http://bit.ly/18HkxPp for more information on setting up iCloud")
                .arg(appName()));
    else
        log(QStringLiteral("[iCloud] iCloud unavailable"));
    sendAvailability(false, QVariant());
    return false;
}

QUrl iCloud::ubiquitousDocumentsDirectoryURL()
{
    // The container is looked up lazily when set-up has not stored one yet.
    if (m_ubiquityContainer.isEmpty())
        m_ubiquityContainer = ubiquity::containerURL();
    // Without a container, the local documents folder is returned rather than an empty URL, and
    // the delegate is told iCloud is unavailable.
    if (m_ubiquityContainer.isEmpty()) {
        log(unavailableLine(appName()));
        log(QStringLiteral("[iCloud] WARNING: Using local documents directory until iCloud is available."));
        sendAvailability(false, QVariant());
        return QUrl::fromLocalFile(foundation::Paths::documentsDirectory());
    }

    // The current folder is a sub-path of the container's Documents set through setICloudPath;
    // empty means Documents itself.
    const QString sub = ICloudFilePath();
    const QString documents = m_ubiquityContainer.toLocalFile() + QStringLiteral("/Documents");
    QString folder = documents;
    if (!sub.isEmpty()) {
        log(QStringLiteral("filepath = %1").arg(QStringLiteral("Documents/") + sub));
        // SubPath::Allow accepts nested paths such as "Talks/Old". A path safeJoin refuses marks
        // the folder unavailable and yields an empty URL.
        const foundation::SafeNameResult joined = foundation::safeJoin(documents, sub, foundation::SubPath::Allow);
        if (!joined.ok) {
            log(QStringLiteral("[iCloud] The current folder, %1, is not a folder path: %2").arg(sub, joined.reason));
            m_unavailableFolder = documents + u'/' + sub;
            return QUrl();
        }
        folder = joined.path;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    log(QStringLiteral("documentsDirectory = %1").arg(url.toString()));
    if (!QFileInfo(folder).isDir()) {
        // exists follows links and isSymLink does not, so any non-folder entry, a dangling link
        // included, blocks the folder. It is never removed to make way.
        if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink()) {
            // A document holds the folder's place: it stays, and the folder is unavailable.
            log(QStringLiteral("[iCloud] The current folder, %1, is held by a document, which is kept; the folder is "
                               "unavailable.")
                    .arg(url.toString()));
            m_unavailableFolder = folder;
            return QUrl();
        }
        // Creates the folder with its parents. Success is judged by checking again, not by the
        // call's result.
        foundation::FileManager::defaultManager().createDirectory(folder, true);
        if (!QFileInfo(folder).isDir()) {
            log(QStringLiteral("[iCloud] The current folder, %1, could not be made; the folder is unavailable.")
                    .arg(url.toString()));
            m_unavailableFolder = folder;
            return QUrl();
        }
    }
    // m_unavailableFolder names the last folder that could not be used; a usable folder clears it.
    m_unavailableFolder.clear();
    return url;
}

// ---------------------------------------------------------------------------------------
// Listing and the update walk

std::optional<QList<QUrl>> iCloud::listCloudFiles()
{
    // Returns nullopt rather than an empty list when not set up, when no folder is usable, or when
    // listing fails, so callers can tell failure from an empty folder.
    if (!quickCloudCheck())
        return std::nullopt;
    verbose(QStringLiteral("[iCloud] Getting list of iCloud documents"));
    const QUrl folder = ubiquitousDocumentsDirectoryURL();
    if (folder.isEmpty())
        return std::nullopt;
    foundation::FileError error;
    const QString path = folder.toLocalFile();
    const QStringList names = foundation::FileManager::defaultManager().contentsOfDirectory(path, &error);
    // Only the error code decides failure. The list holds the folder's direct entries, not its
    // sub-folders' contents.
    if (error.code != 0)
        return std::nullopt;
    QList<QUrl> urls;
    urls.reserve(names.size());
    for (const QString &name : names)
        urls.append(QUrl::fromLocalFile(path + u'/' + name));
    verbose(QStringLiteral("[iCloud] Retrieved list of iCloud documents"));
    return urls;
}

void iCloud::updateFiles()
{
    verbose(QStringLiteral("[iCloud] Beginning file update with NSMetadataQuery"));
    if (!quickCloudCheck() || !m_query)
        return;
    QList<ubiquity::MetadataItem> items;
    QStringList names;
    // Only items already current here are reported. An item not downloaded gets a download started
    // and appears in a later update; a downloaded but not current item is skipped.
    m_query->enumerateResults([&](const ubiquity::MetadataItem &item, int) {
        switch (item.downloadingStatus) {
        case ubiquity::DownloadingStatus::Current:
            items.append(item);
            names.append(item.fsName);
            break;
        case ubiquity::DownloadingStatus::NotDownloaded: {
            foundation::FileError error;
            const bool started = ubiquity::startDownloadingUbiquitousItem(item.path, &error);
            verbose(QStringLiteral("[iCloud] %1 started downloading locally, successful? %2")
                        .arg(foundation::Paths::lastComponent(item.path), started ? "YES" : "NO"));
            if (!started)
                verbose(QStringLiteral("[iCloud] Ubiquitous item failed to start downloading with error: %1")
                            .arg(error.message));
            break;
        }
        case ubiquity::DownloadingStatus::Downloaded:
            break;
        }
        // Returning true continues the walk over every result.
        return true;
    });
    // Nothing is queued when no item is current, so the delegate never gets an empty change.
    if (!items.isEmpty())
        queueReport([items, names](iCloudDelegate *d) { d->iCloudFilesDidChange(items, names); });
}

void iCloud::startUpdate()
{
    verbose(QStringLiteral("[iCloud] Beginning file update with NSMetadataQuery"));
    queueReport([](iCloudDelegate *d) { d->iCloudFileUpdateDidBegin(); });
}

void iCloud::recievedUpdate()
{
    // recievedUpdate only walks the results. endUpdate walks them too and queues the changed items
    // ahead of its end report.
    verbose(QStringLiteral("[iCloud] An update has been pushed from iCloud with NSMetadataQuery"));
    updateFiles();
}

void iCloud::endUpdate()
{
    updateFiles();
    queueReport([](iCloudDelegate *d) { d->iCloudFileUpdateDidEnd(); });
    verbose(QStringLiteral("[iCloud] Finished file update with NSMetadataQuery"));
}

// ---------------------------------------------------------------------------------------
// Document operations

void iCloud::saveAndCloseDocumentWithName(const QString &name, const QByteArray &content, bool isDirectory,
                                          SaveCompletion completion)
{
    static const char *const operation = "iCloud::saveAndCloseDocumentWithName";
    verbose(QStringLiteral("[iCloud] Beginning document save"));
    // A null completion becomes a no-op, so every later path can call it without checking.
    if (!completion)
        completion = [](std::shared_ptr<iCloudDocument>, const QByteArray &, const iCloudResult &) {};
    // Unavailability is answered at once. Every failure of the operation reaches completion with
    // no document and no contents.
    iCloudOperation op(*this, operation, {.unavailable = Told::AtOnce, .unavailableCode = WriteFailed},
                       [completion](const iCloudError &error) { completion(nullptr, QByteArray(), error); });
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    // Folder creation is tried first and judged by kindAt below, so an existing folder counts as
    // made.
    if (isDirectory)
        foundation::FileManager::defaultManager().createDirectory(path, true);
    log(url.toString());
    const Kind kind = kindAt(path);
    // A folder here, whether just made or already there, ends the call without calling completion.
    if (kind == Kind::Folder) {
        log(QStringLiteral("isdirectory"));
        return;
    }
    // With isDirectory set, reaching here means a file, link or other entry holds the name; it is
    // left in place.
    if (isDirectory) {
        // Whatever holds the folder's name stays as it is.
        log(QStringLiteral("[iCloud] No folder could be made with the name %1; what holds the name stays").arg(name));
        op.fail({QStringLiteral("%1 error while creating the folder, %2, in iCloud")
                     .arg(QString::fromLatin1(operation), url.toString()),
                 WriteFailed, url},
                Told::AtOnce);
        return;
    }

    auto document = std::make_shared<iCloudDocument>(url);
    document->setContents(content);
    document->updateChangeCount(ubiquity::Document::Change::Done);
    // Any existing entry, a link or special file included, selects the overwriting save and its
    // messages.
    const bool overwriting = kind != Kind::None;
    verbose(overwriting ? QStringLiteral("[iCloud] Document exists; overwriting, saving and closing")
                        : QStringLiteral("[iCloud] Document is new; creating, saving and then closing"));
    // The outcome of the save and of the close: the log line and, on failure, the error.
    auto finish = [guard = QPointer<iCloud>(this), document, overwriting, url,
                   completion](bool ok, int code, const QString &failed, const QString &message) {
        if (!ok) {
            logLine(failed.arg(QString::fromLatin1(operation)));
            completion(document, document->contents(),
                       iCloudError{message.arg(QString::fromLatin1(operation), url.toString()), code, url});
            return;
        }
        if (guard)
            guard->verbose(overwriting
                               ? QStringLiteral("[iCloud] Written, saved and closed document")
                               : QStringLiteral("[iCloud] New document created, saved and closed successfully"));
        completion(document, document->contents(), std::nullopt);
    };
    // Saves first and closes only after a successful save. A failed save reports WriteFailed and a
    // failed close reports CloseFailed.
    document->saveToURL(
        url,
        overwriting ? ubiquity::Document::SaveOperation::ForOverwriting : ubiquity::Document::SaveOperation::ForCreating,
        [document, overwriting, finish](bool saved) {
            if (!saved) {
                finish(false, WriteFailed,
                       overwriting ? QStringLiteral("[iCloud] Error while writing to the document: %1")
                                   : QStringLiteral("[iCloud] Error while creating the document: %1"),
                       overwriting ? QStringLiteral("%1 error while writing to the document, %2, in iCloud")
                                   : QStringLiteral("%1 error while creating the document, %2, in iCloud"));
                return;
            }
            document->closeWithCompletionHandler([overwriting, finish](bool closed) {
                finish(closed, CloseFailed,
                       overwriting ? QStringLiteral("[iCloud] Error while saving document: %1")
                                   : QStringLiteral("[iCloud] Error while saving and closing document: %1"),
                       QStringLiteral("%1 error while saving the document, %2, to iCloud"));
            });
        });
}

void iCloud::retrieveCloudDocumentWithName(const QString &name, RetrieveCompletion completion)
{
    static const char *const operation = "iCloud::retrieveCloudDocumentWithName";
    verbose(QStringLiteral("[iCloud] Retrieving iCloud document, %1").arg(name));
    // Without a completion nothing is done, not even the name lookup.
    if (!completion)
        return;
    iCloudOperation op(*this, operation, {.unavailableCode = RetrieveFailed},
                       [completion](const iCloudError &error) { completion(nullptr, QByteArray(), false, error); });
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    QPointer<iCloud> guard(this);
    auto document = std::make_shared<iCloudDocument>(url);
    // A folder gets isDirectory true with no document, posted to the main thread. A file or any
    // other existing entry is opened as a document. A missing name is created as an empty
    // document.
    switch (kindAt(path)) {
    case Kind::Folder:
        log(QStringLiteral("isdirectory"));
        foundation::Dispatch::mainAsync([completion] { completion(nullptr, QByteArray(), true, std::nullopt); });
        return;
    case Kind::File:
    case Kind::Other:
        verbose(QStringLiteral("[iCloud] The document, %1, already exists and will be opened").arg(name));
        verbose(QStringLiteral("[iCloud] Document is closed and will be opened"));
        document->openWithCompletionHandler([guard, document, url, completion](bool opened) {
            if (opened) {
                if (guard)
                    guard->verbose(QStringLiteral("[iCloud] Opened document"));
                completion(document, document->contents(), false, std::nullopt);
                return;
            }
            logLine(QStringLiteral("[iCloud] Error while retrieving document: %1").arg(QString::fromLatin1(operation)));
            completion(document, document->contents(), false,
                       iCloudError{QStringLiteral("%1 error while retrieving document, %2, from iCloud")
                                       .arg(QString::fromLatin1(operation), url.toString()),
                                   RetrieveFailed, url});
        });
        return;
    case Kind::None:
        verbose(
            QStringLiteral("[iCloud] The document, %1, does not exist and will be created as an empty document").arg(name));
        document->saveToURL(url, ubiquity::Document::SaveOperation::ForCreating, [guard, document, completion](bool) {
            if (guard)
                guard->verbose(QStringLiteral("[iCloud] Saved and opened the document"));
            completion(document, document->contents(), false, std::nullopt);
        });
        return;
    }
}

void iCloud::deleteDocumentWithName(const QString &name, ErrorCompletion completion)
{
    verbose(QStringLiteral("[iCloud] Attempting to delete document"));
    // Empty and refused names are never answered; every other failure reaches completion.
    iCloudOperation op(*this, "iCloud::deleteDocumentWithName", {.emptyName = Told::Never, .refusedName = Told::Never},
                       iCloudOperation::tellTo(completion));
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    // A missing entry is answered with a missing error on a later turn.
    if (kindAt(path) == Kind::None) {
        log(QStringLiteral("[iCloud] File not found: %1").arg(name));
        iCloudOperation::answerLater(completion, iCloudOperation::missingError(name, url));
        return;
    }
    verbose(QStringLiteral("[iCloud] File exists, attempting to delete it"));
    foundation::FileError error;
    // The remove error is logged and passed to completion on a later turn.
    if (!foundation::FileManager::defaultManager().removeItem(path, &error)) {
        log(error.message);
        iCloudOperation::answerLater(completion, iCloudOperation::platformError(error, url));
        return;
    }
    log(QStringLiteral("Deleted"));
    // After a deletion, the results are walked again so the delegate hears of the change; then
    // completion runs. Both happen on the main thread.
    foundation::Dispatch::mainAsync([guard = QPointer<iCloud>(this), completion] {
        if (guard)
            guard->updateFiles();
        if (completion)
            completion(std::nullopt);
    });
}

void iCloud::renameOriginalDocument(const QString &oldName, const QString &newName, ErrorCompletion completion)
{
    verbose(QStringLiteral("[iCloud] Attempting to rename document, %1, to the new name: %2").arg(oldName, newName));
    iCloudOperation op(*this, "iCloud::renameOriginalDocument", {.emptyName = Told::Never, .refusedName = Told::Never},
                       iCloudOperation::tellTo(completion));
    const auto paths = op.entries(oldName, newName);
    // Both names must resolve, the old entry must exist and the new name must be free; otherwise
    // the call stops here.
    if (!paths || !op.sourceThereAndTargetFree(oldName, paths->first, newName, paths->second))
        return;
    verbose(QStringLiteral("[iCloud] Files passed existence check, preparing to rename"));
    // Copied so the background task reads no member.
    const bool verboseOn = m_verboseLogging;
    iCloudOperation::inBackground(
        [oldName, newName, oldPath = paths->first, newPath = paths->second, verboseOn]() -> iCloudResult {
            foundation::FileError error;
            bool moved = false;
            ubiquity::FileCoordinator coordinator;
            // The move runs inside coordinated writing of both paths: the source for moving, the
            // target for replacing. Success needs both the coordination and the move.
            const bool coordinated = coordinator.coordinateWriting(
                oldPath, ubiquity::FileCoordinator::WritingOption::ForMoving, newPath,
                ubiquity::FileCoordinator::WritingOption::ForReplacing,
                [&](const QString &from, const QString &to) {
                    if (verboseOn)
                        logLine(QStringLiteral("[iCloud] Renaming Files"));
                    // The target is noted through ConflictRecord::noteOwnEntry before it appears
                    // under its new name.
                    ubiquity::ConflictRecord::noteOwnEntry(to);
                    moved = foundation::FileManager::defaultManager().moveItem(from, to, &error);
                },
                &error);
            if (coordinated && moved) {
                if (verboseOn)
                    logLine(QStringLiteral("[iCloud] Renamed Files"));
                return std::nullopt;
            }
            logLine(QStringLiteral("[iCloud] Failed to rename file, %1, to new name: %2. Error: %3")
                        .arg(oldName, newName, error.message));
            // The failure is reported against the old path.
            return iCloudOperation::platformError(error, QUrl::fromLocalFile(oldPath));
        },
        completion);
}

// ---------------------------------------------------------------------------------------
// Moving local files in and out, copies by path, duplicates

void iCloud::copyLocalFileToCloudWithName(const QString &name, const QString &localPath, ErrorCompletion completion)
{
    // Copying, uploading, eviction and duplication below are all handed to iCloudTransfers along
    // with this component.
    iCloudTransfers::copyLocalFile(*this, name, localPath, std::move(completion));
}

void iCloud::uploadLocalOfflineDocumentsWithRepeatingHandler(RepeatingHandler handler, std::function<void()> completion)
{
    iCloudTransfers::uploadAll(*this, std::move(handler), std::move(completion));
}

void iCloud::uploadLocalDocumentToCloudWithName(const QString &name, ErrorCompletion completion)
{
    iCloudTransfers::upload(*this, name, std::move(completion));
}

void iCloud::evictCloudDocumentWithName(const QString &name, ErrorCompletion completion)
{
    iCloudTransfers::evict(*this, name, std::move(completion));
}

void iCloud::duplicateOriginalDocument(const QString &oldName, const QString &newName, ErrorCompletion completion)
{
    iCloudTransfers::duplicate(*this, oldName, newName, std::move(completion));
}

// ---------------------------------------------------------------------------------------
// File facts, document state and monitoring

QString iCloud::existingEntry(const QString &name, bool logMissing)
{
    // An empty name returns empty before the operation is built, so nothing is logged.
    if (name.isEmpty())
        return QString();
    // With every Told set to Never, a bad name or missing container just yields an empty path and
    // no answer.
    iCloudOperation op(*this, "iCloud::existingEntry", {Told::Never, Told::Never, Told::Never});
    const QString path = op.entry(name);
    // An empty path is returned as is. An existing entry of any kind, a link included, returns its
    // path.
    if (path.isEmpty() || kindAt(path) != Kind::None)
        return path;
    if (logMissing)
        log(QStringLiteral("[iCloud] File not found: %1").arg(name));
    return QString();
}

std::shared_ptr<iCloudDocument> iCloud::retrieveCloudDocumentObjectWithName(const QString &name)
{
    verbose(QStringLiteral("[iCloud] Retrieving iCloudDocument object with name: %1").arg(name));
    iCloudOperation op(*this, "iCloud::retrieveCloudDocumentObjectWithName", {Told::Never, Told::Never, Told::Never});
    const QString path = op.entry(name);
    if (path.isEmpty())
        return nullptr;
    verbose(
        kindAt(path) != Kind::None
            ? QStringLiteral("[iCloud] The document, %1, exists and will be returned as an iCloudDocument object").arg(name)
            : QStringLiteral(
                  "[iCloud] The document, %1, does not exist but will be returned as an empty iCloudDocument "
                  "object")
                  .arg(name));
    // The document object is made for the path even when nothing is there yet.
    return std::make_shared<iCloudDocument>(QUrl::fromLocalFile(path));
}

std::optional<quint64> iCloud::fileSize(const QString &name)
{
    const QString path = existingEntry(name, true);
    if (path.isEmpty())
        return std::nullopt;
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
    if (!attributes)
        return std::nullopt;
    return quint64(attributes->size);
}

QDateTime iCloud::fileModifiedDate(const QString &name)
{
    const QString path = existingEntry(name, true);
    if (path.isEmpty())
        return QDateTime();
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
    return attributes ? attributes->modificationDate : QDateTime();
}

QDateTime iCloud::fileCreatedDate(const QString &name)
{
    // Unlike size and modified date, a missing file is not logged here.
    const QString path = existingEntry(name, false);
    if (path.isEmpty())
        return QDateTime();
    const auto attributes = foundation::FileManager::defaultManager().attributesOfItem(path);
    return attributes ? attributes->creationDate : QDateTime();
}

bool iCloud::doesFileExistInCloud(const QString &name)
{
    // True for any kind of entry under the name, including a folder or a link.
    return !existingEntry(name, false).isEmpty();
}

void iCloud::documentStateForFile(const QString &name, const StateCompletion &completion)
{
    if (!completion)
        return;
    // Unavailability is answered synchronously, like every other outcome of this call.
    iCloudOperation op(*this, "iCloud::documentStateForFile", {.unavailable = Told::AtOnce},
                       [completion](const iCloudError &error) { completion(std::nullopt, QString(), error); });
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    if (kindAt(path) == Kind::None) {
        log(QStringLiteral("[iCloud] File not found: %1").arg(name));
        completion(std::nullopt, QStringLiteral("No document available"), iCloudOperation::missingError(name, url));
        return;
    }
    // The state is read from a fresh document for the path.
    const iCloudDocument document(url);
    completion(document.documentState(), document.stateDescription(), std::nullopt);
}

bool iCloud::monitorDocumentStateForFile(const QString &name, QObject *target, StateHandler handler)
{
    // Refuses without set-up or a target. An empty name is logged only in verbose mode.
    if (!quickCloudCheck() || !target)
        return false;
    if (name.isEmpty()) {
        verbose(iCloudOperation::kEmptyNameLine);
        return false;
    }
    verbose(QStringLiteral("[iCloud] Preparing to monitor for changes to %1").arg(name));
    verbose(QStringLiteral("[iCloud] Checking for existance of %1").arg(name));
    const QString path = existingEntry(name, true);
    if (path.isEmpty())
        return false;
    // Monitors are keyed by path and target, so a target has at most one monitor per file; a
    // repeated call deletes the old one and installs a new one.
    const auto key = qMakePair(path, target);
    delete m_monitors.take(key);
    auto *monitor = new DocumentStateMonitor(std::make_shared<iCloudDocument>(QUrl::fromLocalFile(path)),
                                             std::move(handler), this);
    m_monitors.insert(key, monitor);
    // A target that goes away takes its monitors with it.
    connect(target, &QObject::destroyed, this, [this, target] { removeMonitorsOf(target); });
    verbose(QStringLiteral("[iCloud] Now successfully monitoring for changes to %1 on %2")
                .arg(name, QString::fromLatin1(target->metaObject()->className())));
    return true;
}

bool iCloud::stopMonitoringDocumentStateChangesForFile(const QString &name, QObject *target)
{
    if (!quickCloudCheck() || !target)
        return false;
    if (!name.isEmpty())
        verbose(QStringLiteral("[iCloud] Preparing to stop monitoring document changes to %1").arg(name));
    iCloudOperation op(*this, "iCloud::stopMonitoringDocumentStateChangesForFile",
                       {Told::Never, Told::Never, Told::Never});
    const QString path = op.entry(name);
    if (path.isEmpty())
        return false;
    // Stopped even when the file went meanwhile; the answer says whether it exists.
    delete m_monitors.take(qMakePair(path, target));
    // The monitor is already gone at this point; this check only decides the answer.
    if (kindAt(path) == Kind::None) {
        log(QStringLiteral("[iCloud] File not found: %1").arg(name));
        return false;
    }
    verbose(QStringLiteral("[iCloud] Stopped monitoring document state changes to %1").arg(name));
    return true;
}

void iCloud::removeMonitorsOf(QObject *target)
{
    // Erasing through the iterator keeps the walk valid while the monitors of target are deleted.
    for (auto it = m_monitors.begin(); it != m_monitors.end();) {
        if (it.key().second == target) {
            delete it.value();
            it = m_monitors.erase(it);
        } else {
            ++it;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Conflicts, sharing, recursive listing

std::optional<QList<ubiquity::FileVersion>> iCloud::findUnresolvedConflictingVersionsOfFile(const QString &name)
{
    verbose(QStringLiteral("[iCloud] Preparing to find all version conflicts for %1").arg(name));
    const QString path = existingEntry(name, true);
    if (path.isEmpty())
        return std::nullopt;
    // The current version comes first in the list, followed by the versions otherVersionsOfItem
    // returns.
    QList<ubiquity::FileVersion> versions{ubiquity::FileVersion::currentVersionOfItem(path)};
    versions += ubiquity::FileVersion::otherVersionsOfItem(path);
    return versions;
}

bool iCloud::resolveConflictForFile(const QString &name, const ubiquity::FileVersion &version)
{
    verbose(QStringLiteral("[iCloud] Preparing to resolve version conflict for %1").arg(name));
    const QString path = existingEntry(name, true);
    if (path.isEmpty())
        return false;
    foundation::FileError error;
    // A version of another file is refused before anything changes.
    if (!version.isVersionOf(path)) {
        log(QStringLiteral("[iCloud] The chosen version, %1, is not a version of %2; nothing was changed")
                .arg(version.path(), name));
        return false;
    }
    // Only a conflict version is written over the file. Choosing a non-conflict version skips the
    // replace and goes straight to removing the others.
    if (version.isConflict() && !version.replaceItem(path, &error)) {
        // Every version stays, so nothing is lost.
        log(QStringLiteral("[iCloud] Could not make the chosen version of %1 current: %2. All versions are kept.")
                .arg(name, error.message));
        return false;
    }
    verbose(QStringLiteral("[iCloud] Removing all unresolved other versions of %1").arg(name));
    // The answer reflects only whether the other versions were removed; a conflict version has
    // already been made current at this point.
    const bool removed = ubiquity::FileVersion::removeOtherVersionsOfItem(path, &error);
    if (!removed)
        log(QStringLiteral("[iCloud] Could not remove every other version of %1: %2").arg(name, error.message));
    verbose(QStringLiteral("[iCloud] Finished resolving conflicts for %1").arg(name));
    return removed;
}

void iCloud::shareDocumentWithName(const QString &name, ShareCompletion completion)
{
    verbose(QStringLiteral("[iCloud] Attempting to share document"));
    if (!completion)
        return;
    // Empty names are never answered. A refused name, unavailability or a missing file is answered
    // on a later turn.
    iCloudOperation op(*this, "iCloud::shareDocumentWithName",
                       {.emptyName = Told::Never, .refusedName = Told::Later, .unavailable = Told::Later},
                       [completion](const iCloudError &error) { completion(QUrl(), QDateTime(), error); });
    const QString path = op.entry(name);
    if (path.isEmpty())
        return;
    const QUrl url = QUrl::fromLocalFile(path);
    if (kindAt(path) == Kind::None) {
        log(QStringLiteral("[iCloud] File not found: %1").arg(name));
        op.fail(iCloudOperation::missingError(name, url), Told::Later);
        return;
    }
    verbose(QStringLiteral("[iCloud] File exists, preparing to share it"));
    const bool verboseOn = m_verboseLogging;
    // Publishing runs on a global queue. The lambda uses only copies of path, name, url,
    // completion and the verbose flag, never a member.
    foundation::Dispatch::globalAsync([=] {
        foundation::FileError error;
        const std::optional<ubiquity::PublishedLink> link = ubiquity::URLForPublishingUbiquitousItem(path, &error);
        if (verboseOn)
            logLine(QStringLiteral("[iCloud] Shared iCloud document"));
        iCloudResult result;
        if (!link) {
            logLine(QStringLiteral("[iCloud] Could not share %1: %2").arg(name, error.message));
            result = iCloudOperation::platformError(error, url);
        }
        const QUrl sharing = link ? link->url : QUrl();
        const QDateTime expiry = link ? link->expirationDate : QDateTime();
        // On failure, completion gets an empty URL and date along with the error. It always runs
        // on the main thread.
        foundation::Dispatch::mainAsync([completion, sharing, expiry, result] { completion(sharing, expiry, result); });
    });
}

// Only real folders are walked into, so a link to a folder cannot cause endless descent. Folders
// themselves are not appended, only the entries below them.
void iCloud::appendContentsOfDirectoryAtURL(const QUrl &folder, QList<QUrl> &contents)
{
    verbose(QStringLiteral("[iCloud] appendContentsOfDirectoryAtURL: %1").arg(folder.toString()));
    const QString path = folder.toLocalFile();
    for (const QString &name : foundation::FileManager::defaultManager().contentsOfDirectory(path)) {
        const QString child = path + u'/' + name;
        // lstat: a link to a folder is an entry of its own, never walked into.
        if (kindAt(child) == Kind::Folder)
            appendContentsOfDirectoryAtURL(QUrl::fromLocalFile(child), contents);
        else
            contents.append(QUrl::fromLocalFile(child));
    }
}

// ---------------------------------------------------------------------------------------
// Deprecated entry points

namespace {

void warnSixTimes(const QString &warning)
{
    for (int i = 0; i < 6; ++i)
        logLine(warning);
}

} // namespace

void iCloud::uploadLocalOfflineDocumentsWithDelegate(iCloudDelegate *)
{
    // Does nothing but warn; the delegate argument is ignored.
    warnSixTimes(QStringLiteral(
        "[iCloud] WARNING: uploadLocalOfflineDocumentsWithDelegate is deprecated; use "
        "uploadLocalOfflineDocumentsWithRepeatingHandler on the shared instance. Nothing was uploaded."));
}

void iCloud::updateFilesWithDelegate(iCloudDelegate *)
{
    warnSixTimes(QStringLiteral("[iCloud] WARNING: updateFilesWithDelegate is deprecated; set a delegate on the shared "
                                "instance, which reports changes through iCloudFilesDidChange. Nothing was updated."));
}

std::optional<QList<QUrl>> iCloud::getListOfCloudFiles()
{
    warnSixTimes(QStringLiteral("[iCloud] WARNING: getListOfCloudFiles is deprecated; use listCloudFiles. Nothing is "
                                "returned."));
    // Always nullopt, whatever the container holds.
    return std::nullopt;
}

void iCloud::saveChangesToDocumentWithName(const QString &name, const QByteArray &content, SaveCompletion completion)
{
    warnSixTimes(QStringLiteral("[iCloud] WARNING: saveChangesToDocumentWithName is deprecated; use "
                                "saveAndCloseDocumentWithName."));
    // Forwards as a file save, with isDirectory false, after warning.
    saveAndCloseDocumentWithName(name, content, false, std::move(completion));
}
