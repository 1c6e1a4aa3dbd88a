#pragma once

#include "platform/ubiquity/Document.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

// Told of a document's errors; sent only when a delegate is set.
class iCloudDocumentDelegate {
public:
    virtual ~iCloudDocumentDelegate() = default;
    virtual void iCloudDocumentErrorOccured(const foundation::FileError &) { }
};

// The bytes of one entry of the iCloud container. A new document holds empty data.
class iCloudDocument : public ubiquity::Document {
    Q_OBJECT
public:
    explicit iCloudDocument(const QUrl &fileURL);

    QByteArray contents() const;
    void setContents(const QByteArray &contents); // a null array is kept as empty data
    // Sets the contents as one undoable step ("Data Change").
    void setDocumentData(const QByteArray &data);

    QString localizedName() const;
    // "Document state is normal", or the texts of each state flag that is set, joined.
    QString stateDescription() const;

    void setDelegate(iCloudDocumentDelegate *delegate) { m_delegate = delegate; }
    iCloudDocumentDelegate *delegate() const { return m_delegate; }

protected:
    std::optional<QByteArray> contentsForType(const QString &typeName, foundation::FileError *error) override;
    bool loadFromContents(const QByteArray &contents, const QString &typeName, foundation::FileError *error) override;
    void handleError(const foundation::FileError &error, bool userInteractionPermitted) override;

private:
    mutable QMutex m_mutex;
    QByteArray m_contents{""};
    iCloudDocumentDelegate *m_delegate = nullptr;
};
