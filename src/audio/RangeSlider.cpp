/*
 * Builds a two-thumb range slider out of image labels: a background bar, a highlighted track
 * stretched between the thumb centres, two handle thumbs, and two time labels shown above them.
 * Mouse events feed begin/continue/endTrackingWithTouch. These pick a thumb, clamp its centre
 * between the slider's end and the other thumb's value less minimumRange, turn the clamped x back
 * into a value, and emit valueChanged. layoutSubviews places the thumbs from the stored values
 * through xForValue, then places the labels, pushes them apart, and sizes the highlight.
 * resizeEvent places the background again and re-runs that layout.
 */
#include "audio/RangeSlider.h"

#include "platform/ui/look/Screen.h"
#include "platform/ui/look/Image.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// The label is transparent for mouse events, so presses reach the slider's own handlers, which
// hit-test the thumbs by geometry.
QLabel *imageView(const QString &image, QWidget *parent)
{
    auto *view = new QLabel(parent);
    view->setAlignment(Qt::AlignCenter);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    ui::setImage(view, ui::Image::named(image));
    return view;
}

// The label starts with empty text. An empty label is neither placed by layoutSubviews (until its
// thumb is grabbed) nor moved by separateValueLabels.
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

RangeSlider::RangeSlider(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    _trackBackground = imageView(QStringLiteral("bar-background"), this);
    _trackBackground->setScaledContents(true);
    _track = imageView(QStringLiteral("bar-background_h"), this);
    _track->setScaledContents(true);
    // The highlight takes its image's natural size. Later code only changes its x and width, so
    // this height is kept.
    _track->resize(_track->sizeHint());
    _minThumb = imageView(QStringLiteral("handle"), this);
    _maxThumb = imageView(QStringLiteral("handle"), this);
    for (QLabel *thumb : {_minThumb, _maxThumb}) {
        // Hit-testing in beginTrackingWithTouch uses this whole 30x100 box, not just the drawn
        // handle.
        thumb->resize(30, 100);
        thumb->setObjectName(thumb == _minThumb ? QStringLiteral("minThumb") : QStringLiteral("maxThumb"));
    }
    lblMinValue = valueLabel(this);
    lblMaxVal = valueLabel(this);
    placeTrackBackground();
    // Only the highlight is centred here. The thumbs stay where they were created until
    // layoutSubviews or a resize places them.
    moveCentre(_track, width() / 2.0f, centreY());
}

void RangeSlider::placeTrackBackground()
{
    // Spans the thumbs' travel, level with them; on the tall screens centred, else from x 23.
    const int h = std::max(1, _trackBackground->sizeHint().height());
    // 46 is the 23-pixel margin on each side, the same x of 23 used for the background on shorter
    // screens.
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
    // Example: width 300 and padding 20 give a travel of 260, so value 0.5 on 0..1 lands at 20 +
    // 130 = 150. The negated comparisons also catch NaN.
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
    // This is the inverse of xForValue: x 150 gives 0 + 130/260 × 1 = 0.5. The result is not
    // clamped, so callers clamp the x first.
    return minimumValue + (x - _padding) / travel * (maximumValue - minimumValue);
}

void RangeSlider::layoutSubviews()
{
    // The thumbs come from the stored values, so a value set from outside shows only after this
    // call.
    moveCentre(_minThumb, xForValue(selectedMinimumValue), centreY());
    moveCentre(_maxThumb, xForValue(selectedMaximumValue), centreY());
    // A label shows above its thumb from the thumb's first drag on.
    if (_minThumbOn || !lblMinValue->text().isEmpty())
        moveCentre(lblMinValue, _minThumb->x() + _minThumb->width() / 2.0f, centreY() - 50);
    if (_maxThumbOn || !lblMaxVal->text().isEmpty())
        moveCentre(lblMaxVal, _maxThumb->x() + _maxThumb->width() / 2.0f, centreY() - 50);
    // The labels are separated and the highlight is sized only after both thumbs and labels stand
    // in their final places.
    separateValueLabels();
    updateTrackHighlight();
}

void RangeSlider::separateValueLabels()
{
    // Two shown labels that would print over each other stand side by side around the middle
    // of the two, the minimum's on the left, both inside the slider.
    if (lblMinValue->text().isEmpty() || lblMaxVal->text().isEmpty())
        return;
    const int gap = 4;
    const int w = lblMinValue->width();
    // The labels fit as they are when the minimum's right edge plus the gap does not reach the
    // maximum's left edge.
    if (lblMinValue->x() + w + gap <= lblMaxVal->x())
        return;
    // Example: labels 50 wide, at x 100 and x 120. The middle is (100 + 120 + 50) / 2 = 135, so
    // the minimum's label moves to 135 − 2 − 50 = 83 and the maximum's to 137.
    const int middle = (lblMinValue->x() + lblMaxVal->x() + lblMaxVal->width()) / 2;
    int left = middle - gap / 2 - w;
    // The pair is clamped so its 2w + gap width stays inside the slider. When the slider is
    // narrower than that, max(0, …) wins and the pair starts at 0.
    left = std::max(0, std::min(left, width() - 2 * w - gap));
    lblMinValue->move(left, lblMinValue->y());
    lblMaxVal->move(left + w + gap, lblMaxVal->y());
}

void RangeSlider::updateTrackHighlight()
{
    // Both ends are thumb centres, so the highlight runs centre to centre.
    const float from = _minThumb->x() + _minThumb->width() / 2.0f;
    const float to = _maxThumb->x() + _maxThumb->width() / 2.0f;
    const int centre = _track->y() + _track->height() / 2;
    const int h = _track->height();
    // The width is clamped to zero in case the maximum thumb's centre stands left of the
    // minimum's.
    _track->setGeometry(int(std::lround(from)), centre - h / 2, std::max(0, int(std::lround(to - from))), h);
}

QString RangeSlider::updateCurrentTime(float seconds)
{
    // Seconds are truncated: 125.9 gives 125, shown as "02:05". NaN or infinity shows "00:00".
    const int s = std::isfinite(seconds) ? int(seconds) : 0;
    return QString::asprintf("%02d:%02d", s / 60, s % 60);
}

bool RangeSlider::beginTrackingWithTouch(const QPointF &point)
{
    const QPoint p = point.toPoint();
    const bool onMin = _minThumb->geometry().contains(p);
    const bool onMax = _maxThumb->geometry().contains(p);
    // Both under the press: the minimum thumb for now; the drag's direction may still give
    // the other one (chooseThumbForDirection).
    _bothUnderPress = onMin && onMax;
    _pressPoint = point;
    if (onMin)
        grabThumb(_minThumb, point);
    else if (onMax)
        grabThumb(_maxThumb, point);
    // A press that misses both thumbs still returns true. continueTrackingWithTouch then returns
    // false because no thumb is on.
    return true;
}

void RangeSlider::grabThumb(QLabel *thumb, const QPointF &point)
{
    // The grabbed thumb gets the highlighted image and the other the plain one, so a later swap of
    // thumbs also swaps the images.
    for (QLabel *t : {_minThumb, _maxThumb})
        ui::setImage(t, ui::Image::named(t == thumb ? QStringLiteral("handle_h") : QStringLiteral("handle")));
    _minThumbOn = thumb == _minThumb;
    _maxThumbOn = thumb == _maxThumb;
    // Keeps the press's offset from the thumb centre: a press 5 pixels right of centre keeps the
    // thumb 5 pixels left of the pointer while dragging.
    distanceFromCenter = float(point.x()) - (thumb->x() + thumb->width() / 2.0f);
}

void RangeSlider::chooseThumbForDirection(float dx)
{
    // Of two thumbs under the press, the one that can move the way the drag goes: on a long
    // source both may stand together at an end, where one of them cannot move at all.
    const float eps = 0.5f;
    const float minX = xForValue(selectedMinimumValue);
    const float maxX = xForValue(selectedMaximumValue);
    // Moving left, the minimum thumb can go while it is above the slider's start. Moving right, it
    // can go while it is below the maximum value less minimumRange. The half-pixel epsilon ignores
    // rounding.
    const bool minCan = dx < 0 ? minX > xForValue(minimumValue) + eps
                               : minX < xForValue(selectedMaximumValue - minimumRange) - eps;
    const bool maxCan = dx > 0 ? maxX < xForValue(maximumValue) - eps
                               : maxX > xForValue(selectedMinimumValue + minimumRange) + eps;
    // The thumbs are switched only when the grabbed one cannot move and the other can. The offset
    // is re-measured from the original press point, not the current one.
    if (_minThumbOn && !minCan && maxCan)
        grabThumb(_maxThumb, _pressPoint);
    else if (_maxThumbOn && !maxCan && minCan)
        grabThumb(_minThumb, _pressPoint);
}

bool RangeSlider::continueTrackingWithTouch(const QPointF &point)
{
    if (!_minThumbOn && !_maxThumbOn)
        return false;
    // The first move with any horizontal change decides. Purely vertical moves keep both thumbs in
    // play.
    if (_bothUnderPress && point.x() != _pressPoint.x()) {
        chooseThumbForDirection(float(point.x() - _pressPoint.x()));
        _bothUnderPress = false;
    }
    float c = float(point.x()) - distanceFromCenter;
    if (_minThumbOn) {
        // The upper bound is applied first, then the lower. If the bounds cross, the thumb ends at
        // the lower bound, the slider's start.
        c = std::min(c, xForValue(selectedMaximumValue - minimumRange));
        c = std::max(c, xForValue(minimumValue));
        moveCentre(_minThumb, c, centreY());
        // The value comes from the clamped x, so it keeps the limits up to float rounding.
        // layoutSubviews then puts the thumb back at about the same x.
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
    // Only a grabbed thumb needs its plain image back.
    if (_minThumbOn)
        ui::setImage(_minThumb, ui::Image::named(QStringLiteral("handle")));
    if (_maxThumbOn)
        ui::setImage(_maxThumb, ui::Image::named(QStringLiteral("handle")));
    _minThumbOn = false;
    _maxThumbOn = false;
    _bothUnderPress = false;
}

void RangeSlider::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeTrackBackground();
    // The highlight keeps its horizontal centre and is only re-centred vertically before
    // layoutSubviews sizes it again.
    moveCentre(_track, _track->x() + _track->width() / 2.0f, centreY());
    layoutSubviews();
}

void RangeSlider::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to QWidget and start no tracking.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    beginTrackingWithTouch(event->position());
}

void RangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    // buttons() reports what is held during the move; button() is empty for move events.
    if (event->buttons() & Qt::LeftButton)
        continueTrackingWithTouch(event->position());
}

void RangeSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        endTrackingWithTouch(event->position());
}
