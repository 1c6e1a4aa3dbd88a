/*
 * Implements an asynchronous document stored in a local file. Reads and writes run through
 * globalAsync under a FileCoordinator, and a second callback hands the result to the subclass
 * hooks loadFromContents or finishSave. A bitmask state marks EditingDisabled while I/O runs,
 * SavingError after a failed save and Closed after closing. m_changes counts unsaved edits and is
 * reset by a successful load or save. Each operation calls shared_from_this, so callers must hold
 * the Document in a shared_ptr, and this keeps it alive until the completion runs.
 */
#include "platform/ubiquity/Document.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/ubiquity/FileCoordinator.h"
#include "platform/ubiquity/FileVersion.h"

#include <QFileInfo>

namespace ubiquity {

namespace {

// ok ends up true only when both the coordination and the inner read or write succeeded.
struct Outcome {
    bool ok = false;
    QByteArray data;
    foundation::FileError error;
};

} // namespace

void UndoManager::undo()
{
    if (m_steps.isEmpty())
        return;
    // Steps run last-in first-out, and each is removed before it is called.
    std::function<void()> step = m_steps.takeLast();
    step();
}

Document::Document(const QUrl &fileURL)
    : m_url(fileURL)
{
}

Document::~Document() = default;

QString Document::fileType() const
{
    return foundation::Paths::pathExtension(path());
}

unsigned Document::documentState() const
{
    unsigned state = m_state;
    // InConflict is computed on every call rather than stored, and is not reported for a closed
    // document.
    if (!(state & Closed) && !FileVersion::unresolvedConflictVersionsOfItem(path()).isEmpty())
        state |= InConflict;
    return state;
}

void Document::setState(unsigned state)
{
    // stateChanged is emitted only when the value actually changes.
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged();
}

void Document::updateChangeCount(Change change)
{
    switch (change) {
    case Change::Done:
    case Change::Redone:
        ++m_changes;
        break;
    case Change::Undone:
        --m_changes;
        break;
    case Change::Cleared:
        m_changes = 0;
        break;
    }
}

void Document::handleError(const foundation::FileError &, bool)
{
}

void Document::openWithCompletionHandler(Completion completion)
{
    auto self = shared_from_this();
    const QString file = path();
    // EditingDisabled is set before the read starts and cleared on either outcome.
    setState(m_state | EditingDisabled);
    foundation::Dispatch::globalAsync<Outcome>(
        this,
        [file] {
            Outcome outcome;
            FileCoordinator coordinator;
            const bool coordinated = coordinator.coordinateReading(
                file, FileCoordinator::ReadingOption::None,
                [&](const QString &p) {
                    if (auto data = readRegularFile(p, &outcome.error)) {
                        outcome.data = *data;
                        outcome.ok = true;
                    }
                },
                &outcome.error);
            // If coordination fails, the inner read may never have run, so both results are
            // required.
            outcome.ok = coordinated && outcome.ok;
            return outcome;
        },
        [self, completion](Outcome outcome) {
            foundation::FileError error = outcome.error;
            const bool loaded = outcome.ok && self->loadFromContents(outcome.data, self->fileType(), &error);
            if (!loaded) {
                self->m_lastError = error;
                self->setState(self->m_state & ~EditingDisabled);
                self->handleError(error, false);
            } else {
                self->m_changes = 0;
                // A successful load resets the state to Normal, which also drops any earlier
                // SavingError.
                self->setState(Normal);
            }
            if (completion)
                completion(loaded);
        });
}

void Document::saveToURL(const QUrl &url, SaveOperation operation, Completion completion)
{
    auto self = shared_from_this();
    foundation::FileError error;
    const std::optional<QByteArray> contents = contentsForType(fileType(), &error);
    // Even when the subclass produces no contents, the failure is reported later through
    // mainAsync, so completion is never called from inside saveToURL.
    if (!contents) {
        foundation::Dispatch::mainAsync(
            [self, error, url, completion] { self->finishSave(false, error, url, completion); });
        return;
    }
    setState(m_state | EditingDisabled);
    const QString file = url.toLocalFile();
    const bool creating = operation == SaveOperation::ForCreating;
    foundation::Dispatch::globalAsync<Outcome>(
        this,
        [file, data = *contents, creating] {
            Outcome outcome;
            FileCoordinator coordinator;
            const bool coordinated = coordinator.coordinateWriting(
                file, creating ? FileCoordinator::WritingOption::None : FileCoordinator::WritingOption::ForReplacing,
                [&](const QString &p) {
                    outcome.ok = writeFileAtomically(p, data, creating ? Replace::No : Replace::Yes, &outcome.error);
                },
                &outcome.error);
            outcome.ok = coordinated && outcome.ok;
            return outcome;
        },
        [self, url, completion](Outcome outcome) { self->finishSave(outcome.ok, outcome.error, url, completion); });
}

void Document::finishSave(bool ok, const foundation::FileError &error, const QUrl &url, Completion completion)
{
    if (ok) {
        // m_url moves to the saved location only on success, so a failed save to another URL keeps
        // the old one.
        m_url = url;
        m_changes = 0;
        setState(Normal);
    } else {
        m_lastError = error;
        setState((m_state & ~EditingDisabled) | SavingError);
        handleError(error, false);
    }
    if (completion)
        completion(ok);
}

void Document::closeWithCompletionHandler(Completion completion)
{
    auto self = shared_from_this();
    // Unsaved changes are saved before closing. Closed is set even if that save fails, and
    // completion receives the save's result.
    if (hasUnsavedChanges() && !(m_state & Closed)) {
        const bool exists = QFileInfo::exists(path());
        saveToURL(m_url, exists ? SaveOperation::ForOverwriting : SaveOperation::ForCreating, [self, completion](bool ok) {
            self->setState(Closed);
            if (completion)
                completion(ok);
        });
        return;
    }
    // Without a save, closing still goes through mainAsync, so completion is never called before
    // this method returns.
    foundation::Dispatch::mainAsync([self, completion] {
        self->setState(Closed);
        if (completion)
            completion(true);
    });
}

} // namespace ubiquity
