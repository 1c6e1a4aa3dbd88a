/*
 * Runs a library screen's copy and move. The edit panel's buttons record the kind, collect the
 * selection's full paths and present the destination chooser full screen. The chooser's paste
 * notification reaches pasteDocpath, which checks the paste, tells ICloudMirror about each item
 * and hands the file work to a PasteJob off the main thread. finishPaste then updates the recent
 * list, reloads the folder and reports to the chooser. arrCopyPathWithName and m_kind carry the
 * selection and the kind from the button to the paste.
 */
#include "library/LibraryPaste.h"

#include "library/AudioDirectory.h"
#include "library/FileOperation.h"
#include "library/ICloudMirror.h"
#include "library/LibraryControls.h"
#include "library/LibraryEditMode.h"
#include "library/LibraryFileOperations.h"
#include "library/PasteJob.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationBar.h"
#include "platform/ui/navigation/NavigationController.h"
#include "shared/Utility.h"

using LibraryControls::loc;

LibraryPaste::LibraryPaste(AudioDirectory &screen)
    : m_screen(screen)
{
}

void LibraryPaste::copyThePath()
{
    startCopyOrMove(DocumentType::Copy);
}

void LibraryPaste::BtnMoveClicked()
{
    startCopyOrMove(DocumentType::Move);
}

void LibraryPaste::startCopyOrMove(DocumentType kind)
{
    // The trash's move is how entries come back, whatever folders the trash holds.
    if (m_screen.arrDictFolder.isEmpty() && !(kind == DocumentType::Move && m_screen.isDeletedFolder())) {
        if (kind == DocumentType::Copy)
            Utility::showAlrtWithTitle(QStringLiteral("Copy Error"), QStringLiteral("No folder to copy files"));
        else
            Utility::showAlrtWithTitle(QStringLiteral("Move Error"), QStringLiteral("No folder to move files"));
        return;
    }
    // An empty selection returns without an alert and leaves m_kind unchanged.
    if (m_screen.editMode().arrTemp.isEmpty())
        return;
    m_kind = kind;
    getTheSourcePath();
    m_screen.editMode().hideEditView();
}

void LibraryPaste::getTheSourcePath()
{
    m_screen.setEditing(false, true);
    // Cleared first so an earlier unpasted selection does not mix in. Each name becomes
    // currentPath/name.
    arrCopyPathWithName.clear();
    for (const QString &name : std::as_const(m_screen.editMode().arrTemp))
        arrCopyPathWithName.append(foundation::Paths::appendingComponent(m_screen.currentPath(), name));

    auto *chooser = new FileOperation;
    auto *stack = new ui::NavigationController(chooser);
    stack->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FullScreen);
    stack->navigationBar()->setBarTintColor(ui::colorFromHex(QStringLiteral("000000")));
    stack->navigationBar()->setTitleTextColor(Qt::white);
    // Held as a QPointer so pasteDocpath can recognise its own chooser; the pointer turns null
    // once the chooser is destroyed.
    m_chooser = stack;
    m_screen.presentViewController(stack, true);
}

void LibraryPaste::pasteDocpath(const QString &destination)
{
    // Every library screen hears the post; the one that presented the chooser pastes.
    ui::ViewController *presenter = m_chooser ? m_chooser->presentingViewController() : nullptr;
    // A screen that did not present this chooser has a null m_chooser, or a presenter showing
    // something else, and returns here.
    if (!presenter || presenter->presentedViewController() != m_chooser)
        return;
    m_screen.editMode().hideEditView();
    // An empty destination or a paste still running ends the paste silently, with no alert.
    if (destination.isEmpty() || PasteJob::running())
        return;
    // checkPaste stops at the first refused source: the sources before it are pasted, and the
    // refusal is shown afterwards.
    const LibraryFileOperations::PasteCheck check = LibraryFileOperations::checkPaste(arrCopyPathWithName, destination);
    // The kind is copied so the job, which may run on another thread, gets it by value.
    const DocumentType kind = m_kind;
    // What a move takes out of the recent list, read while the sources are still there.
    QHash<QString, QStringList> recentBelow;
    if (kind == DocumentType::Move)
        for (const QString &source : check.sources)
            recentBelow.insert(source, m_screen.gethelistOfFileFromTheDirectory(source));
    // ICloudMirror is told about every accepted item before the job starts.
    for (const QString &source : check.sources)
        ICloudMirror::sendPastedItem(
            source, foundation::Paths::appendingComponent(destination, foundation::Paths::lastComponent(source)));
    // With nothing accepted, the refusal is reported at once with a default result, whose ok is
    // true.
    if (check.sources.isEmpty()) {
        finishPaste(check.refusal, {}, {}, recentBelow);
        return;
    }
    const FileOperationResult refusal = check.refusal;
    PasteJob::start(
        this,
        [sources = check.sources, destination, kind](QStringList *handled) {
            return LibraryFileOperations::paste(sources, destination, kind, handled);
        },
        [this, refusal, recentBelow](const FileOperationResult &result, const QStringList &handled) {
            finishPaste(refusal, result, handled, recentBelow);
        });
}

void LibraryPaste::finishPaste(const FileOperationResult &refusal, const FileOperationResult &result,
                               const QStringList &handled, const QHash<QString, QStringList> &recentBelow)
{
    RecentFiles &recent = AppState::current().recentFiles;
    for (const QString &source : handled) {
        // Only handled sources leave the list, so unpasted ones remain for another try. A move
        // also drops each moved source and the paths recorded below it from the recent list.
        arrCopyPathWithName.removeOne(source);
        if (m_kind == DocumentType::Move)
            recent.remove(source, recentBelow.value(source));
    }
    // The recent list is stored once, and only when a move actually pasted something.
    if (m_kind == DocumentType::Move && !handled.isEmpty())
        recent.store();
    if (m_screen.isViewLoaded())
        m_screen.reloadFolder();
    // The job's message takes precedence over the refusal. If the first source was refused and the
    // others pasted cleanly, the refusal is shown. A failed result with no message still goes to
    // showAlert.
    const FileOperationResult &problem = result.hasMessage() ? result : refusal;
    if (problem.hasMessage() || !result.ok) {
        showAlert(problem.title, problem.message);
        return;
    }
    // Success requires no message and an ok result; the chooser is then told and the selection is
    // forgotten.
    tellChooser(true);
    arrCopyPathWithName.clear();
}

void LibraryPaste::showAlert(const QString &title, const QString &message)
{
    // The chooser learns of the failure before the alert is presented.
    tellChooser(false);
    m_screen.presentAlert(title, message, loc("Ok"));
}

void LibraryPaste::tellChooser(bool succeeded)
{
    // The chooser is the stack's top controller. If the stack is gone or its top is not a
    // FileOperation, nothing is told.
    auto *stack = qobject_cast<ui::NavigationController *>(m_chooser.data());
    if (auto *chooser = stack ? qobject_cast<FileOperation *>(stack->topViewController()) : nullptr)
        chooser->setPasteSucceeded(succeeded);
}
