/*
 * Gives service addresses from the installed configuration, and falls back to one shared empty
 * configuration when the environment holds none, so current() returns an object whose values are
 * then all empty.
 */
#include "platform/services/ServiceConfiguration.h"

#include "platform/foundation/Environment.h"

namespace services {

namespace {
class EmptyConfiguration : public ServiceConfiguration {
public:
    QString value(const QString &) const override { return QString(); }
};
} // namespace

QUrl ServiceConfiguration::url(const QString &key, const QString &fallback) const
{
    const QString v = value(key).trimmed();
    QUrl u(v.isEmpty() ? fallback : v);
    // A base address never ends in "/": paths are appended to it.
    QString path = u.path();
    while (path.endsWith('/'))
        path.chop(1);
    u.setPath(path);
    return u;
}

std::shared_ptr<ServiceConfiguration> ServiceConfiguration::current()
{
    if (auto installed = foundation::Environment::current().get<ServiceConfiguration>())
        return installed;
    static const std::shared_ptr<ServiceConfiguration> empty = std::make_shared<EmptyConfiguration>();
    return empty;
}

} // namespace services
