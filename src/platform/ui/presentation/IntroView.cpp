/*
 * Shows one image per page over the whole view, with a Skip button and a row of dots. The page
 * changes through dot clicks, horizontal drags, arrow keys and space; moving past the last page,
 * Skip or Escape calls finish, which fades out, emits finished and deletes the view. showInView
 * places it over a parent and filters the parent's resizes to keep matching its size. The controls
 * are positioned from the bottom edge and are re-placed by resizes and by the setters.
 */
#include "platform/ui/presentation/IntroView.h"

#include "platform/ui/look/Animations.h"

#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>

namespace ui {

namespace {

// Dot diameter and spacing in pixels.
constexpr int kDot = 7;
constexpr int kDotGap = 9;
constexpr int kSwipe = 40; // pixels of sideways drag that turn a page

// The row of dots; a click on a dot shows that page.
class PageDots : public QWidget {
public:
    explicit PageDots(IntroView *intro)
        : QWidget(intro)
        , m_intro(intro)
    {
        setObjectName(QStringLiteral("pageControl"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < m_intro->numberOfPages(); ++i) {
            p.setBrush(i == m_intro->currentPage() ? QColor(Qt::white) : QColor(255, 255, 255, 90));
            p.drawEllipse(m_intro->dotRect(i));
        }
    }
    // Each dot's hit area is widened by 4 px sideways and 8 px vertically; with a 7 px dot and a 9
    // px gap the widened areas do not overlap.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        for (int i = 0; i < m_intro->numberOfPages(); ++i)
            if (m_intro->dotRect(i).adjusted(-4, -8, 4, 8).contains(event->position().toPoint()))
                m_intro->setCurrentPage(i);
        event->accept();
    }
    // Accepting the press keeps the click in the dots row, so IntroView does not treat it as the
    // start of a swipe.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    IntroView *m_intro;
};

} // namespace

IntroView::IntroView(const QList<Image> &pages, QWidget *parent)
    : QWidget(parent)
    , m_pages(pages)
{
    setObjectName(QStringLiteral("introView"));
    // paintEvent fills the whole view black first, so nothing below needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_skip = new QPushButton(QStringLiteral("Skip"), this);
    m_skip->setObjectName(QStringLiteral("skipButton"));
    // Keeps keyboard focus on the view, where keyPressEvent handles the keys.
    m_skip->setFocusPolicy(Qt::NoFocus);
    m_skip->setStyleSheet(QStringLiteral("QPushButton { color: white; background: transparent; border: none; "
                                         "font-size: 16px; padding: 6px 16px; }"
                                         "QPushButton:pressed { color: #bbbbbb; }"));
    connect(m_skip, &QPushButton::clicked, this, [this] { finish(true); });
    m_pageControl = new PageDots(this);
    layoutControls();
}

void IntroView::setCurrentPage(int page)
{
    // Clamped to the valid pages, and to 0 when there are none: with 3 pages, 5 becomes 2 and -1
    // becomes 0; an unchanged page emits nothing.
    page = std::clamp(page, 0, std::max(0, numberOfPages() - 1));
    if (page == m_current)
        return;
    m_current = page;
    update();
    m_pageControl->update();
    emit pageChanged(page);
}

void IntroView::setSkipButtonY(int fromBottom)
{
    // The Skip button's vertical centre sits this many pixels above the bottom edge.
    m_skipY = fromBottom;
    layoutControls();
}

void IntroView::setPageControlY(int fromBottom)
{
    m_pageControlY = fromBottom;
    layoutControls();
}

void IntroView::setSkipButtonAlignment(Qt::Alignment alignment)
{
    m_skipAlignment = alignment;
    layoutControls();
}

// The row is centred: with 3 dots the width is 3*7 + 2*9 = 39, so in a 200-wide control x0 = 80
// and page 1 starts at 96.
QRect IntroView::dotRect(int page) const
{
    const int n = numberOfPages();
    const int total = n * kDot + std::max(0, n - 1) * kDotGap;
    const int x0 = (m_pageControl->width() - total) / 2;
    return QRect(x0 + page * (kDot + kDotGap), (m_pageControl->height() - kDot) / 2, kDot, kDot);
}

void IntroView::layoutControls()
{
    const QSize skip = m_skip->sizeHint();
    int x = (width() - skip.width()) / 2;
    // Centred by default, or inset 10 px from the right or left edge.
    if (m_skipAlignment & Qt::AlignRight)
        x = width() - skip.width() - 10;
    else if (m_skipAlignment & Qt::AlignLeft)
        x = 10;
    m_skip->setGeometry(x, height() - m_skipY - skip.height() / 2, skip.width(), skip.height());
    // A 36-tall full-width strip whose centre sits m_pageControlY above the bottom.
    m_pageControl->setGeometry(0, height() - m_pageControlY - 18, width(), 36);
}

void IntroView::showInView(QWidget *parent, int durationMs)
{
    // The parent must not be null; its resizes are watched so the intro keeps covering it.
    setParent(parent);
    setGeometry(parent->rect());
    parent->installEventFilter(this);
    show();
    raise();
    setFocus(Qt::OtherFocusReason);
    // Without animations or with a non-positive duration the view appears at once.
    if (!Animations::enabled() || durationMs <= 0)
        return;
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity");
    fade->setDuration(durationMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QAbstractAnimation::finished, this, [this] { setGraphicsEffect(nullptr); });
    Animations::start(fade);
}

void IntroView::finish(bool skipped)
{
    // Guards against finishing twice, for example Escape pressed during the fade.
    if (m_finishing)
        return;
    m_finishing = true;
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    auto done = [this, skipped] {
        hide();
        emit finished(skipped);
        deleteLater();
    };
    if (!Animations::enabled()) {
        done();
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity");
    // The fade-out always takes 300 ms, whatever duration showInView used.
    fade->setDuration(300);
    fade->setStartValue(1.0);
    fade->setEndValue(0.0);
    connect(fade, &QAbstractAnimation::finished, this, done);
    Animations::start(fade);
}

void IntroView::next()
{
    // Stepping past the last page finishes as not skipped.
    if (m_current + 1 < numberOfPages())
        setCurrentPage(m_current + 1);
    else
        finish(false);
}

void IntroView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // With no pages only black is painted.
    if (m_current >= numberOfPages())
        return;
    const QPixmap picture = m_pages[m_current].pixmap();
    if (picture.isNull())
        return;
    // Fills the view, cropped at the edges if the proportions differ.
    const QSizeF scaled = QSizeF(picture.size()).scaled(size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - scaled.width()) / 2, (height() - scaled.height()) / 2, scaled.width(),
                        scaled.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(target, picture, QRectF(picture.rect()));
}

void IntroView::resizeEvent(QResizeEvent *)
{
    layoutControls();
}

void IntroView::mousePressEvent(QMouseEvent *event)
{
    // Only a left press arms a swipe.
    m_pressed = event->button() == Qt::LeftButton;
    m_pressPos = event->position().toPoint();
    event->accept();
}

void IntroView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    const int dx = event->position().toPoint().x() - m_pressPos.x();
    // Leftward drags of 40 px or more advance (and may finish); rightward ones go back; shorter
    // drags do nothing. Example: press at x 300 and release at 250 gives dx = -50, so next() runs.
    if (dx <= -kSwipe)
        next();
    else if (dx >= kSwipe)
        setCurrentPage(m_current - 1);
    event->accept();
}

void IntroView::keyPressEvent(QKeyEvent *event)
{
    // Right and Space advance, possibly finishing; Left goes back, stopping at page 0; Escape
    // counts as skipped.
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Space:
        next();
        break;
    case Qt::Key_Left:
        setCurrentPage(m_current - 1);
        break;
    case Qt::Key_Escape:
        finish(true);
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool IntroView::eventFilter(QObject *watched, QEvent *event)
{
    // Follows the parent's size for as long as the filter is installed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace ui
