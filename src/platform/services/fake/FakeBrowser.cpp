/*
 * Stands in for the user's browser in sign-in tests. The constructor installs a recording URL
 * opener in the environment, and each URL handed to it is loaded on a later event-loop turn.
 * load() follows 3xx Location headers itself, up to 10 hops, letting beforeRedirect rewrite each
 * target. It then records the final status and body and counts the finished load.
 */
#include "platform/services/fake/FakeBrowser.h"

#include "platform/foundation/Environment.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

namespace services::fake {

FakeBrowser::FakeBrowser(QObject *parent)
    : QObject(parent)
    , m_opener(std::make_shared<foundation::RecordingUrlOpener>())
    , m_nam(new QNetworkAccessManager(this))
{
    // Redirects stay manual so that load() sees each Location and can pass it to beforeRedirect.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // The opener can outlive this object, so the callback checks a guarded pointer before using
    // it.
    QPointer<FakeBrowser> self(this);
    m_opener->onOpen = [self](const QUrl &url) {
        // A browser opens the page after the desktop call returns.
        QTimer::singleShot(0, self, [self, url] {
            if (self && self->visit)
                self->load(url, 0);
        });
    };
    foundation::Environment::current().set<foundation::UrlOpener>(m_opener);
}

FakeBrowser::~FakeBrowser()
{
    // Another opener may have been installed since; only our own is removed.
    if (foundation::Environment::current().get<foundation::UrlOpener>() == m_opener)
        foundation::Environment::current().set<foundation::UrlOpener>(nullptr);
    m_opener->onOpen = nullptr;
}

void FakeBrowser::load(const QUrl &url, int hops)
{
    QNetworkReply *reply = m_nam->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, hops] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        // On the eleventh redirect the 3xx answer itself is recorded as the final page.
        if (status >= 300 && status < 400 && !location.isEmpty() && hops < 10) {
            QUrl next = reply->url().resolved(QUrl::fromEncoded(location));
            if (beforeRedirect)
                beforeRedirect(next);
            load(next, hops + 1);
            return;
        }
        m_lastStatus = status;
        m_lastBody = reply->readAll();
        ++m_loads;
    });
}

} // namespace services::fake
