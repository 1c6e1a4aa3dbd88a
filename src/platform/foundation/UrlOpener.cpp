/*
 * Answers the installed URL opener, or else one shared DesktopUrlOpener, and implements both
 * openers: the desktop one starts xdg-open detached, and the recording one logs each URL under a
 * lock, then runs onOpen and returns answer.
 */
#include "platform/foundation/UrlOpener.h"

#include "platform/foundation/Environment.h"

#include <QProcess>

namespace foundation {

std::shared_ptr<UrlOpener> UrlOpener::current()
{
    if (auto installed = Environment::current().get<UrlOpener>())
        return installed;
    static const std::shared_ptr<UrlOpener> desktop = std::make_shared<DesktopUrlOpener>();
    return desktop;
}

bool DesktopUrlOpener::openUrl(const QUrl &url)
{
    // An invalid or relative URL is refused before any process starts.
    if (!url.isValid() || url.isRelative())
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), {QString::fromUtf8(url.toEncoded())});
}

bool RecordingUrlOpener::openUrl(const QUrl &url)
{
    {
        QMutexLocker lock(&m_mutex);
        m_opened.append(url);
    }
    if (onOpen)
        onOpen(url);
    return answer;
}

QList<QUrl> RecordingUrlOpener::opened() const
{
    QMutexLocker lock(&m_mutex);
    return m_opened;
}

} // namespace foundation
