#pragma once

#include <QUrl>

namespace ui {

// What the app does at the platform's lifecycle moments. Every call is on the main thread.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual bool didFinishLaunching() { return true; }
    virtual void didEnterBackground() { }
    virtual void willEnterForeground() { }
    virtual void willResignActive() { }
    virtual void didBecomeActive() { }
    virtual void willTerminate() { }
    // A URL handed to the app (a file opened from the desktop, a sign-in redirect).
    virtual bool openURL(const QUrl &) { return false; }
};

} // namespace ui
