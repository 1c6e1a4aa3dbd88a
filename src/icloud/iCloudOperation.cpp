/*
 * Collects the opening and closing steps shared by the iCloud document operations. An operation is
 * built with a name used in messages, Rules saying how each early failure is told, and an optional
 * tell callback. folder, entry, entryIn and entries pass through the identity check, the name, the
 * current folder and the joined path. They return empty or nullopt at the first step that fails,
 * after reporting it through fail. answerLater and inBackground finish an operation by delivering
 * its result on the main queue; inBackground first runs the work on the global queue.
 */
#include "icloud/iCloudOperation.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/SafeName.h"

#include <QFile>

#include <sys/stat.h>

const QString iCloudOperation::kEmptyNameLine = QStringLiteral("[iCloud] Specified document name must not be empty");

iCloudOperation::iCloudOperation(iCloud &cloud, const char *name, Rules rules, Tell tell)
    : m_cloud(cloud)
    , m_name(name)
    , m_rules(rules)
    , m_tell(std::move(tell))
{
}

void iCloudOperation::logLine(const QString &line)
{
    qCInfo(lcICloud).noquote() << line;
}

void iCloudOperation::verbose(const iCloud &cloud, const QString &line)
{
    cloud.verbose(line);
}

iCloudError iCloudOperation::emptyNameError()
{
    return {QStringLiteral("The specified document name was empty / blank and could not be saved. Specify a "
                           "document name next time."),
            iCloud::EmptyName, QUrl()};
}

iCloudError iCloudOperation::refusedNameError(const QString &name, const QString &reason)
{
    return {QStringLiteral("The specified document name, %1, is not a plain file name and could not be used: %2")
                .arg(name, reason),
            iCloud::EmptyName, QUrl()};
}

iCloudError iCloudOperation::missingError(const QString &name, const QUrl &url)
{
    return {QStringLiteral("The document, %1, does not exist at path: %2").arg(name, url.toString()), iCloud::NotFound,
            url};
}

iCloudError iCloudOperation::platformError(const foundation::FileError &error, const QUrl &url)
{
    return {error.message, error.code, url};
}

iCloudError iCloudOperation::unavailableError(int code) const
{
    // The error names the operation by m_name and the folder that iCloud records as unavailable,
    // and it carries that folder as its URL.
    const QUrl folder = QUrl::fromLocalFile(m_cloud.m_unavailableFolder);
    return {QStringLiteral("%1 error: the current iCloud folder, %2, is not available; a document holds its place "
                           "or its path is not a folder path")
                .arg(QString::fromLatin1(m_name), folder.toString()),
            code, folder};
}

void iCloudOperation::fail(const iCloudError &error, Told how)
{
    // With no tell, or with Told::Never, a failure ends the operation without telling anyone.
    // Later copies the tell into a main-queue task, so the caller's completion runs only after
    // this call has returned, even when the caller is on the main thread.
    if (!m_tell || how == Told::Never)
        return;
    if (how == Told::AtOnce)
        m_tell(error);
    else
        foundation::Dispatch::mainAsync([tell = m_tell, error] { tell(error); });
}

bool iCloudOperation::nameGiven(const QString &name)
{
    if (!name.isEmpty())
        return true;
    m_cloud.verbose(kEmptyNameLine);
    // How an empty name is told comes from the operation's rules; the default is AtOnce, while
    // duplicate and evict pass Never.
    fail(emptyNameError(), m_rules.emptyName);
    return false;
}

QString iCloudOperation::folder()
{
    // A failed identity check returns empty without calling fail here.
    if (!m_cloud.quickCloudCheck())
        return QString();
    const QUrl folder = m_cloud.ubiquitousDocumentsDirectoryURL();
    // An empty URL means the folder is unavailable. toLocalFile then gives an empty path, which
    // ends the caller.
    if (folder.isEmpty())
        fail(unavailableError(m_rules.unavailableCode), m_rules.unavailable);
    return folder.toLocalFile();
}

QString iCloudOperation::entryIn(const QString &folder, const QString &name)
{
    // With SubPath::Refuse, safeJoin reports ok false and a reason for any name it will not accept
    // as a plain entry of folder. That reason is logged and then told as a refused-name error.
    const foundation::SafeNameResult joined = foundation::safeJoin(folder, name, foundation::SubPath::Refuse);
    if (joined.ok)
        return joined.path;
    m_cloud.log(QStringLiteral("[iCloud] The document name, %1, is refused: %2").arg(name, joined.reason));
    fail(refusedNameError(name, joined.reason), m_rules.refusedName);
    return QString();
}

QString iCloudOperation::entry(const QString &name)
{
    // The steps run in order: identity, name, folder, join. Each returns empty at its own failure,
    // so only the first failure is ever told.
    if (!m_cloud.quickCloudCheck() || !nameGiven(name))
        return QString();
    const QString current = folder();
    return current.isEmpty() ? QString() : entryIn(current, name);
}

std::optional<std::pair<QString, QString>> iCloudOperation::entries(const QString &oldName, const QString &newName)
{
    if (!m_cloud.quickCloudCheck())
        return std::nullopt;
    // If either name is empty, one empty-name error is told: nameGiven with an empty string always
    // fails and tells it.
    if (oldName.isEmpty() || newName.isEmpty()) {
        nameGiven(QString());
        return std::nullopt;
    }
    const QString current = folder();
    if (current.isEmpty())
        return std::nullopt;
    const QString oldPath = entryIn(current, oldName);
    // newName is joined only after oldName passes, so at most one refused-name error is told.
    const QString newPath = oldPath.isEmpty() ? QString() : entryIn(current, newName);
    if (newPath.isEmpty())
        return std::nullopt;
    return std::make_pair(oldPath, newPath);
}

bool iCloudOperation::sourceThereAndTargetFree(const QString &oldName, const QString &oldPath, const QString &newName,
                                               const QString &newPath)
{
    struct stat st;
    const QUrl oldURL = QUrl::fromLocalFile(oldPath);
    const QUrl newURL = QUrl::fromLocalFile(newPath);
    // lstat does not follow links, so a dangling link counts as an existing source and as a taken
    // target.
    if (::lstat(QFile::encodeName(oldPath).constData(), &st) != 0) {
        m_cloud.log(QStringLiteral("[iCloud] File does not exist at path: %1").arg(oldURL.toString()));
        // Both existence failures are told Later whatever the rules say, so the completion runs
        // after this returns.
        fail(missingError(oldName, oldURL), Told::Later);
        return false;
    }
    if (::lstat(QFile::encodeName(newPath).constData(), &st) == 0) {
        m_cloud.log(QStringLiteral("[iCloud] File already exists at path: %1").arg(newURL.toString()));
        fail({QStringLiteral("The document, %1, already exists at path: %2").arg(newName, newURL.toString()),
              iCloud::NameTaken, newURL},
             Told::Later);
        return false;
    }
    return true;
}

void iCloudOperation::answerLater(const iCloud::ErrorCompletion &completion, const iCloudResult &result)
{
    // With a null completion the result is dropped and nothing is queued.
    if (completion)
        foundation::Dispatch::mainAsync([completion, result] { completion(result); });
}

void iCloudOperation::inBackground(std::function<iCloudResult()> work, iCloud::ErrorCompletion completion)
{
    // work runs on the global queue and carries only what it captured. The completion is moved
    // into the task and called on the main queue with the value work() returns.
    foundation::Dispatch::globalAsync(
        [work = std::move(work), completion = std::move(completion)] { answerLater(completion, work()); });
}
