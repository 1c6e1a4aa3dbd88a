#include "audio/RangeSlider.h"

#include "platform/ui/app/Screen.h"
#include "platform/ui/look/Image.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

QLabel *imageView(const QString &image, QWidget *parent)
{
    auto *view = new QLabel(parent);
    view->setAlignment(Qt::AlignCenter);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setImage(view, ui::Image::named(image));
    return view;
}

QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->resize(50, 30);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPixelSize(14);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: #ffffff; background: transparent;"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

RangeSlider::RangeSlider(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    _trackBackground = imageView(QStringLiteral("bar-background"), this);
    _trackBackground->setScaledContents(true);
    _track = imageView(QStringLiteral("bar-background_h"), this);
    _track->setScaledContents(true);
    _track->resize(_track->sizeHint());
    _minThumb = imageView(QStringLiteral("handle"), this);
    _maxThumb = imageView(QStringLiteral("handle"), this);
    for (QLabel *thumb : {_minThumb, _maxThumb}) {
        thumb->resize(30, 100);
        thumb->setObjectName(thumb == _minThumb ? QStringLiteral("minThumb") : QStringLiteral("maxThumb"));
    }
    lblMinValue = valueLabel(this);
    lblMaxVal = valueLabel(this);
    placeTrackBackground();
    moveCentre(_track, width() / 2.0f, centreY());
}

void RangeSlider::placeTrackBackground()
{
    // Spans the thumbs' travel, level with them; on the tall screens centred, else from x 23.
    const int h = std::max(1, _trackBackground->sizeHint().height());
    const int w = std::max(0, width() - 46);
    _trackBackground->resize(w, h);
    if (ui::screenSize().height() > 812)
        moveCentre(_trackBackground, width() / 2.0f, centreY());
    else
        _trackBackground->move(23, int(std::lround(centreY() - h / 2.0f)));
}

void RangeSlider::moveCentre(QWidget *w, float x, float y)
{
    w->move(int(std::lround(x - w->width() / 2.0f)), int(std::lround(y - w->height() / 2.0f)));
}

float RangeSlider::xForValue(float value) const
{
    const float span = maximumValue - minimumValue;
    const float travel = float(width()) - 2 * _padding;
    if (!(span > 0) || !(travel > 0))
        return _padding;
    return _padding + travel * (value - minimumValue) / span;
}

float RangeSlider::valueForX(float x) const
{
    const float travel = float(width()) - 2 * _padding;
    if (!(travel > 0) || !(maximumValue > minimumValue))
        return minimumValue;
    return minimumValue + (x - _padding) / travel * (maximumValue - minimumValue);
}

void RangeSlider::layoutSubviews()
{
    moveCentre(_minThumb, xForValue(selectedMinimumValue), centreY());
    moveCentre(_maxThumb, xForValue(selectedMaximumValue), centreY());
    if (_minThumbOn)
        moveCentre(lblMinValue, _minThumb->x() + _minThumb->width() / 2.0f, centreY() - 50);
    if (_maxThumbOn)
        moveCentre(lblMaxVal, _maxThumb->x() + _maxThumb->width() / 2.0f, centreY() - 50);
    updateTrackHighlight();
}

void RangeSlider::updateTrackHighlight()
{
    const float from = _minThumb->x() + _minThumb->width() / 2.0f;
    const float to = _maxThumb->x() + _maxThumb->width() / 2.0f;
    const int centre = _track->y() + _track->height() / 2;
    const int h = _track->height();
    _track->setGeometry(int(std::lround(from)), centre - h / 2, std::max(0, int(std::lround(to - from))), h);
}

QString RangeSlider::updateCurrentTime(float seconds)
{
    const int s = std::isfinite(seconds) ? int(seconds) : 0;
    return QString::asprintf("%02d:%02d", s / 60, s % 60);
}

bool RangeSlider::beginTrackingWithTouch(const QPointF &point)
{
    const QPoint p = point.toPoint();
    QLabel *thumb = nullptr;
    if (_minThumb->geometry().contains(p)) {
        _minThumbOn = true;
        thumb = _minThumb;
    } else if (_maxThumb->geometry().contains(p)) {
        _maxThumbOn = true;
        thumb = _maxThumb;
    }
    if (thumb) {
        ui::setImage(thumb, ui::Image::named(QStringLiteral("handle_h")));
        distanceFromCenter = float(point.x()) - (thumb->x() + thumb->width() / 2.0f);
    }
    return true;
}

bool RangeSlider::continueTrackingWithTouch(const QPointF &point)
{
    if (!_minThumbOn && !_maxThumbOn)
        return false;
    float c = float(point.x()) - distanceFromCenter;
    if (_minThumbOn) {
        c = std::min(c, xForValue(selectedMaximumValue - minimumRange));
        c = std::max(c, xForValue(minimumValue));
        moveCentre(_minThumb, c, centreY());
        selectedMinimumValue = valueForX(c);
        lblMinValue->setText(updateCurrentTime(selectedMinimumValue));
    } else {
        c = std::max(c, xForValue(selectedMinimumValue + minimumRange));
        c = std::min(c, xForValue(maximumValue));
        moveCentre(_maxThumb, c, centreY());
        selectedMaximumValue = valueForX(c);
        lblMaxVal->setText(updateCurrentTime(selectedMaximumValue));
    }
    updateTrackHighlight();
    layoutSubviews();
    emit valueChanged();
    return true;
}

void RangeSlider::endTrackingWithTouch(const QPointF &)
{
    if (_minThumbOn)
        ui::setImage(_minThumb, ui::Image::named(QStringLiteral("handle")));
    if (_maxThumbOn)
        ui::setImage(_maxThumb, ui::Image::named(QStringLiteral("handle")));
    _minThumbOn = false;
    _maxThumbOn = false;
}

void RangeSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTrackBackground();
    moveCentre(_track, _track->x() + _track->width() / 2.0f, centreY());
    layoutSubviews();
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    beginTrackingWithTouch(event->position());
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        continueTrackingWithTouch(event->position());
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        endTrackingWithTouch(event->position());
}
