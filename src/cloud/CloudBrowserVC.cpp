/*
 * Implements the base that the cloud browsers build on. It sets up the table with a dark
 * background, puts in the white back arrow and its keyboard shortcuts, and builds folder and file
 * rows. It also shows the download and folder-name alerts and pushes or pops browsers on the
 * navigation stack. The shared ProgressPresenter alert follows the single upload sequence this
 * browser keeps in m_sequence, and the static helpers drive that same alert for downloads and
 * listings. The iCloud flag passes from each browser to the sub-folder browsers it pushes, and
 * from there reaches CloudDownloads when a file finishes.
 */
#include "cloud/CloudBrowserVC.h"

#include "cloud/CloudDownloads.h"
#include "cloud/CloudFile.h"
#include "cloud/CloudFolder.h"
#include "cloud/CloudUploadSequence.h"
#include "cloud/CloudUtility.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/navigation/BarButtonItem.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/table/TableView.h"
#include "shared/LibraryLook.h"
#include "shared/ProgressPresenter.h"

#include <QApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>

#include <memory>

namespace {

// Looks up a string id in the app's localization; the alerts below use it for button titles and
// messages.
QString loc(const char *id)
{
    return foundation::localized(id);
}

} // namespace

QColor CloudBrowserVC::backgroundColor()
{
    // Near-black, the same colour that cloudcell::load gives each row, so rows and the space below
    // them match.
    return QColor(0x08, 0x08, 0x08);
}

int CloudBrowserVC::heightForRowAtIndexPath(ui::TableView *, const ui::IndexPath &)
{
    // Every row has the same height: 55 unless a subclass has called setRowHeight.
    return m_rowHeight;
}

void CloudBrowserVC::setUpTable(ui::TableView *table, const QColor &background)
{
    table->setBackgroundColor(background);
    table->setSeparatorColor(LibraryLook::separatorColor());
    // An empty footer widget ends the table after the last real row.
    table->setTableFooterView(new QWidget);
    // Data source and delegate are set last, once the look is in place.
    table->setDataSource(this);
    table->setDelegate(this);
}

void CloudBrowserVC::showBackArrow(std::function<void()> action)
{
    auto *button = new QPushButton;
    button->setObjectName(QStringLiteral("btnBack"));
    button->setAccessibleName(QStringLiteral("Back"));
    button->setFlat(true);
    const ui::Image image =
        ui::Image::named(QStringLiteral("back")).withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
    // Without a "back" image the button still gets a 30×30 hit area.
    button->setFixedSize(image.isNull() ? QSize(30, 30) : image.size().toSize());
    // White: the bar's own arrow would be drawn in its black tint.
    ui::setTintColor(button, Qt::white);
    ui::setBackgroundImage(button, image);
    // The action is connected with this browser as context, so it is dropped when the browser is
    // destroyed.
    connect(button, &QPushButton::clicked, this, std::move(action));
    navigationItem()->setLeftBarButtonItem(new ui::BarButtonItem(button));
    // Hides the bar's own back button, so only the white arrow shows.
    navigationItem()->setHidesBackButton(true);
    // Kept as a QPointer so the shortcuts can tell when the button is gone.
    m_backArrow = button;
    // The desktop's keys for going back; only while the arrow shows in the bar.
    const QKeySequence keys[] = {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::AltModifier | Qt::Key_Left),
                                 QKeySequence(Qt::Key_Backspace), QKeySequence(Qt::Key_Back)};
    for (const QKeySequence &key : keys) {
        // Parented to the view; with WidgetWithChildrenShortcut they fire only while focus is
        // inside this screen, which viewDidAppear arranges.
        auto *shortcut = new QShortcut(key, view());
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // The keys act only through the button: a hidden or disabled arrow makes them do
            // nothing, and a click runs the same action.
            if (m_backArrow && m_backArrow->isVisible() && m_backArrow->isEnabled())
                m_backArrow->click();
        });
    }
}

void CloudBrowserVC::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // Focus is left alone on screens without an arrow, and while an alert or a presented
    // controller is on top, so keyboard input is not taken from it.
    if (!m_backArrow || ui::AlertController::topAlert() || presentedViewController())
        return;
    const QWidget *focus = QApplication::focusWidget();
    // A widget already focused inside the view, such as a text field, keeps its focus.
    if (!focus || !view()->isAncestorOf(focus))
        view()->setFocus(Qt::OtherFocusReason);
}

void CloudBrowserVC::noteListed()
{
    // The count goes up before the signal, so slots that read listingsShown see the new value.
    ++m_listingsShown;
    emit listed();
}

CloudFolder *CloudBrowserVC::folderCell(const QString &title, const QString &subtitle)
{
    auto *cell = new CloudFolder;
    cell->title()->setText(foundation::visibleName(title));
    // Only a null subtitle hides the label; an empty but non-null string leaves it visible and
    // blank.
    if (subtitle.isNull())
        cell->subtitle()->hide();
    else
        cell->subtitle()->setText(subtitle);
    return cell;
}

ui::Image CloudBrowserVC::iconFor(const QString &name, const QString &fallback)
{
    // The icon is looked up by the name's extension, e.g. "a.pdf" by "pdf"; a null result falls
    // back to the image named fallback.
    const ui::Image icon = CloudUtility::getTheImage(foundation::Paths::pathExtension(name));
    return icon.isNull() ? ui::Image::named(fallback) : icon;
}

CloudFile *CloudBrowserVC::fileCell(const QString &name, const ui::Image &icon, const QString &subtitle, bool inert)
{
    auto *cell = new CloudFile;
    cell->title()->setText(foundation::visibleName(name));
    // Template rendering lets the cell's tint colour the icon.
    ui::setImage(cell->icon(), icon.withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate));
    cell->subtitle()->setText(subtitle);
    cell->setInert(inert);
    return cell;
}

void CloudBrowserVC::pushBrowser(ui::ViewController *next)
{
    // qobject_cast succeeds only for cloud browsers, which inherit the iCloud flag; any other
    // controller is pushed unchanged.
    if (auto *browser = qobject_cast<CloudBrowserVC *>(next))
        browser->setDownloadsToICloud(m_downloadsToICloud);
    // Without a navigation controller the new controller would have no owner, so it is deleted.
    if (ui::NavigationController *nav = navigationController())
        nav->pushViewController(next, true);
    else
        delete next;
}

void CloudBrowserVC::handOffToICloud(const QString &localPath, const QString &name, int delayMs) const
{
    CloudDownloads::handOffToICloud(localPath, name, delayMs, m_downloadsToICloud);
}

ui::AlertController *CloudBrowserVC::askToDownload(const QString &title, const QString &message,
                                                   std::function<void()> yes, bool yesFirst)
{
    // The QPointer keeps "Yes" from calling yes after the browser has been destroyed while the
    // alert was still up.
    auto *alert = ui::AlertController::create(title, message);
    QPointer<CloudBrowserVC> self(this);
    const ui::AlertAction no(loc("No"));
    const ui::AlertAction download(loc("Yes"), ui::AlertAction::Style::Default, [self, yes] {
        if (self)
            yes();
    });
    // yesFirst only swaps the order of the two buttons.
    alert->addAction(yesFirst ? download : no);
    alert->addAction(yesFirst ? no : download);
    presentViewController(alert, true);
    return alert;
}

void CloudBrowserVC::askForFolderName(const FolderPrompt &prompt, std::function<void(const QString &)> ok)
{
    auto *alert = ui::AlertController::create(prompt.title, QString());
    alert->addTextField([placeholder = prompt.placeholder, clearButton = prompt.clearButton](QLineEdit *field) {
        field->setPlaceholderText(placeholder);
        field->setClearButtonEnabled(clearButton);
    });
    // The field's text is read before the alert goes away.
    auto name = std::make_shared<QString>();
    // The connection has the alert as its context, so it ends with the alert; the shared string
    // outlives both and holds the last text typed.
    if (QLineEdit *field = alert->textFields().value(0))
        connect(field, &QLineEdit::textChanged, alert, [name](const QString &text) { *name = text; });
    QPointer<CloudBrowserVC> self(this);
    // ok gets the text captured at the moment OK runs, and only while the browser still exists.
    // Cancel has no handler.
    const ui::AlertAction okAction(prompt.okTitle, prompt.okStyle, [self, name, ok] {
        if (self)
            ok(*name);
    });
    const ui::AlertAction cancel(prompt.cancelTitle, prompt.cancelStyle);
    alert->addAction(prompt.cancelFirst ? cancel : okAction);
    alert->addAction(prompt.cancelFirst ? okAction : cancel);
    presentViewController(alert, true);
}

int CloudBrowserVC::counter() const
{
    // Gives 0 when no upload has been made yet or after forgetIdleUploads.
    return m_sequence ? m_sequence->counter() : 0;
}

void CloudBrowserVC::runUploads(const std::function<CloudUploadSequence *()> &make, const QString &progressTitle)
{
    // The sequence and its four connections are made only once, so later calls do not show the
    // alert twice for each signal.
    if (!m_sequence) {
        m_sequence = make();
        // Only a pointer to the shared presenter is captured; the lambdas use it later when the
        // signals fire.
        ProgressPresenter *progress = &ProgressPresenter::current();
        QPointer<CloudUploadSequence> sequence(m_sequence);
        connect(m_sequence, &CloudUploadSequence::fileStarted, this,
                [progress, progressTitle, sequence](int, const QString &name) {
                    // Each file gets a fresh alert under progressTitle with the file's name. Its
                    // Cancel goes through a QPointer, so it does nothing once the sequence is
                    // gone.
                    progress->setUpProgressAlert(progressTitle, name);
                    if (ui::ProgressAlert *alert = progress->progressAlert()) {
                        alert->setCancelAction(loc("network_work_cancel"), [sequence] {
                            if (sequence)
                                sequence->cancel();
                        });
                    }
                    progress->showProgressAlert();
                });
        connect(m_sequence, &CloudUploadSequence::progressChanged, this,
                [progress](float f) { progress->setProgress(f); });
        // The alert is removed after each file and on cancel, and fileStarted brings it back for
        // the next file.
        connect(m_sequence, &CloudUploadSequence::fileFinished, this, [progress] { progress->removeProgressAlert(); });
        connect(m_sequence, &CloudUploadSequence::cancelled, this, [progress] { progress->removeProgressAlert(); });
    }
    // A restart happens only when the sequence is idle and files remain. With 3 paths and a cancel
    // at counter 1, a later call starts it again; at counter 3 nothing happens.
    if (!m_sequence->isRunning() && m_sequence->counter() < m_sequence->paths().size())
        m_sequence->start();
}

void CloudBrowserVC::forgetIdleUploads()
{
    // A running sequence is kept. Otherwise deleteLater defers the deletion to the event loop, so
    // a call made from one of the sequence's own signals does not delete it mid-emit.
    if (m_sequence && !m_sequence->isRunning()) {
        m_sequence->deleteLater();
        // Clearing the pointer lets the next runUploads call make a new sequence and resets
        // counter() to 0.
        m_sequence = nullptr;
    }
}

void CloudBrowserVC::showDownloadProgress(const QString &name, std::function<void()> cancel)
{
    ProgressPresenter &progress = ProgressPresenter::current();
    // The alert is set up, then given its Cancel, then shown. If the presenter has no alert, it is
    // shown without a Cancel.
    progress.setUpProgressAlert(loc("Download_Progress"), name);
    if (ui::ProgressAlert *alert = progress.progressAlert())
        alert->setCancelAction(loc("network_work_cancel"), std::move(cancel));
    progress.showProgressAlert();
}

void CloudBrowserVC::showListingHud(std::function<void()> cancel)
{
    ProgressPresenter::current().showCancellableHud(loc("network_work_cancel"), std::move(cancel));
}

void CloudBrowserVC::showListingIncomplete()
{
    CloudUtility::showAlrtWithTitle(loc("cloud_listing_incomplete_title"), loc("cloud_listing_incomplete"));
}

void CloudBrowserVC::moveDownloadBar(float fraction)
{
    // Does nothing while no progress alert exists.
    if (ui::ProgressAlert *alert = ProgressPresenter::current().progressAlert())
        alert->setProgress(fraction);
}

void CloudBrowserVC::showDownloadRefused(const QString &name)
{
    CloudUtility::showAlrtWithTitle(loc("download_refused_title"),
                                    loc("download_refused_message").arg(foundation::visibleName(name)));
}

bool CloudBrowserVC::showDownloadFailure(const QString &said)
{
    // An empty text returns false, so the caller shows its own wording for causes that have none
    // here.
    if (said.isEmpty())
        return false;
    CloudUtility::showAlrtWithTitle(loc("download_failed_title"), said);
    return true;
}

void CloudBrowserVC::showUploadFailures(const QStringList &failedNames)
{
    CloudUtility::showAlrtWithTitle(
        loc("upload_failed_title"),
        loc("upload_failed_message").arg(foundation::visibleName(CloudUploadSequence::joinNames(failedNames))));
}

void CloudBrowserVC::popSelf()
{
    ui::NavigationController *nav = navigationController();
    // The top browser of a stack holding more than one controller is popped.
    if (nav && nav->topViewController() == this && nav->viewControllers().size() > 1)
        nav->popViewController(true);
    else if (nav && nav->rootViewController() == this && nav->presentingViewController())
        nav->dismissViewController(true);
}
