#include "settings/SettingViewController.h"

#include "shared/PlaceholderView.h"

SettingViewController::SettingViewController(QObject *parent) : ui::ViewController(parent)
{
    setTitle(QStringLiteral("Settings"));
}

void SettingViewController::loadView()
{
    setView(makePlaceholderView(this, title()));
}
