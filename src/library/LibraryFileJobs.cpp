/*
 * Runs the library screen's zip, unzip, import and mail work. Each background job follows the same
 * sequence: it raises AppState's importsUnderWay, shows a HUD, and hands a LibraryFileOperations
 * call to Dispatch::globalAsync. The completion callback then lowers the count and hides the HUD.
 * If this object still lives (checked through a QPointer), the callback re-reads the folder and
 * shows the result. Archives made only for mail are tracked in m_tempZipName and m_tempArchives,
 * and deleteTempfile removes them once the mail is handed on, refused or cannot be sent. A row's
 * mail needs ZipbtnClicked to have made its archive first, which is why createTempZipFile chains
 * the two.
 */
#include "library/LibraryFileJobs.h"

#include "library/AudioDirectory.h"
#include "library/ICloudMirror.h"
#include "library/LibraryControls.h"
#include "library/LibraryEditMode.h"
#include "library/LibraryFileOperations.h"
#include "library/LibraryRowActions.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Paths.h"
#include "platform/ui/mail/MailAttachmentRules.h"
#include "platform/ui/mail/MailComposer.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/presentation/AlertController.h"
#include "shared/AppState.h"
#include "shared/ProgressPresenter.h"
#include "shared/Utility.h"

#include <QCoreApplication>
#include <QPointer>

using LibraryControls::loc;

LibraryFileJobs::LibraryFileJobs(AudioDirectory &screen)
    : m_screen(screen)
{
}

void LibraryFileJobs::offerUnzip(const QString &path)
{
    // Kept in a member so the Yes action, which runs later, unzips the archive that was tapped; a
    // second offer before the answer replaces it.
    strUnZip = path;
    auto *alert = ui::AlertController::create(loc("zwview_UnzipAlert_title"), loc("zwview_UnzipAlert_message"));
    // The alert can outlive this object; through the guard, Yes then does nothing.
    QPointer<LibraryFileJobs> self(this);
    alert->addAction(ui::AlertAction(loc("alert_btnYes"), ui::AlertAction::Style::Default, [self] {
        if (self)
            self->UnZipBtnClicked();
    }));
    alert->addAction(ui::AlertAction(loc("alert_btnNo"), ui::AlertAction::Style::Default));
    m_screen.presentViewController(alert, true);
}

void LibraryFileJobs::UnZipBtnClicked()
{
    // The list shows the new folder after; Cancel leaves nothing of it.
    auto cancel = std::make_shared<std::atomic_bool>(false);
    // The flag is shared by the HUD's Cancel button and the worker. The source is copied into the
    // lambda, so a later offerUnzip cannot change what runs.
    runArchiveWork(
        loc("Expanding_Zip"),
        [source = strUnZip, cancel] { return LibraryFileOperations::unzip(source, cancel.get()); }, {}, cancel);
}

void LibraryFileJobs::EmalBtnClicked()
{
    const QString folder = m_screen.currentPath();
    QStringList &selection = m_screen.editMode().arrTemp;
    // isTempZipFile marks a swiped row whose archive ZipbtnClicked made; each selected name is
    // then attached as that archive. An empty selection also goes this way, where mailFiles
    // refuses it with Select_file_to_mail.
    if (isTempZipFile || selection.isEmpty()) {
        // A row's mail: its file, or the folder's archive made for it.
        const QString pending = isTempZipFile ? m_tempZipName : QString();
        composeMail(LibraryFileOperations::mailFiles(folder, selection, pending));
        return;
    }
    // The edit panel's: its folders go as temporary archives, packed off the main thread.
    const LibraryFileOperations::MailPlan plan = LibraryFileOperations::planMail(folder, selection);
    // Without folders to pack, packMail makes no archives and runs here on the spot.
    if (plan.foldersToPack.isEmpty()) {
        composeMail(LibraryFileOperations::packMail(folder, plan));
        return;
    }
    // Each increment is matched by the decrement in the callback, which runs whether or not this
    // object survives.
    ++AppState::current().importsUnderWay;
    ProgressPresenter::current().showHud(loc("Create_Zip"));
    QPointer<LibraryFileJobs> self(this);
    foundation::Dispatch::globalAsync<LibraryFileOperations::MailFiles>(
        QCoreApplication::instance(), [folder, plan] { return LibraryFileOperations::packMail(folder, plan); },
        [self, folder](LibraryFileOperations::MailFiles files) {
            --AppState::current().importsUnderWay;
            ProgressPresenter::current().hideQueued();
            if (!self) {
                // Nobody is left to mail them: the archives go again.
                for (const QString &archive : std::as_const(files.temporaryArchives))
                    LibraryFileOperations::removeTemporaryArchive(folder, archive);
                return;
            }
            self->composeMail(files);
        });
}

void LibraryFileJobs::composeMail(const LibraryFileOperations::MailFiles &files)
{
    // The archives are recorded before any check, so every exit below that calls deleteTempfile
    // removes them too.
    m_tempArchives += files.temporaryArchives;
    if (files.refusal.hasMessage()) {
        deleteTempfile();
        m_screen.showResult(files.refusal);
        return;
    }
    // With no mail account, the archives are removed and nothing is shown.
    if (!ui::MailComposer::canSendMail()) {
        deleteTempfile();
        return;
    }
    QStringList &selection = m_screen.editMode().arrTemp;
    auto *composer = new ui::MailComposer(this);
    for (const QString &path : files.paths) {
        const QString name = foundation::Paths::lastComponent(path);
        composer->addAttachmentFile(path, ui::MailAttachmentRules::applicationMimeType(name), name);
    }
    composer->setSubject(QStringLiteral("My Recordings - From Murmelo"));
    composer->setMessageBody(QString(), false);
    QPointer<LibraryFileJobs> self(this);
    // The handler schedules the composer's deletion itself and forwards the result only while this
    // object exists.
    composer->setFinishHandler([self](ui::MailComposer *c, ui::MailComposeResult result, const QString &) {
        c->deleteLater();
        if (self)
            self->mailComposeController(result);
    });
    // The selection is emptied before the composer appears, so the next mail or panel action
    // starts from none.
    selection.clear();
    composer->present();
    if (m_screen.isEditing())
        m_screen.editMode().Editing();
    // leftOut holds names that planMail or packMail could not attach (bad names, items neither
    // file nor folder, folders whose archive failed), shown as, for example, "a, b".
    if (!files.leftOut.isEmpty())
        m_screen.presentAlert(loc("Email"), loc("mail_left_out_message").arg(files.leftOut.join(QStringLiteral(", "))),
                              loc("Ok"));
}

void LibraryFileJobs::mailComposeController(ui::MailComposeResult result)
{
    // The attachments were copied for the mail program before it was handed the mail.
    m_screen.changeView();
    // The archives go for every result, whether cancelled, saved or failed; only Sent adds the
    // alert.
    deleteTempfile();
    if (result == ui::MailComposeResult::Sent)
        m_screen.presentAlert(QStringLiteral("Message"), QStringLiteral("Your Mail has been sent successfully"),
                              QStringLiteral("OK"));
}

void LibraryFileJobs::createTempZipFile()
{
    m_screen.rowActions().addTheItemIntoTempArray();
    QPointer<LibraryFileJobs> self(this);
    // EmalBtnClicked runs only after the archive exists, and only if this object is still alive.
    ZipbtnClicked([self] {
        if (self)
            self->EmalBtnClicked();
    });
}

void LibraryFileJobs::ZipbtnClicked(std::function<void()> then)
{
    // Nothing runs, and then is not called either, unless a row asked for an archive and none is
    // made yet. A second call after "Take.zip" exists therefore returns at once.
    if (!isTempZipFile || !m_tempZipName.isEmpty())
        return;
    ++AppState::current().importsUnderWay;
    ProgressPresenter::current().showHud(loc("Create_Zip"));
    QPointer<LibraryFileJobs> self(this);
    const QString folder = m_screen.currentPath();
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(),
        [folder, name = m_screen.rowActions().strZipfileName] {
            return LibraryFileOperations::makeArchive(folder, name);
        },
        [self, folder, then = std::move(then)](FileOperationResult result) {
            --AppState::current().importsUnderWay;
            ProgressPresenter::current().hideQueued();
            if (!self) {
                // Nobody is left to mail it: the archive goes again.
                if (result.ok)
                    LibraryFileOperations::removeTemporaryArchive(folder, foundation::Paths::lastComponent(result.path));
                return;
            }
            // On failure the flag drops, so a later EmalBtnClicked takes the selection route
            // instead of attaching an archive that does not exist.
            if (!result.ok) {
                self->isTempZipFile = false;
                self->m_screen.showResult(result);
                return;
            }
            // Only the name is kept; deleteTempfile joins it to the folder shown at that time.
            self->m_tempZipName = foundation::Paths::lastComponent(result.path);
            if (self->m_screen.isViewLoaded())
                self->m_screen.reloadFolder();
            if (then)
                then();
        });
}

void LibraryFileJobs::addZipFile(const QString &name)
{
    // Every library screen hears the post; the name is an entry of the folder shown on top.
    ui::NavigationController *nav = m_screen.navigationController();
    // A screen without a navigation controller answers too.
    if (nav && nav->topViewController() != &m_screen)
        return;
    runArchiveWork(
        loc("Create_Zip"),
        [folder = m_screen.currentPath(), name] { return LibraryFileOperations::makeArchive(folder, name); },
        [](const FileOperationResult &result) {
            if (result.ok)
                ICloudMirror::sendPastedItem(result.path, result.path);
        });
}

void LibraryFileJobs::deleteTempfile()
{
    // The pending archive joins the list, so a single loop removes both kinds.
    if (!m_tempZipName.isEmpty())
        m_tempArchives << m_tempZipName;
    if (!m_tempArchives.isEmpty()) {
        for (const QString &archive : std::as_const(m_tempArchives))
            LibraryFileOperations::removeTemporaryArchive(m_screen.currentPath(), archive);
        if (m_screen.isViewLoaded())
            m_screen.reloadFolder();
    }
    // The state is reset unconditionally, so a second call finds nothing left to remove.
    m_tempArchives.clear();
    m_tempZipName.clear();
    isTempZipFile = false;
}

void LibraryFileJobs::runArchiveWork(const QString &hudText, std::function<FileOperationResult()> work,
                                     std::function<void(const FileOperationResult &)> afterWork,
                                     std::shared_ptr<std::atomic_bool> cancel)
{
    ++AppState::current().importsUnderWay;
    // With a flag, the HUD gets a Cancel button that sets it for the worker to read; without one
    // it is a plain HUD.
    if (cancel)
        ProgressPresenter::current().showCancellableHud(
            loc("Cancel"), [cancel] { *cancel = true; }, hudText);
    else
        ProgressPresenter::current().showHud(hudText);
    QPointer<LibraryFileJobs> self(this);
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(), std::move(work),
        [self, afterWork = std::move(afterWork)](FileOperationResult result) {
            // afterWork runs first, before the count drops and before the screen is checked.
            if (afterWork)
                afterWork(result);
            --AppState::current().importsUnderWay;
            ProgressPresenter::current().hideQueued();
            if (!self) {
                // The screen went meanwhile: the outcome is still said.
                if (result.hasMessage())
                    Utility::showAlrtWithTitle(result.title, result.message);
                return;
            }
            // The folder is re-read only if the view is loaded, but the result is shown either
            // way.
            if (self->m_screen.isViewLoaded())
                self->m_screen.reloadFolder();
            self->m_screen.showResult(result);
        });
}

void LibraryFileJobs::openOtherAppFile(const QUrl &url)
{
    // A non-local URL is ignored without touching the count or the HUD.
    if (!url.isLocalFile())
        return;
    // The file comes in off the main thread, under the HUD; the list follows when it is in.
    ++AppState::current().importsUnderWay;
    ProgressPresenter::current().showHud();
    QPointer<LibraryFileJobs> self(this);
    foundation::Dispatch::globalAsync<FileOperationResult>(
        QCoreApplication::instance(), [source = url.toLocalFile()] { return LibraryFileOperations::importFile(source); },
        [self](FileOperationResult result) {
            --AppState::current().importsUnderWay;
            // hideQueued is called here only when the screen is gone or its view is not loaded; a
            // loaded view is reloaded instead.
            if (!self) {
                ProgressPresenter::current().hideQueued();
                if (result.hasMessage())
                    Utility::showAlrtWithTitle(result.title, result.message);
                return;
            }
            // Unlike runArchiveWork, this callback shows the result before re-reading the folder.
            self->m_screen.showResult(result);
            if (self->m_screen.isViewLoaded())
                self->m_screen.reloadFolder();
            else
                ProgressPresenter::current().hideQueued();
        });
}
