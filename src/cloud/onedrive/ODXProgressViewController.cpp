/*
 * Shows a transfer's progress as an alert with a thin bar, fed by a TransferProgress object that
 * the transfer code updates. TransferProgress clamps fractions and drops repeats before
 * signalling. ODXProgressViewController listens to that signal while its alert is up, and
 * hideProgress drops the listener and the alert together. showProgressWithTitle hides any earlier
 * alert first, so one controller shows at most one alert at a time.
 */
#include "cloud/onedrive/ODXProgressViewController.h"

#include "platform/foundation/Localization.h"
#include "platform/ui/navigation/ViewController.h"
#include "platform/ui/presentation/AlertController.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>

void TransferProgress::setFractionCompleted(double fraction)
{
    // Out-of-range values are pinned, e.g. 1.3 becomes 1.0 and -0.2 becomes 0.0. A repeat of the
    // current value emits nothing.
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (fraction == m_fraction)
        return;
    m_fraction = fraction;
    emit fractionCompletedChanged(fraction);
}

ODXProgressViewController::ODXProgressViewController(ui::ViewController *parentViewController, QObject *parent)
    : QObject(parent)
    , m_parent(parentViewController)
{
}

ODXProgressViewController::~ODXProgressViewController()
{
    // An alert still open when the controller is destroyed is dismissed without animation.
    if (m_alert)
        m_alert->dismiss(false);
}

void ODXProgressViewController::showProgressWithTitle(const QString &title, TransferProgress *progress,
                                                      const QString &name, std::function<void()> cancel)
{
    hideProgress();
    m_progress = progress;
    auto *alert = ui::AlertController::create(name, title);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progressView"));
    // The bar counts in thousandths, so observeValue turns a fraction of 0.4567 into 457.
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar->setFixedHeight(4);
    bar->setStyleSheet(QStringLiteral("QProgressBar { background: #d8d8d8; border: none; border-radius: 2px; }"
                                      " QProgressBar::chunk { background: #ff0000; border-radius: 2px; }"));
    alert->setAccessoryWidget(bar);
    if (cancel) {
        QPointer<ODXProgressViewController> self(this);
        alert->addAction(ui::AlertAction(foundation::localized("network_work_cancel"), ui::AlertAction::Style::Cancel,
                                         [self, cancel] {
                                             // The alert is taken down before the caller's cancel
                                             // runs.
                                             if (self)
                                                 self->hideProgress();
                                             cancel();
                                         }));
    }
    m_alert = alert;
    m_bar = bar;
    if (m_parent)
        m_parent->presentViewController(alert, true);
    else
        alert->show(true);
    if (progress) {
        // The connection is queued, so the bar changes on a later event-loop pass. The current
        // value is applied at once so that a transfer already under way does not show zero.
        m_observation = connect(progress, &TransferProgress::fractionCompletedChanged, this,
                                &ODXProgressViewController::observeValue, Qt::QueuedConnection);
        observeValue(progress->fractionCompleted());
    }
}

void ODXProgressViewController::observeValue(double fraction)
{
    if (m_bar)
        m_bar->setValue(int(std::lround(fraction * 1000)));
}

void ODXProgressViewController::hideProgress()
{
    // This runs even with no alert up, so a repeat call only drops the listener again.
    disconnect(m_observation);
    m_progress = nullptr;
    if (!m_alert)
        return;
    if (m_bar)
        m_bar->deleteLater();
    m_alert->dismiss(true);
    m_alert = nullptr;
    m_bar = nullptr;
}
