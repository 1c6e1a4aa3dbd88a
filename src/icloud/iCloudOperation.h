#pragma once

#include "icloud/iCloud.h"

#include <QLoggingCategory>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcICloud)

// The steps a document operation of iCloud opens and closes with. Opening: the identity
// check, the name, the current folder and the entry's path in it; a step that ends the
// operation tells its error through tell, at once, later (main queue) or not at all, as the
// operation's rules say. Closing: the answer queued on the main queue, or work run on the
// global queue whose result is answered there.
class iCloudOperation {
public:
    using Tell = std::function<void(const iCloudError &error)>;
    enum class Told { Never, AtOnce, Later };
    struct Rules {
        Told emptyName = Told::AtOnce;
        Told refusedName = Told::AtOnce;
        Told unavailable = Told::Later; // the current folder is held by a document
        int unavailableCode = iCloud::NotFound;
    };

    iCloudOperation(iCloud &cloud, const char *name, Rules rules, Tell tell = nullptr);

    // The current folder's path; empty when the operation ends here.
    QString folder();
    // name's path in the current folder; empty when the operation ends here (no identity, an
    // empty or refused name, no current folder).
    QString entry(const QString &name);
    // name's path in folder (checked like an entry of the current folder).
    QString entryIn(const QString &folder, const QString &name);
    // Both entries of a rename or copy in the current folder, both names checked first.
    std::optional<std::pair<QString, QString>> entries(const QString &oldName, const QString &newName);
    // The source is there and the target free; otherwise NotFound or NameTaken is told later.
    bool sourceThereAndTargetFree(const QString &oldName, const QString &oldPath, const QString &newName,
                                  const QString &newPath);

    void fail(const iCloudError &error, Told how);
    // A tell for an error completion; none for none.
    static Tell tellTo(const iCloud::ErrorCompletion &completion)
    {
        return completion ? Tell([completion](const iCloudError &error) { completion(error); }) : Tell();
    }

    // Queues completion(result) on the main queue.
    static void answerLater(const iCloud::ErrorCompletion &completion, const iCloudResult &result);
    // Runs work on the global queue and answers its result on the main queue.
    static void inBackground(std::function<iCloudResult()> work, iCloud::ErrorCompletion completion);

    // Errors shared by the operations.
    static iCloudError emptyNameError();
    static iCloudError refusedNameError(const QString &name, const QString &reason);
    static iCloudError missingError(const QString &name, const QUrl &url);
    static iCloudError platformError(const foundation::FileError &error, const QUrl &url);
    iCloudError unavailableError(int code) const;

    static const QString kEmptyNameLine;

    // A line of the component's log; a verbose one only with the component's verbose logging.
    static void logLine(const QString &line);
    static void verbose(const iCloud &cloud, const QString &line);

private:
    bool nameGiven(const QString &name);

    iCloud &m_cloud;
    const char *m_name;
    Rules m_rules;
    Tell m_tell;
};
