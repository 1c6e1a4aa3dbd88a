/*
 * Shows a white banner with a caption and a progress bar. Each child is made the first time its
 * getter is called, so the constructor calls both getters once before the first layout. After
 * that, every resize lays the two out again.
 */
#include "cloud/box/BOXSampleProgressView.h"

#include "platform/foundation/Localization.h"

#include <QLabel>
#include <QProgressBar>

BOXSampleProgressView::BOXSampleProgressView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("BOXSampleProgressView"));
    setGeometry(frame);
    // The banner keeps the frame's height whatever a layout asks of it.
    setFixedHeight(frame.height());
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    label();
    progressView();
    layoutSubviews();
}

QLabel *BOXSampleProgressView::label()
{
    if (!m_label) {
        m_label = new QLabel(foundation::localized("API_Operation_Progress"), this);
        m_label->setObjectName(QStringLiteral("label"));
        m_label->setTextFormat(Qt::PlainText);
        m_label->setAlignment(Qt::AlignCenter);
        QFont font = m_label->font();
        font.setPixelSize(12);
        m_label->setFont(font);
        QPalette p = m_label->palette();
        p.setColor(QPalette::WindowText, Qt::black);
        m_label->setPalette(p);
    }
    return m_label;
}

QProgressBar *BOXSampleProgressView::progressView()
{
    if (!m_progressView) {
        m_progressView = new QProgressBar(this);
        m_progressView->setObjectName(QStringLiteral("progressView"));
        // The bar counts in thousandths, so a value of 500 fills it halfway.
        m_progressView->setRange(0, 1000);
        m_progressView->setValue(0);
        m_progressView->setTextVisible(false);
        // The fixed 250 by 20 size is what layoutSubviews uses to centre the bar.
        m_progressView->resize(250, 20);
    }
    return m_progressView;
}

void BOXSampleProgressView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void BOXSampleProgressView::layoutSubviews()
{
    // The caption spans the full width, in a 16-point strip 4 points from the top.
    label()->setGeometry(0, 4, width(), 16);
    QProgressBar *bar = progressView();
    // Centred across, 5 points below the middle.
    bar->move((width() - bar->width()) / 2, height() / 2 + 5);
}
