/*
 * Keeps an overlay widget's input mask equal to the union of its visible direct children, so
 * clicks on the rest of the overlay fall through to whatever lies beneath.
 * passClicksThroughEmptyArea attaches one ChildMask to the overlay. The ChildMask filters events
 * of the overlay and of each direct child, and rebuilds the whole mask after any event that can
 * change where a child sits.
 */
#include "platform/ui/look/ClickThrough.h"

#include <QChildEvent>
#include <QEvent>
#include <QObject>
#include <QRegion>
#include <QVariant>
#include <QWidget>

namespace ui {
namespace {

class ChildMask : public QObject {
public:
    // Parented to the overlay, so it is deleted with it. Children that exist now are watched here;
    // later ones are picked up on ChildAdded.
    explicit ChildMask(QWidget *overlay)
        : QObject(overlay)
        , m_overlay(overlay)
    {
        overlay->installEventFilter(this);
        for (QWidget *child : overlay->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == m_overlay) {
                // Only direct children of the overlay get a filter. A child added to one of those
                // children just triggers a recompute.
                if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(event)->child()))
                    w->installEventFilter(this);
            }
            update();
            break;
        case QEvent::ChildRemoved:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
            update();
            break;
        default:
            break;
        }
        // Returning false lets every event go on to its widget.
        return false;
    }

private:
    void update()
    {
        QRegion region;
        for (QWidget *child : m_overlay->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // isHidden is the child's own hidden flag, so a child still counts while the overlay
            // itself is hidden.
            if (!child->isHidden())
                region += child->geometry();
        }
        // An empty mask means "no mask" to Qt; keep one pixel outside the overlay instead.
        if (region.isEmpty())
            region = QRegion(-1, -1, 1, 1);
        m_overlay->setMask(region);
    }

    QWidget *m_overlay;
};

} // namespace

void passClicksThroughEmptyArea(QWidget *overlay)
{
    // The property makes a second call a no-op, so one overlay never gets two masks.
    if (!overlay || overlay->property("passesClicksThrough").toBool())
        return;
    overlay->setProperty("passesClicksThrough", true);
    new ChildMask(overlay);
}

} // namespace ui
