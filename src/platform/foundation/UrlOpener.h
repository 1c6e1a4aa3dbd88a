#pragma once

#include <QList>
#include <QMutex>
#include <QUrl>

#include <functional>
#include <memory>

namespace foundation {

// Hands a URL to the desktop (the default browser for http and https). An Environment
// backend: tests install a RecordingUrlOpener.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the desktop could not be asked.
    virtual bool openUrl(const QUrl &url) = 0;

    // The installed one, or the desktop's (xdg-open) when none is installed.
    static std::shared_ptr<UrlOpener> current();
};

// xdg-open with the URL as its only argument (no shell), detached.
class DesktopUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
};

// Keeps every URL; onOpen, when set, stands in for the browser (called after the URL is kept).
class RecordingUrlOpener : public UrlOpener {
public:
    bool openUrl(const QUrl &url) override;
    QList<QUrl> opened() const;
    std::function<void(const QUrl &)> onOpen;
    bool answer = true;

private:
    mutable QMutex m_mutex;
    QList<QUrl> m_opened;
};

} // namespace foundation
