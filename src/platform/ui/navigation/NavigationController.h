#pragma once

#include "platform/ui/navigation/ViewController.h"

#include <QList>
#include <QPointer>

class QAbstractAnimation;

namespace ui {

class NavigationBar;

// A stack of screens under a navigation bar. Pushed screens become children of the stack;
// popped ones are deleted once they have disappeared (keep a QPointer to watch them).
class NavigationController : public ViewController {
    Q_OBJECT
public:
    explicit NavigationController(ViewController *root = nullptr, QObject *parent = nullptr);
    ~NavigationController() override;

    void pushViewController(ViewController *vc, bool animated);
    // Answers the popped screen (deleted later), null when only the root is left.
    ViewController *popViewController(bool animated);
    QList<ViewController *> popToRootViewController(bool animated);
    QList<ViewController *> popToViewController(ViewController *vc, bool animated);
    // Replaces the whole stack (the last is on top).
    void setViewControllers(const QList<ViewController *> &vcs, bool animated);

    QList<ViewController *> viewControllers() const;
    ViewController *topViewController() const;
    ViewController *visibleViewController() const; // the top, or what it presents
    ViewController *rootViewController() const;

    NavigationBar *navigationBar();
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void beginAppearance(bool appearing, bool animated) override;
    void endAppearance(bool animated) override;

    bool isEditing() const override;
    void setEditing(bool editing, bool animated) override;

protected:
    void loadView() override;

private:
    void transition(ViewController *from, ViewController *to, bool forward, bool animated,
                    QList<ViewController *> removed);
    void attach(ViewController *vc);
    void layoutContent();

    QList<QPointer<ViewController>> m_stack;
    NavigationBar *m_bar = nullptr;
    QWidget *m_content = nullptr;
    bool m_barHidden = false;
    QPointer<QAbstractAnimation> m_running;
};

} // namespace ui
