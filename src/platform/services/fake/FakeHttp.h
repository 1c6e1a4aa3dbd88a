#pragma once

#include "platform/net/HttpServer.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace services::fake {

// "https://127.0.0.1:<port>" of a fake's server (http when it serves no TLS).
QUrl loopbackOrigin(const net::HttpServer &server);

// Answers a fake gives in place of the real ones, by route: each injected fault is taken by
// one request of its route, in order; a sticky one by every request until clear().
template <class Route, class Fault>
class FaultQueue {
public:
    // times < 0: sticky.
    void inject(const Route &route, const Fault &fault, int times)
    {
        if (times < 0)
            m_sticky.insert(route, fault);
        for (int i = 0; i < times; ++i)
            m_queued[route].append(fault);
    }
    void clear()
    {
        m_queued.clear();
        m_sticky.clear();
    }
    // The fault the next request of the route takes, left in place; null for none.
    const Fault *peek(const Route &route) const
    {
        if (auto sticky = m_sticky.constFind(route); sticky != m_sticky.constEnd())
            return &*sticky;
        auto it = m_queued.constFind(route);
        return it == m_queued.constEnd() || it->isEmpty() ? nullptr : &it->first();
    }
    bool take(const Route &route, Fault *fault)
    {
        if (auto sticky = m_sticky.constFind(route); sticky != m_sticky.constEnd()) {
            *fault = *sticky;
            return true;
        }
        auto it = m_queued.find(route);
        if (it == m_queued.end() || it->isEmpty())
            return false;
        *fault = it->takeFirst();
        return true;
    }

private:
    QHash<Route, QList<Fault>> m_queued;
    QHash<Route, Fault> m_sticky;
};

// How many of the requests a fake saw went to the route.
template <class Seen, class Route>
int countRoute(const QList<Seen> &seen, const Route &route)
{
    int n = 0;
    for (const Seen &s : seen)
        n += s.route == route;
    return n;
}

} // namespace services::fake
