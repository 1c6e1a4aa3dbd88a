/*
 * Steps a label through a list of images on a timer owned by this object, which is parented to the
 * label. show() is the single place that records the frame and draws it. It clears the label for
 * -1 or any index outside the list.
 */
#include "platform/ui/look/ImageAnimation.h"

#include "platform/ui/look/Animations.h"

#include <QLabel>
#include <QTimerEvent>

#include <algorithm>

namespace ui {

ImageAnimation::ImageAnimation(QLabel *label)
    : QObject(label)
    , m_label(label)
{
}

void ImageAnimation::setAnimationImages(const QList<Image> &images)
{
    m_images = images;
    // Jumps to the first picture of the new list only while animating.
    if (m_animating)
        show(0);
}

void ImageAnimation::startAnimating()
{
    if (m_images.isEmpty())
        return;
    m_animating = true;
    show(0);
    // The total duration is split evenly over the frames. With no duration set, 6 images give 200
    // ms in total and a 33 ms tick. The tick never drops below 1 ms.
    const int duration = m_durationMs > 0 ? m_durationMs : int(m_images.size()) * 1000 / 30;
    if (Animations::enabled() && m_images.size() > 1)
        m_timer.start(std::max(1, duration / int(m_images.size())), this);
}

void ImageAnimation::stopAnimating()
{
    m_animating = false;
    m_timer.stop();
    show(-1);
}

void ImageAnimation::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QObject::timerEvent(event);
    show((m_frame + 1) % int(m_images.size()));
}

void ImageAnimation::show(int frame)
{
    m_frame = frame;
    // The label is held by QPointer, so once it is deleted only the frame number changes.
    if (!m_label)
        return;
    if (frame < 0 || frame >= m_images.size())
        m_label->clear();
    else
        setImage(m_label, m_images.at(frame));
}

} // namespace ui
