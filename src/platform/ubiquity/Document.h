#pragma once

#include "platform/foundation/FileManager.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace ubiquity {

// Undo steps of a document: an action name and closures that undo.
class UndoManager {
public:
    void setActionName(const QString &name) { m_actionName = name; }
    QString undoActionName() const { return m_actionName; }
    void registerUndo(std::function<void()> undo) { m_steps.append(std::move(undo)); }
    bool canUndo() const { return !m_steps.isEmpty(); }
    void undo();

private:
    QString m_actionName;
    QList<std::function<void()>> m_steps;
};

// A document in a file: subclasses turn their state into bytes (contentsForType) and back
// (loadFromContents). Reading and writing run on the global queue under file coordination
// and never through a symbolic link; a save writes a temporary file and renames it into
// place, so the file is never half-written. Completions run later on the main thread.
// Keep documents in a std::shared_ptr: work under way holds one.
class Document : public QObject, public std::enable_shared_from_this<Document> {
    Q_OBJECT
public:
    enum StateFlag : unsigned {
        Normal = 0,
        Closed = 1u << 0,
        InConflict = 1u << 1, // sync clients left conflict copies beside the file
        SavingError = 1u << 2,
        EditingDisabled = 1u << 3, // while a read or write is under way
    };
    enum class SaveOperation { ForCreating, ForOverwriting };
    enum class Change { Done, Undone, Redone, Cleared };
    using Completion = std::function<void(bool success)>;

    explicit Document(const QUrl &fileURL);
    ~Document() override;

    QUrl fileURL() const { return m_url; }
    QString path() const { return m_url.toLocalFile(); }
    QString fileType() const; // the name's extension
    // Closed until opened or saved; InConflict is read from the folder at each call.
    unsigned documentState() const;
    bool hasUnsavedChanges() const { return m_changes != 0; }
    void updateChangeCount(Change change);
    UndoManager &undoManager() { return m_undo; }
    // The error of the last failed open or save.
    foundation::FileError lastError() const { return m_lastError; }

    // Reads the file and hands it to loadFromContents. False when there is nothing readable
    // or loading refused it; the document stays as it was.
    void openWithCompletionHandler(Completion completion);
    // Writes contentsForType to url: creating fails when something is there already,
    // overwriting replaces the file. Afterwards the document is open on url.
    void saveToURL(const QUrl &url, SaveOperation operation, Completion completion);
    // Saves unsaved changes (overwriting), then closes; false when that save failed.
    void closeWithCompletionHandler(Completion completion = nullptr);

signals:
    void stateChanged();

protected:
    virtual std::optional<QByteArray> contentsForType(const QString &typeName, foundation::FileError *error) = 0;
    virtual bool loadFromContents(const QByteArray &contents, const QString &typeName, foundation::FileError *error) = 0;
    // Called on the main thread for a failed open or save.
    virtual void handleError(const foundation::FileError &error, bool userInteractionPermitted);

private:
    void setState(unsigned state);
    void finishSave(bool ok, const foundation::FileError &error, const QUrl &url, Completion completion);

    QUrl m_url;
    unsigned m_state = Closed;
    int m_changes = 0;
    UndoManager m_undo;
    foundation::FileError m_lastError;
};

} // namespace ubiquity
