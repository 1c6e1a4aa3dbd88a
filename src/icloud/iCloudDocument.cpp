/*
 * Holds one document's bytes behind a mutex and connects them to ubiquity::Document. When saving,
 * the base class asks contentsForType for the bytes; when loading, it hands them to
 * loadFromContents. setDocumentData records each change as an undo step that restores the earlier
 * bytes. An error goes to the base class first, is then logged, and is finally passed to the
 * delegate if one is set.
 */
#include "icloud/iCloudDocument.h"

#include "platform/foundation/Paths.h"

#include <QDebug>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcICloud)

iCloudDocument::iCloudDocument(const QUrl &fileURL)
    : ubiquity::Document(fileURL)
{
}

QByteArray iCloudDocument::contents() const
{
    QMutexLocker lock(&m_mutex);
    return m_contents;
}

void iCloudDocument::setContents(const QByteArray &contents)
{
    QMutexLocker lock(&m_mutex);
    // A null array is stored as an empty, non-null one, so contents() never returns a null array:
    // setContents(QByteArray()) leaves m_contents as "".
    m_contents = contents.isNull() ? QByteArray("") : contents;
}

void iCloudDocument::setDocumentData(const QByteArray &data)
{
    // The old bytes are read before the change so the undo step can put them back.
    const QByteArray previous = contents();
    setContents(data);
    undoManager().setActionName(QStringLiteral("Data Change"));
    // The undo step holds only a weak pointer, so the undo stack does not keep the document alive.
    // If the document is gone when undo runs, the step does nothing. Undoing calls setDocumentData
    // again, which registers the opposite step in turn.
    std::weak_ptr<ubiquity::Document> weak = weak_from_this();
    undoManager().registerUndo([weak, previous] {
        if (auto self = std::static_pointer_cast<iCloudDocument>(weak.lock()))
            self->setDocumentData(previous);
    });
}

QString iCloudDocument::localizedName() const
{
    return foundation::Paths::lastComponent(path());
}

QString iCloudDocument::stateDescription() const
{
    const unsigned state = documentState();
    if (state == Normal)
        return QStringLiteral("Document state is normal");
    QString text;
    if (state & Closed)
        text += QStringLiteral("Document is closed");
    if (state & InConflict)
        text += QStringLiteral("Document is in conflict");
    if (state & SavingError)
        text += QStringLiteral("Document is experiencing saving error");
    if (state & EditingDisabled)
        text += QStringLiteral("Document editing is disbled");
    return text;
}

// The type name is ignored, so every type saves the same bytes, and this never reports an error.
std::optional<QByteArray> iCloudDocument::contentsForType(const QString &, foundation::FileError *)
{
    return contents();
}

bool iCloudDocument::loadFromContents(const QByteArray &contents, const QString &, foundation::FileError *)
{
    // Loading always succeeds, whatever the type name, and replaces the bytes.
    setContents(contents);
    return true;
}

void iCloudDocument::handleError(const foundation::FileError &error, bool userInteractionPermitted)
{
    // The base handling runs before the log line and before the delegate hears of the error.
    ubiquity::Document::handleError(error, userInteractionPermitted);
    qCInfo(lcICloud).noquote() << QStringLiteral("[iCloudDocument] %1").arg(error.message);
    if (m_delegate)
        m_delegate->iCloudDocumentErrorOccured(error);
}
