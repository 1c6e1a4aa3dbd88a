#pragma once

#include "platform/foundation/UrlOpener.h"

#include <QList>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace services::fake {

// Stands in for the user's browser in sign-in tests: installed as the environment's URL
// opener, it loads each page it is asked to open and follows its redirects, as a browser
// whose user approves at once would. With visit off it opens nothing (the user closed the
// window). It removes itself from the environment when it goes.
class FakeBrowser : public QObject {
    Q_OBJECT
public:
    explicit FakeBrowser(QObject *parent = nullptr);
    ~FakeBrowser() override;

    bool visit = true;
    // Called with each redirect target before it is loaded; may change it.
    std::function<void(QUrl &)> beforeRedirect;

    QList<QUrl> opened() const { return m_opener->opened(); }
    // What the last page load ended on (the loopback listener's answer).
    int lastStatus() const { return m_lastStatus; }
    QByteArray lastBody() const { return m_lastBody; }
    int loadsFinished() const { return m_loads; }

private:
    void load(const QUrl &url, int hops);

    std::shared_ptr<foundation::RecordingUrlOpener> m_opener;
    QNetworkAccessManager *m_nam;
    int m_lastStatus = 0;
    QByteArray m_lastBody;
    int m_loads = 0;
};

} // namespace services::fake
