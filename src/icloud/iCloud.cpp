#include "icloud/iCloud.h"

#include "platform/foundation/Environment.h"

#include <QCoreApplication>
#include <QFileInfo>

iCloud *iCloud::sharedCloud()
{
    static iCloud *instance = new iCloud(QCoreApplication::instance());
    return instance;
}

bool iCloud::hasContainer()
{
    const QString dir = foundation::Environment::current().containerDir;
    return !dir.isEmpty() && QFileInfo(dir).isDir();
}

QUrl iCloud::ubiquitousContainerURL() const
{
    return hasContainer() ? QUrl::fromLocalFile(foundation::Environment::current().containerDir) : QUrl();
}

void iCloud::setupNimbrelWithUbiquityContainer(const QString &) {}

QList<QUrl> iCloud::listCloudFiles()
{
    return {};
}

void iCloud::saveAndCloseDocumentWithName(const QString &, const QByteArray &, bool, SaveCompletion) {}
