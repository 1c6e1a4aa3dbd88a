#pragma once

#include <QString>

namespace net {

// What the file transfer server asks of the app, on the server's thread. Names are paths
// relative to the files root (FileTransferServer::setFilesRoot); every name that reaches
// uploadedFile / fileShouldDelete / filePathForFileName has been checked with
// foundation::safeJoin against that root (no "..", NUL, absolute paths or links leading out).
class FileListDelegate {
public:
    virtual ~FileListDelegate() = default;
    // The file list: every file and folder below the root, built once per reload.
    virtual int numberOfFiles() = 0;
    virtual QString fileNameAtIndex(int index) = 0;
    // Root joined with "/" and the name.
    virtual QString filePathForFileName(const QString &name) = 0;
    // A browser uploaded a file: move tempPath to root/name without replacing anything, then
    // reload the list. A failure leaves the temporary file, which the server removes.
    virtual void newFileDidUpload(const QString &name, const QString &tempPath) = 0;
    // Remove root/name (a file, or a folder with all it holds), then reload the list.
    virtual void fileShouldDelete(const QString &name) = 0;
};

} // namespace net
