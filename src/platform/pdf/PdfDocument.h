#pragma once

#include <QString>

#include <memory>

namespace pdf {

// A PDF file opened for its page count and its password (Qt Pdf). Only a regular file is
// opened: a folder or a symbolic link is not a document. The password given is never kept
// beyond the call nor logged.
class PdfDocument {
public:
    enum class Status {
        NoDocument, // nothing opened, or not a readable PDF file
        Locked,     // protected, and no right password given yet
        Open,
    };
    enum class Unlock { Empty, NoDocument, Wrong, Right };

    PdfDocument();
    ~PdfDocument();
    PdfDocument(const PdfDocument &) = delete;
    PdfDocument &operator=(const PdfDocument &) = delete;

    // Opens path; the status says whether it needs a password.
    Status open(const QString &path);
    Status status() const { return m_status; }
    QString path() const { return m_path; }
    bool isEncrypted() const { return m_encrypted; }
    // 0 unless open.
    int pageCount() const;
    // Tries password on a locked (or open) document.
    Unlock unlockWithPassword(const QString &password);

    // A regular file (not a link) whose extension is exactly "pdf".
    static bool isPdfFile(const QString &path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    Status m_status = Status::NoDocument;
    QString m_path;
    bool m_encrypted = false;
};

} // namespace pdf
