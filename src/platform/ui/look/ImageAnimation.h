#pragma once

#include "platform/ui/look/Image.h"

#include <QBasicTimer>
#include <QList>
#include <QObject>
#include <QPointer>

class QLabel;

namespace ui {

// Cycles a list of pictures on a label, once per animation duration, between startAnimating()
// and stopAnimating(); stopped, the label shows nothing. With animations off the first picture
// stands still.
class ImageAnimation : public QObject {
    Q_OBJECT
public:
    explicit ImageAnimation(QLabel *label);

    void setAnimationImages(const QList<Image> &images);
    QList<Image> animationImages() const { return m_images; }
    void setAnimationDuration(int ms) { m_durationMs = ms; }
    int animationDuration() const { return m_durationMs; }

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_animating; }
    // Index of the picture on show; -1 when none.
    int currentFrame() const { return m_frame; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void show(int frame);

    QPointer<QLabel> m_label;
    QList<Image> m_images;
    int m_durationMs = 0;
    int m_frame = -1;
    bool m_animating = false;
    QBasicTimer m_timer;
};

} // namespace ui
