/*
 * Wraps a QPdfDocument behind an Impl and tracks the opened path, a status and whether the load
 * asked for a password. open resets all of these and loads only a regular file checked with lstat,
 * so a symbolic link is refused even when it points at a PDF. unlockWithPassword reloads the same
 * path with the password set, then clears the password on the document again.
 */
#include "platform/pdf/PdfDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QPdfDocument>

#include <sys/stat.h>

namespace pdf {

struct PdfDocument::Impl {
    QPdfDocument document;
};

PdfDocument::PdfDocument()
    : m_impl(std::make_unique<Impl>())
{
}

PdfDocument::~PdfDocument() = default;

bool PdfDocument::isPdfFile(const QString &path)
{
    // The suffix comparison is case-sensitive, so a.PDF fails, while a.tar.pdf passes.
    if (QFileInfo(path).suffix() != QLatin1String("pdf"))
        return false;
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

PdfDocument::Status PdfDocument::open(const QString &path)
{
    // Closing and clearing first keeps the previous document and password out of this load, even
    // when the new path is rejected below.
    m_impl->document.close();
    m_impl->document.setPassword(QString());
    m_path = path;
    m_encrypted = false;
    m_status = Status::NoDocument;
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return m_status;
    switch (m_impl->document.load(path)) {
    case QPdfDocument::Error::None:
        m_status = Status::Open;
        break;
    case QPdfDocument::Error::IncorrectPassword:
        m_encrypted = true;
        m_status = Status::Locked;
        break;
    // Any other load error leaves the status at NoDocument.
    default:
        break;
    }
    return m_status;
}

int PdfDocument::pageCount() const
{
    return m_status == Status::Open ? m_impl->document.pageCount() : 0;
}

PdfDocument::Unlock PdfDocument::unlockWithPassword(const QString &password)
{
    if (m_status == Status::NoDocument)
        return Unlock::NoDocument;
    if (password.isEmpty())
        return Unlock::Empty;
    // An already open document accepts any non-empty password without reloading.
    if (m_status == Status::Open)
        return Unlock::Right;
    m_impl->document.close();
    m_impl->document.setPassword(password);
    const QPdfDocument::Error error = m_impl->document.load(m_path);
    m_impl->document.setPassword(QString());
    if (error == QPdfDocument::Error::None) {
        m_status = Status::Open;
        return Unlock::Right;
    }
    // Any other reload error answers NoDocument, while m_status stays Locked.
    return error == QPdfDocument::Error::IncorrectPassword ? Unlock::Wrong : Unlock::NoDocument;
}

} // namespace pdf
