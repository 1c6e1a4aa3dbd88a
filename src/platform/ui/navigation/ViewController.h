#pragma once

#include "platform/ui/interface/InterfaceLoader.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace ui {

class NavigationController;
class NavigationItem;

// A screen: a QObject that owns a lazily created view and gets the appearance routine
// (viewWillAppear / viewDidAppear / viewWillDisappear / viewDidDisappear) from the navigation
// stack, the window and modal presentation. The routine runs only while the screen's
// container is in a shown window.
class ViewController : public QObject {
    Q_OBJECT
public:
    enum class ModalPresentationStyle { FullScreen, FormSheet };

    explicit ViewController(QObject *parent = nullptr);
    // A screen whose view is the interface file ":/ui/<interfaceName>.ui" (see InterfaceLoader;
    // "<interfaceName>_ipad" is preferred on the tablet).
    explicit ViewController(const QString &interfaceName, QObject *parent = nullptr);
    ~ViewController() override;

    // The view, loaded on first use (loadView, then viewDidLoad once).
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QString interfaceName() const { return m_interfaceName; }

    // Outlet of the interface file by object name; throws ui::MissingOutlet when absent.
    template <class T>
    T *outlet(const QString &name);

    QString title() const; // navigationItem()->title()
    void setTitle(const QString &title);
    NavigationItem *navigationItem();

    // The containing navigation stack (null when not in one) and container.
    NavigationController *navigationController() const;
    ViewController *parentViewController() const { return m_parentVC; }

    // Modal presentation. Alerts (ui::AlertController) go to the window's alerts layer;
    // anything else covers the content (FormSheet: a centred panel on the tablet, full screen
    // on the phone). Takes ownership of vc; presenting from a screen that already presents
    // something presents from the top of that chain.
    void presentViewController(ViewController *vc, bool animated, std::function<void()> completion = {});
    // Dismisses what this screen presents, or this screen itself when it is presented.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController *presentedViewController() const { return m_presented; }
    ViewController *presentingViewController() const { return m_presenting; }
    ModalPresentationStyle modalPresentationStyle() const { return m_modalStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalStyle = style; }

    virtual bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated);

    // True between viewDidAppear and viewWillDisappear.
    bool isAppeared() const { return m_appearance == Appearance::Appeared; }

    // The appearance routine; overrides call the base. Public so that containers, and the
    // app on entering the background, can run it.
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);

    // Container plumbing (navigation stack, window): sets the parent screen.
    void setParentViewController(ViewController *parent);

    // The interface loader of an interface-file screen (null otherwise, or before loading).
    InterfaceLoader *interfaceLoader() const { return m_loader.get(); }

    // Appearance transitions as containers drive them: each calls the routine only when the
    // state changes, and forwards to the visible child (overridden by containers).
    virtual void beginAppearance(bool appearing, bool animated);
    virtual void endAppearance(bool animated);

signals:
    void editingChanged(bool editing);

protected:
    // Makes the view; the default makes a plain widget, or loads the interface file.
    virtual void loadView();
    virtual void viewDidLoad() { }
    // For loadView overrides.
    void setView(QWidget *view);

private:
    friend class Window;
    friend class NavigationController;
    void presentOnTopOf(ViewController *presenter, ViewController *vc, bool animated, std::function<void()> completion);
    void finishDismiss(bool animated, std::function<void()> completion);
    QObject *outletObject(const QString &name);

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    QString m_interfaceName;
    std::unique_ptr<InterfaceLoader> m_loader;
    QPointer<QWidget> m_view;
    NavigationItem *m_navigationItem = nullptr;
    QPointer<ViewController> m_parentVC;
    QPointer<ViewController> m_presented;
    QPointer<ViewController> m_presenting;
    QPointer<QWidget> m_presentationContainer;
    ModalPresentationStyle m_modalStyle = ModalPresentationStyle::FullScreen;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_editing = false;
    bool m_loadingView = false;
};

template <class T>
T *ViewController::outlet(const QString &name)
{
    view();
    return InterfaceLoader::cast<T>(outletObject(name), name, m_interfaceName);
}

} // namespace ui
