#include "app/AppRater.h"

#include <QCoreApplication>

AppRater *AppRater::sharedInstance()
{
    static AppRater *instance = new AppRater(QCoreApplication::instance());
    return instance;
}

void AppRater::appLaunched() {}
