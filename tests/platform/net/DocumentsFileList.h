/*
 * File-list delegate over a folder that keeps a listing from subpathsOfDirectory, loaded at
 * construction and again after every upload or delete. Index and name lookups answer from that
 * listing, so files placed on disk by other means appear only after loadFileList. Each upload and
 * delete call is logged in `calls` before it is acted on.
 */
#pragma once

#include "platform/foundation/FileManager.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/SafeName.h"
#include "platform/net/FileListDelegate.h"

#include <QObject>
#include <QStringList>

namespace nettest {

// The file-list delegate over a Documents folder, as the app's list keeps it.
class DocumentsFileList : public QObject, public net::FileListDelegate {
public:
    explicit DocumentsFileList(const QString &root = foundation::Paths::documentsDirectory())
        : m_root(root)
    {
        loadFileList();
    }

    void loadFileList() { m_files = foundation::FileManager::defaultManager().subpathsOfDirectory(m_root); }
    QStringList files() const { return m_files; }
    QStringList calls;

    int numberOfFiles() override { return int(m_files.size()); }
    // QStringList::value gives an empty string for an index out of range.
    QString fileNameAtIndex(int index) override { return m_files.value(index); }
    QString filePathForFileName(const QString &name) override { return m_root + u'/' + name; }
    void newFileDidUpload(const QString &name, const QString &tempPath) override
    {
        calls << "upload " + name;
        // Uploads use safeJoin's default, while deletes pass SubPath::Allow. When `ok` is false
        // nothing is moved, but the call is still logged and the listing reloaded.
        const auto safe = foundation::safeJoin(m_root, name);
        if (safe.ok)
            foundation::FileManager::defaultManager().moveItem(tempPath, safe.path);
        loadFileList();
    }
    void fileShouldDelete(const QString &name) override
    {
        calls << "delete " + name;
        const auto safe = foundation::safeJoin(m_root, name, foundation::SubPath::Allow);
        if (safe.ok)
            foundation::FileManager::defaultManager().removeItem(safe.path);
        loadFileList();
    }

private:
    QString m_root;
    QStringList m_files;
};

} // namespace nettest
