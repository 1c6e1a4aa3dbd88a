/*
 * Keeps a stack of shown HUDs, oldest first, under a mutex, with m_hud mirroring its last entry.
 * showHud() pushes onto it, and hideHud() and takeCurrentHud() pop from it and re-point m_hud at
 * what is left. The progress alert is a single object: setUpProgressAlert() builds it and captures
 * its bar, setProgress() updates message and bar, and removeProgressAlert() dismisses it. A
 * file-level pointer holds the installed presenter, and the destructor clears it.
 */
#include "shared/ProgressPresenter.h"

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/VisibleName.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/presentation/ProgressAlert.h"
#include "platform/ui/presentation/ProgressHUD.h"

#include <QMutexLocker>
#include <QProgressBar>

namespace {
ProgressPresenter *s_installed = nullptr;
} // namespace

ProgressPresenter::ProgressPresenter(QObject *parent)
    : QObject(parent)
{
}

ProgressPresenter::~ProgressPresenter()
{
    if (s_installed == this)
        s_installed = nullptr;
}

ProgressPresenter &ProgressPresenter::current()
{
    // The spare is created on first use and never freed; it has no host, so each of its show calls
    // returns null.
    static ProgressPresenter *spare = new ProgressPresenter;
    return s_installed ? *s_installed : *spare;
}

void ProgressPresenter::install(ProgressPresenter *presenter)
{
    s_installed = presenter;
}

ui::ProgressHUD *ProgressPresenter::showHud()
{
    // With no host function or a null host nothing is shown and the caller gets null, which every
    // show variant checks.
    QWidget *host = m_host ? m_host() : nullptr;
    if (!host)
        return nullptr;
    auto *shown = ui::ProgressHUD::showHUDAddedTo(host, true);
    shown->setBackgroundViewColor(Qt::black, 0.5);
    QMutexLocker lock(&m_hudMutex);
    m_huds.append(shown);
    m_hud = shown;
    return shown;
}

ui::ProgressHUD *ProgressPresenter::showHud(const QString &plainText)
{
    auto *shown = showHud();
    if (shown)
        shown->setLabelText(plainText);
    return shown;
}

ui::ProgressHUD *ProgressPresenter::showAccentHud(const QString &text)
{
    auto *shown = showHud();
    if (shown) {
        shown->setContentColor(ui::Colors::accent());
        shown->setSolidBezel(true);
        shown->setLabelText(text);
    }
    return shown;
}

ui::ProgressHUD *ProgressPresenter::showCancellableHud(const QString &cancelTitle, std::function<void()> cancel,
                                                       const QString &plainText)
{
    auto *shown = plainText.isEmpty() ? showHud() : showHud(plainText);
    if (shown) {
        QPointer<ProgressPresenter> self(this);
        QPointer<ui::ProgressHUD> hud(shown);
        // A click hides this HUD by identity, not the current one, so HUDs shown after it stay up;
        // cancel still runs when presenter or HUD is already gone.
        shown->setCancelButton(cancelTitle, [self, hud, cancel] {
            if (self && hud)
                self->hideHud(hud);
            if (cancel)
                cancel();
        });
    }
    return shown;
}

void ProgressPresenter::hideHud(ui::ProgressHUD *hud)
{
    if (!hud)
        return;
    {
        QMutexLocker lock(&m_hudMutex);
        // The QPointer matches by address; afterwards m_hud falls back to the previous entry,
        // which may itself be a null QPointer.
        m_huds.removeAll(QPointer<ui::ProgressHUD>(hud));
        m_hud = m_huds.isEmpty() ? nullptr : m_huds.constLast();
    }
    hud->hide(true);
}

QPointer<ui::ProgressHUD> ProgressPresenter::takeCurrentHud()
{
    QMutexLocker lock(&m_hudMutex);
    // Dead entries are trimmed before and after the pop, so the HUD taken is the newest live one;
    // for example [A, B, dead] yields B and leaves m_hud = A.
    while (!m_huds.isEmpty() && m_huds.constLast().isNull())
        m_huds.removeLast();
    QPointer<ui::ProgressHUD> current = m_huds.isEmpty() ? nullptr : m_huds.takeLast();
    while (!m_huds.isEmpty() && m_huds.constLast().isNull())
        m_huds.removeLast();
    m_hud = m_huds.isEmpty() ? nullptr : m_huds.constLast();
    return current;
}

void ProgressPresenter::hideQueued()
{
    QPointer<ui::ProgressHUD> target = takeCurrentHud();
    // The HUD is popped now, under the lock, and only its hiding is deferred; the QPointer makes
    // that a no-op if the HUD was deleted meanwhile.
    foundation::Dispatch::mainAsync([target] {
        if (target)
            target->hide(true);
    });
}

void ProgressPresenter::hideThroughGlobalQueue()
{
    QPointer<ui::ProgressHUD> target = takeCurrentHud();
    foundation::Dispatch::globalAsync([target] {
        foundation::Dispatch::mainAsync([target] {
            if (target)
                target->hide(true);
        });
    });
}

void ProgressPresenter::setUpProgressAlert(const QString &messagePrefix, const QString &title)
{
    // A replaced alert has no buttons: take it down rather than leave it on screen.
    if (m_alert) {
        m_alert->dismiss(false);
        m_alert->deleteLater();
    }
    m_prefix = messagePrefix;
    m_alert = new ui::ProgressAlert(foundation::visibleName(title), messagePrefix, this);
    m_alert->setBarColor(QColor(153, 102, 51));
    m_alert->setBarSize(200, 20);
    m_alert->setVerticalScale(3);
    // m_bar is a QPointer, so it reads null once the alert deletes its bar.
    m_bar = m_alert->progressBar();
}

void ProgressPresenter::showProgressAlert()
{
    if (m_alert)
        m_alert->show(true);
}

void ProgressPresenter::setProgress(float progress)
{
    if (!m_alert)
        return;
    // For progress 0.256 the percent is 25.6, and "%.f" prints it with no decimals as "<prefix>
    // 26%".
    const float percent = progress * 100.0f;
    m_alert->setMessage(QString::asprintf("%s %.f%%", m_prefix.toUtf8().constData(), double(percent)));
    m_alert->setProgress(progress);
}

void ProgressPresenter::removeProgressAlert()
{
    // The alert object is kept after dismissal; the next setUpProgressAlert() deletes it.
    if (m_alert)
        m_alert->dismiss(true);
}
