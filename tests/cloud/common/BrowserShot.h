#pragma once

// What the browser picture tools share (tools, not tests): the application set up as the app
// sets it up, a fake service started, an account stored as after an earlier sign-in, and a
// window whose stack holds a stand-in for the service list.
#include "platform/foundation/Environment.h"
#include "platform/foundation/Localization.h"
#include "platform/keychain/MemoryKeychain.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/look/Animations.h"
#include "platform/ui/look/Color.h"
#include "platform/ui/navigation/NavigationController.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>

namespace browsershot {

// After the QApplication is made: name, default environment, texts, no animations, the font.
inline void setUpApplication()
{
    QApplication::setApplicationName(QStringLiteral("Murmelo"));
    foundation::Environment::installDefault();
    foundation::loadLocalizationTable();
    ui::Animations::setEnabled(false);
    const int fontId = QFontDatabase::addApplicationFont(
        QStringLiteral("/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf"));
    if (fontId >= 0 && !QFontDatabase::applicationFontFamilies(fontId).isEmpty())
        QApplication::setFont(QFont(QFontDatabase::applicationFontFamilies(fontId).first()));
}

template <class Fake>
bool start(Fake &fake)
{
    QString error;
    if (fake.start(&error))
        return true;
    std::fprintf(stderr, "fake: %s\n", qPrintable(error));
    return false;
}

// One account in a memory keychain item of the service ("org.murmelo.<service>", "accounts").
inline void storeAccount(const QString &service, const QString &id, const QString &name, const QJsonObject &credential)
{
    auto keychain = std::make_shared<keychain::MemoryKeychain>();
    keychain->insert(QStringLiteral("org.murmelo.") + service, QStringLiteral("accounts"),
                     QJsonDocument(QJsonArray{QJsonObject{{"id", id}, {"name", name}, {"credential", credential}}})
                         .toJson(QJsonDocument::Compact));
    foundation::Environment::current().set<keychain::Keychain>(keychain);
}

// The window shown, dark, with a navigation stack on a "Cloud Drives" stand-in.
inline ui::NavigationController *showServiceList(ui::Window &window)
{
    window.setBackgroundColor(ui::colorFromHex(QStringLiteral("080808")));
    auto *list = new ui::ViewController;
    list->setTitle(QStringLiteral("Cloud Drives"));
    auto *nav = new ui::NavigationController(list);
    window.setRootViewController(nav);
    window.makeKeyAndVisible();
    return nav;
}

} // namespace browsershot
