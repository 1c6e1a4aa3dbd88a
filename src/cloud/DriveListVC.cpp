#include "cloud/DriveListVC.h"

#include "shared/PlaceholderView.h"

DriveListVC::DriveListVC(QObject *parent) : ui::ViewController(parent)
{
    setTitle(QStringLiteral("Cloud"));
}

void DriveListVC::loadView()
{
    setView(makePlaceholderView(this, title()));
}
