/*
 * Keeps a stack of child view controllers and shows the top one's view in a content area below a
 * NavigationBar. Push, pop and setViewControllers change m_stack first; if the view is loaded,
 * they call transition, which shows the new top view, switches the bar's item, sends appearance
 * calls and either finishes at once or slides the two views. The finish step hides the old view,
 * ends the appearance calls and detaches and deletes the removed controllers later. Before the
 * view is loaded, removed controllers are deleted later straight away. beginAppearance and
 * endAppearance are passed on to the top controller.
 */
#include "platform/ui/navigation/NavigationController.h"

#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationBar.h"

#include <QEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QWidget>

namespace ui {

namespace {
// Keeps every child view the size of the content area.
class ContentArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Every child widget is resized, including hidden views of controllers lower in the stack.
    void resizeEvent(QResizeEvent *) override
    {
        for (QObject *child : children())
            if (child->isWidgetType())
                static_cast<QWidget *>(child)->setGeometry(rect());
    }
};
} // namespace

NavigationController::NavigationController(ViewController *root, QObject *parent)
    : ViewController(parent)
{
    // A null root leaves the stack empty.
    if (root) {
        attach(root);
        m_stack << root;
    }
}

// Controllers still in the stack are deleted; entries whose controllers were already destroyed are
// skipped.
NavigationController::~NavigationController()
{
    // Children views go with their controllers; the content area goes with our view.
    for (const auto &vc : std::as_const(m_stack))
        if (vc)
            delete vc.data();
}

void NavigationController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("navigationView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_bar = new NavigationBar(view);
    m_content = new ContentArea(view);
    m_content->setObjectName(QStringLiteral("navigationContent"));
    layout->addWidget(m_bar);
    layout->addWidget(m_content, 1);
    // Applies any hidden state set before the view was loaded.
    m_bar->setVisible(!m_barHidden);
    setView(view);
    if (ViewController *top = topViewController()) {
        QWidget *topView = top->view();
        // Only the top controller's view is loaded here; lower ones load when they become top.
        topView->setParent(m_content);
        topView->setGeometry(m_content->rect());
        topView->show();
        m_bar->setItem(top->navigationItem());
    }
}

NavigationBar *NavigationController::navigationBar()
{
    // Calling view() runs loadView on first use, so the bar exists before it is returned.
    view();
    return m_bar;
}

// The animated flag is ignored; the bar is shown or hidden at once.
void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_barHidden = hidden;
    if (m_bar)
        m_bar->setVisible(!hidden);
}

void NavigationController::attach(ViewController *vc)
{
    // As a QObject child, the controller is deleted along with this navigation controller.
    vc->setParent(this);
    vc->setParentViewController(this);
}

QList<ViewController *> NavigationController::viewControllers() const
{
    QList<ViewController *> out;
    // m_stack holds guarded pointers, so destroyed controllers are silently dropped from every
    // query below.
    for (const auto &vc : m_stack)
        if (vc)
            out << vc.data();
    return out;
}

ViewController *NavigationController::topViewController() const
{
    const auto vcs = viewControllers();
    return vcs.isEmpty() ? nullptr : vcs.last();
}

ViewController *NavigationController::rootViewController() const
{
    const auto vcs = viewControllers();
    return vcs.isEmpty() ? nullptr : vcs.first();
}

ViewController *NavigationController::visibleViewController() const
{
    if (presentedViewController())
        return presentedViewController();
    ViewController *top = topViewController();
    if (top && top->presentedViewController())
        return top->presentedViewController();
    return top;
}

void NavigationController::pushViewController(ViewController *vc, bool animated)
{
    // A null controller, or one already in the stack, is ignored.
    if (!vc || viewControllers().contains(vc))
        return;
    ViewController *from = topViewController();
    attach(vc);
    m_stack << vc;
    if (isViewLoaded())
        transition(from, vc, true, animated, {});
}

ViewController *NavigationController::popViewController(bool animated)
{
    const auto vcs = viewControllers();
    // The root is never popped; with one controller or none, this returns null.
    if (vcs.size() <= 1)
        return nullptr;
    ViewController *from = vcs.last();
    m_stack.removeLast();
    if (isViewLoaded())
        transition(from, topViewController(), false, animated, {from});
    else {
        from->setParentViewController(nullptr);
        from->deleteLater();
    }
    return from;
}

QList<ViewController *> NavigationController::popToViewController(ViewController *vc, bool animated)
{
    const auto vcs = viewControllers();
    const int index = vcs.indexOf(vc);
    // A controller not in the stack, or already on top, changes nothing and returns an empty list.
    if (index < 0 || index == vcs.size() - 1)
        return {};
    // For [A, B, C, D] and B: index 1, removed [C, D], the stack becomes [A, B], and the
    // transition runs from D back to B.
    const QList<ViewController *> removed = vcs.mid(index + 1);
    ViewController *from = vcs.last();
    m_stack.clear();
    for (ViewController *keep : vcs.mid(0, index + 1))
        m_stack << keep;
    if (isViewLoaded())
        transition(from, vc, false, animated, removed);
    else
        for (ViewController *r : removed) {
            r->setParentViewController(nullptr);
            r->deleteLater();
        }
    return removed;
}

QList<ViewController *> NavigationController::popToRootViewController(bool animated)
{
    return popToViewController(rootViewController(), animated);
}

void NavigationController::setViewControllers(const QList<ViewController *> &vcs, bool animated)
{
    const QList<ViewController *> old = viewControllers();
    ViewController *from = topViewController();
    QList<ViewController *> removed;
    // Controllers from the old stack that are missing from the new list are detached and deleted
    // once the change is done.
    for (ViewController *vc : old)
        if (!vcs.contains(vc))
            removed << vc;
    m_stack.clear();
    for (ViewController *vc : vcs) {
        attach(vc);
        m_stack << vc;
    }
    ViewController *to = topViewController();
    // The move counts as forward when the new top was not in the old stack: [A, B] to [A, C]
    // slides forward, and [A, B] to [A] slides back. If the top is unchanged, there is no
    // transition.
    if (isViewLoaded() && from != to)
        transition(from, to, !old.contains(to), animated, removed);
    else
        for (ViewController *r : removed) {
            r->setParentViewController(nullptr);
            r->deleteLater();
        }
}

void NavigationController::transition(ViewController *from, ViewController *to, bool forward, bool animated,
                                      QList<ViewController *> removed)
{
    // A transition still running completes first.
    if (m_running)
        m_running->setCurrentTime(m_running->totalDuration());
    // Appearance calls are sent only while this controller is on screen or about to be.
    const bool live = isAppeared() || m_appearance == Appearance::Appearing;
    // The old view is used only if already loaded; to->view() loads the new one if needed.
    QWidget *fromView = from && from->isViewLoaded() ? from->view() : nullptr;
    QWidget *toView = to ? to->view() : nullptr;
    if (toView) {
        toView->setParent(m_content);
        toView->setGeometry(m_content->rect());
        toView->show();
        // The new view is raised so it covers the old one while sliding in.
        toView->raise();
    }
    // The bar switches to the new item at the start, not when the slide ends.
    m_bar->setItem(to ? to->navigationItem() : nullptr);
    if (live) {
        if (from)
            from->beginAppearance(false, animated);
        if (to)
            to->beginAppearance(true, animated);
    }

    // finish may run after the animation, by which time any of these controllers may be gone; the
    // guards let it skip them.
    QPointer<NavigationController> self = this;
    QPointer<ViewController> fromGuard = from;
    QPointer<ViewController> toGuard = to;
    QList<QPointer<ViewController>> removedGuards;
    for (ViewController *r : removed)
        removedGuards << r;
    auto finish = [=] {
        if (!self)
            return;
        // The old view is hidden unless it is still the top. Both views are moved back to 0, 0
        // because the slide leaves them offset.
        if (fromGuard && fromGuard != self->topViewController() && fromGuard->isViewLoaded()) {
            fromGuard->view()->hide();
            fromGuard->view()->move(0, 0);
        }
        if (toGuard && toGuard->isViewLoaded())
            toGuard->view()->move(0, 0);
        if (live) {
            if (fromGuard)
                fromGuard->endAppearance(animated);
            if (toGuard)
                toGuard->endAppearance(animated);
        }
        for (const auto &r : removedGuards) {
            if (!r)
                continue;
            r->setParentViewController(nullptr);
            r->deleteLater();
        }
    };

    // Finishes at once when not animated, when animations are off globally, when either view is
    // missing, or when off screen.
    if (!animated || !Animations::enabled() || !fromView || !toView || !live) {
        finish();
        return;
    }
    const int width = m_content->width();
    auto *group = new QParallelAnimationGroup;
    auto *toAnim = new QPropertyAnimation(toView, "pos", group);
    auto *fromAnim = new QPropertyAnimation(fromView, "pos", group);
    for (QPropertyAnimation *a : {toAnim, fromAnim}) {
        a->setDuration(Animations::slideDuration());
        a->setEasingCurve(QEasingCurve::OutCubic);
    }
    // Forward: the new view slides in from the right edge while the old one drifts left by a
    // third. With width 300, the new view goes from 300 to 0 and the old one from 0 to −100.
    // Backward reverses this, with the old view raised so it slides off to the right on top.
    if (forward) {
        toAnim->setStartValue(QPoint(width, 0));
        toAnim->setEndValue(QPoint(0, 0));
        fromAnim->setStartValue(QPoint(0, 0));
        fromAnim->setEndValue(QPoint(-width / 3, 0));
    } else {
        fromView->raise();
        toAnim->setStartValue(QPoint(-width / 3, 0));
        toAnim->setEndValue(QPoint(0, 0));
        fromAnim->setStartValue(QPoint(0, 0));
        fromAnim->setEndValue(QPoint(width, 0));
    }
    connect(group, &QAbstractAnimation::finished, this, finish);
    m_running = group;
    Animations::start(group);
}

void NavigationController::beginAppearance(bool appearing, bool animated)
{
    const Appearance before = m_appearance;
    ViewController::beginAppearance(appearing, animated);
    // The top controller is told only when the base call changed this controller's appearance
    // state, so repeated calls do not reach it twice.
    if (m_appearance != before)
        if (ViewController *top = topViewController())
            top->beginAppearance(appearing, animated);
}

void NavigationController::endAppearance(bool animated)
{
    const Appearance before = m_appearance;
    ViewController::endAppearance(animated);
    // As in beginAppearance, the end is passed on only when this controller's state actually
    // changed.
    if (m_appearance != before)
        if (ViewController *top = topViewController())
            top->endAppearance(animated);
}

bool NavigationController::isEditing() const
{
    return ViewController::isEditing();
}

void NavigationController::setEditing(bool editing, bool animated)
{
    ViewController::setEditing(editing, animated);
}

} // namespace ui
