/*
 * Wraps an AlertController whose accessory widget is a QProgressBar with 1000 steps, so a float
 * progress maps onto whole bar values. The bar's size, colour and vertical scale are kept in
 * fields and pushed to the bar together by applyBarLook whenever one changes. Showing, dismissing
 * and the message pass through to the alert, each guarded against the alert having gone away.
 */
#include "platform/ui/presentation/ProgressAlert.h"

#include "platform/ui/presentation/AlertAction.h"
#include "platform/ui/presentation/AlertController.h"

#include <QProgressBar>

namespace ui {

ProgressAlert::ProgressAlert(const QString &title, const QString &message, QObject *parent)
    : QObject(parent)
    , m_title(title)
    , m_message(message)
{
    m_alert = new AlertController(title, message);
    auto *bar = new QProgressBar;
    bar->setObjectName(QStringLiteral("progressBar"));
    bar->setRange(0, 1000);
    bar->setValue(0);
    bar->setTextVisible(false);
    // Clicks pass through the bar to the widget beneath it.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_bar = bar;
    applyBarLook();
    m_alert->setAccessoryWidget(bar);
}

ProgressAlert::~ProgressAlert()
{
    // A presented alert is dismissed without animation; one never shown is scheduled for deletion
    // instead.
    if (m_alert) {
        if (m_alert->isPresented())
            m_alert->dismiss(false);
        else
            m_alert->deleteLater();
    }
}

void ProgressAlert::setBarColor(const QColor &color)
{
    m_barColor = color;
    applyBarLook();
}

void ProgressAlert::setBarSize(int width, int height)
{
    m_barWidth = width;
    m_barHeight = height;
    applyBarLook();
}

void ProgressAlert::setVerticalScale(qreal scale)
{
    // Zero or negative scales fall back to 1.0.
    m_scale = scale > 0 ? scale : 1.0;
    applyBarLook();
}

void ProgressAlert::applyBarLook()
{
    if (!m_bar)
        return;
    // The bar style is a thin track; the scale stretches its height.
    const int track = qMax(1, qRound(2 * m_scale));
    m_bar->setFixedSize(m_barWidth, m_barHeight);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; background: transparent;"
                                        " margin-top: %1px; margin-bottom: %1px; }"
                                        "QProgressBar::chunk { background: %2; }")
                             .arg(qMax(0, (m_barHeight - track) / 2))
                             .arg(m_barColor.name()));
}

void ProgressAlert::setCancelAction(const QString &title, std::function<void()> cancel)
{
    if (m_alert)
        m_alert->addAction(AlertAction(title, AlertAction::Style::Cancel, std::move(cancel)));
}

void ProgressAlert::show(bool animated)
{
    if (m_alert && !m_alert->isPresented())
        m_alert->show(animated);
}

void ProgressAlert::dismiss(bool animated)
{
    if (m_alert && m_alert->isPresented())
        m_alert->dismiss(animated);
}

bool ProgressAlert::isShowing() const
{
    return m_alert && m_alert->isPresented();
}

void ProgressAlert::setProgress(float progress)
{
    // Clamped, then scaled to the bar's 0..1000 range, so 0.4567 becomes 457.
    m_progress = qBound(0.f, progress, 1.f);
    if (m_bar)
        m_bar->setValue(qRound(m_progress * 1000));
}

void ProgressAlert::setMessage(const QString &message)
{
    m_message = message;
    if (m_alert)
        m_alert->setMessage(message);
}

} // namespace ui
