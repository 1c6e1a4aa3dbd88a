/*
 * Builds the whole overlay once, in the constructor, as a parentless, screen-sized transparent
 * widget. start moves it under a given view and stop detaches it again, so one Spinner can be
 * shown over different views in turn. The Spinner deletes the overlay in its destructor, and a
 * QPointer lets it notice if a parent view deleted the overlay first.
 */
#include "shared/Spinner.h"

#include "platform/ui/look/Screen.h"
#include "platform/ui/presentation/ActivityIndicator.h"
#include "shared/Utility.h"

#include <QLabel>
#include <QPainter>

namespace {

class RoundedBox : public QWidget {
public:
    explicit RoundedBox(QWidget *parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Utility::getColor(QStringLiteral("000000")));
        painter.drawRoundedRect(rect(), 20, 20);
    }
};

} // namespace

Spinner::Spinner()
{
    const QSize screen = ui::screenSize();
    m_indicatorView = new QWidget;
    m_indicatorView->setObjectName(QStringLiteral("spinnerOverlay"));
    m_indicatorView->setAttribute(Qt::WA_TranslucentBackground);
    m_indicatorView->resize(screen);

    m_loadingView = new RoundedBox(m_indicatorView);
    m_loadingView->setObjectName(QStringLiteral("spinnerBox"));

    m_activityView = new ui::ActivityIndicator(m_loadingView, 37);
    m_activityView->setColor(Qt::white);
    m_activityView->resize(m_activityView->sizeHint());
    m_activityView->move(80, 40);

    loadingLabel = new QLabel(QStringLiteral("Loading..."), m_loadingView);
    loadingLabel->setObjectName(QStringLiteral("spinnerLabel"));
    // The label spans the box's width less 2 px on each side (2 + 196 + 2 = 200).
    loadingLabel->setGeometry(2, 100, 196, 20);
    loadingLabel->setAlignment(Qt::AlignCenter);
    QFont font = loadingLabel->font();
    font.setPixelSize(14);
    font.setBold(true);
    loadingLabel->setFont(font);
    loadingLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));

    m_activityView->startAnimating();
}

Spinner::~Spinner()
{
    delete m_indicatorView.data();
}

void Spinner::startActivityIndicator(QWidget *view)
{
    if (!m_indicatorView || !view)
        return;
    const QSize screen = ui::screenSize();
    m_indicatorView->setParent(view);
    m_indicatorView->setGeometry(0, 0, screen.width(), screen.height());
    const QPoint centre = m_indicatorView->rect().center();
    // The 200 x 150 box is centred horizontally with its top 120 above the centre: for 320 x 480
    // the centre (159, 239) puts the box at (59, 119).
    m_loadingView->setGeometry(centre.x() - 100, centre.y() - 120, 200, 150);
    m_indicatorView->show();
    m_indicatorView->raise();
    m_activityView->startAnimating();
}

void Spinner::stopActivityIndicator()
{
    if (!m_indicatorView)
        return;
    m_indicatorView->hide();
    // Detaching gives the overlay back to the Spinner alone, so deleting the view afterwards does
    // not delete the overlay.
    m_indicatorView->setParent(nullptr);
    m_activityView->stopAnimating();
}
