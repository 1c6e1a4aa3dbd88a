/*
 * Gives each screen a view built on first use, a four-state appearance routine and modal
 * presentation. view() runs loadView once, and beginAppearance and endAppearance move Disappeared,
 * Appearing, Appeared, Disappearing, calling the will and did hooks only on real changes.
 * presentViewController climbs to the top of the container and presented chains, then
 * presentOnTopOf wraps the view in a PresentationContainer on the window's content layer and
 * slides it in. finishDismiss reverses this, first dismissing whatever sits above, then deletes
 * the screen and its container. Alerts take their own path both ways.
 */
#include "platform/ui/navigation/ViewController.h"

#include "platform/ui/presentation/AlertController.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/navigation/NavigationController.h"
#include "platform/ui/navigation/NavigationItem.h"
#include "platform/ui/look/Screen.h"
#include "platform/ui/app/Window.h"

#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

namespace ui {

namespace {

// A full-screen or form-sheet holder of a presented view.
class PresentationContainer : public QWidget {
public:
    // The holder takes the view as its child; a full-screen holder fills its background, while a
    // sheet paints a translucent dim behind the panel instead.
    PresentationContainer(QWidget *view, bool sheet, QWidget *parent)
        : QWidget(parent)
        , m_view(view)
        , m_sheet(sheet)
    {
        setObjectName(QStringLiteral("presentation"));
        view->setParent(this);
        view->show();
        if (!sheet) {
            setAutoFillBackground(true);
        }
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        if (!m_view)
            return;
        if (!m_sheet) {
            m_view->setGeometry(rect());
            return;
        }
        // The sheet panel is at most 540 by 620 and centred; in a 1024 by 768 holder it sits at
        // (242, 74).
        const QSize panel(qMin(540, width()), qMin(620, height()));
        m_view->setGeometry(QRect(QPoint((width() - panel.width()) / 2, (height() - panel.height()) / 2), panel));
    }
    void paintEvent(QPaintEvent *) override
    {
        if (m_sheet) {
            QPainter painter(this);
            painter.fillRect(rect(), QColor(0, 0, 0, 100));
        }
    }

private:
    QPointer<QWidget> m_view;
    bool m_sheet;
};

// A presented screen hides its presenter when it is full screen, or on the phone, where a form
// sheet also fills the screen.
bool coversPresenter(const ViewController *vc)
{
    return vc->modalPresentationStyle() == ViewController::ModalPresentationStyle::FullScreen
           || currentIdiom() == Idiom::Phone;
}

void slide(QWidget *widget, bool in, std::function<void()> done, bool animated)
{
    // With no animation, with animations off, or with no parent to measure, done runs before slide
    // returns.
    if (!animated || !Animations::enabled() || !widget->parentWidget()) {
        done();
        return;
    }
    // The slide is vertical by the parent's height: coming in runs from (0, height) to (0, 0),
    // going out from (0, 0) to (0, height).
    const int height = widget->parentWidget()->height();
    auto *animation = new QPropertyAnimation(widget, "pos");
    animation->setDuration(Animations::slideDuration());
    animation->setStartValue(QPoint(0, in ? height : 0));
    animation->setEndValue(QPoint(0, in ? 0 : height));
    animation->setEasingCurve(in ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // The animation is a child of the widget and the widget is the connection's context, so if the
    // widget is destroyed first, done never runs.
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget, done] {
        widget->move(0, 0);
        done();
    });
    Animations::start(animation);
}

} // namespace

ViewController::ViewController(QObject *parent)
    : QObject(parent)
{
}

ViewController::ViewController(const QString &interfaceName, QObject *parent)
    : QObject(parent)
    , m_interfaceName(interfaceName)
{
}

ViewController::~ViewController()
{
    if (m_presented)
        delete m_presented.data();
    delete m_presentationContainer.data();
    delete m_view.data();
}

QWidget *ViewController::view()
{
    // m_loadingView stops recursion: a loadView that calls view() gets the current, possibly null,
    // view back.
    if (m_view || m_loadingView)
        return m_view;
    m_loadingView = true;
    loadView();
    // The plain-widget fallback means view() never returns null after loading, and viewDidLoad
    // runs once with a view in place.
    if (!m_view)
        setView(new QWidget);
    m_loadingView = false;
    viewDidLoad();
    return m_view;
}

void ViewController::setView(QWidget *view)
{
    m_view = view;
}

void ViewController::loadView()
{
    if (m_interfaceName.isEmpty()) {
        setView(new QWidget);
        return;
    }
    // The loader is kept so outlet lookups go through it instead of searching object names in the
    // widget tree.
    m_loader = std::make_unique<InterfaceLoader>(m_interfaceName);
    setView(m_loader->load());
}

QObject *ViewController::outletObject(const QString &name)
{
    if (m_loader)
        return m_loader->findOutlet(name);
    // Without a loader an outlet is any descendant of the view with that object name; with no view
    // yet, it is null.
    return m_view ? m_view->findChild<QObject *>(name) : nullptr;
}

QString ViewController::title() const
{
    // Reading the title never creates the navigation item; only setTitle and navigationItem() do.
    return m_navigationItem ? m_navigationItem->title() : QString();
}

void ViewController::setTitle(const QString &title)
{
    navigationItem()->setTitle(title);
}

NavigationItem *ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = new NavigationItem(this);
    return m_navigationItem;
}

NavigationController *ViewController::navigationController() const
{
    // Only the container chain is walked, not presenters, so a presented screen has no navigation
    // controller unless it sits inside one.
    for (ViewController *vc = m_parentVC; vc; vc = vc->m_parentVC)
        if (auto *nav = qobject_cast<NavigationController *>(vc))
            return nav;
    return nullptr;
}

void ViewController::setParentViewController(ViewController *parent)
{
    m_parentVC = parent;
}

void ViewController::setEditing(bool editing, bool)
{
    if (m_editing == editing)
        return;
    m_editing = editing;
    emit editingChanged(editing);
}

void ViewController::viewWillAppear(bool)
{
}
void ViewController::viewDidAppear(bool)
{
}
void ViewController::viewWillDisappear(bool)
{
}
void ViewController::viewDidDisappear(bool)
{
}

void ViewController::beginAppearance(bool appearing, bool animated)
{
    if (appearing) {
        // A repeated call in the same direction is ignored; view() makes sure the view exists
        // before viewWillAppear.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        view();
        m_appearance = Appearance::Appearing;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        viewWillDisappear(animated);
    }
}

void ViewController::endAppearance(bool animated)
{
    // Called from a settled state it does nothing, so each did hook follows its own will hook.
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(animated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(animated);
    }
}

void ViewController::presentViewController(ViewController *vc, bool animated, std::function<void()> completion)
{
    if (!vc || vc == this)
        return;
    // Alerts go to the window of the outermost container; if that container's view is not loaded,
    // null is passed as the window.
    if (auto *alert = qobject_cast<AlertController *>(vc)) {
        ViewController *root = this;
        while (root->m_parentVC)
            root = root->m_parentVC;
        alert->m_presenting = this;
        Window *window = root->isViewLoaded() ? Window::windowOf(root->view()) : nullptr;
        alert->presentOn(window, animated, std::move(completion));
        return;
    }
    // Other screens are presented from the top: climb to the outermost container, then follow the
    // presented chain. With a stack presenting A and A presenting B, a screen inside the stack
    // puts vc above B.
    ViewController *presenter = this;
    while (presenter->m_parentVC)
        presenter = presenter->m_parentVC;
    while (presenter->m_presented)
        presenter = presenter->m_presented;
    presentOnTopOf(presenter, vc, animated, std::move(completion));
}

void ViewController::presentOnTopOf(ViewController *presenter, ViewController *vc, bool animated,
                                    std::function<void()> completion)
{
    // The presenter becomes the QObject owner, and the container link is cleared because a
    // presented screen is not inside any container.
    vc->setParent(presenter);
    vc->m_parentVC = nullptr;
    presenter->m_presented = vc;
    vc->m_presenting = presenter;

    QWidget *presenterView = presenter->view();
    Window *window = Window::windowOf(presenterView);
    // A presenter not yet in a window falls back to the key window; with no window at all, the
    // holder is a top-level widget the size of the screen.
    if (!window)
        window = Window::keyWindow();
    QWidget *host = window ? window->layer(Window::Layer::Content) : nullptr;
    const bool sheet = vc->m_modalStyle == ModalPresentationStyle::FormSheet && currentIdiom() == Idiom::Pad;
    auto *container = new PresentationContainer(vc->view(), sheet, host);
    if (!host)
        container->resize(screenSize());
    else
        container->setGeometry(host->rect());
    vc->m_presentationContainer = container;
    container->raise();
    container->show();

    // The routine runs only if the presenter is on screen now, and the presenter is told it is
    // disappearing only when vc covers it.
    const bool live = presenter->isAppeared();
    const bool covers = coversPresenter(vc);
    if (live) {
        if (covers)
            presenter->beginAppearance(false, animated);
        vc->beginAppearance(true, animated);
    }
    QPointer<ViewController> guardVc = vc;
    QPointer<ViewController> guardPresenter = presenter;
    slide(
        container, true,
        [=] {
            // The presenter is finished and hidden only if vc is still what it presents; a
            // dismissal during the slide would have cleared that link.
            if (guardPresenter && covers && guardPresenter->m_presented == guardVc) {
                if (live)
                    guardPresenter->endAppearance(animated);
                if (guardPresenter->m_view)
                    guardPresenter->m_view->hide();
            }
            if (guardVc && live)
                guardVc->endAppearance(animated);
            if (completion)
                completion();
        },
        animated);
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    if (auto *alert = qobject_cast<AlertController *>(this); alert && !m_presented) {
        alert->dismiss(animated, std::move(completion));
        return;
    }
    // Dismisses what this screen presents; otherwise the nearest screen up the container chain
    // that was itself presented, so a screen inside a presented stack dismisses the stack. With
    // neither, completion runs at once.
    ViewController *target = m_presented;
    if (!target) {
        for (ViewController *vc = this; vc; vc = vc->m_parentVC)
            if (vc->m_presenting) {
                target = vc;
                break;
            }
    }
    if (!target) {
        if (completion)
            completion();
        return;
    }
    target->finishDismiss(animated, std::move(completion));
}

void ViewController::finishDismiss(bool animated, std::function<void()> completion)
{
    // Whatever this screen presents goes first, without animation.
    if (m_presented)
        m_presented->finishDismiss(false, {});

    QPointer<ViewController> presenter = m_presenting;
    const bool covers = coversPresenter(this);
    // Appearing counts as on screen, so dismissing during the present slide still runs the
    // disappear hooks.
    const bool live = isAppeared() || m_appearance == Appearance::Appearing;
    if (presenter) {
        presenter->m_presented = nullptr;
        // The presenter is shown and begins appearing before the slide, so it is already visible
        // beneath the outgoing holder.
        if (covers && presenter->m_view)
            presenter->m_view->show();
        if (live && covers)
            presenter->beginAppearance(true, animated);
    }
    if (live)
        beginAppearance(false, animated);

    QPointer<ViewController> self = this;
    QPointer<QWidget> container = m_presentationContainer;
    // After the slide the screen ends its appearance and is deleted later with its holder; then
    // the presenter finishes appearing and completion runs.
    auto done = [=] {
        if (self) {
            self->endAppearance(animated);
            if (container)
                container->hide();
            self->deleteLater();
        }
        if (container)
            container->deleteLater();
        if (presenter && live && covers)
            presenter->endAppearance(animated);
        if (completion)
            completion();
    };
    if (container)
        slide(container, false, done, animated);
    else
        done();
}

} // namespace ui
