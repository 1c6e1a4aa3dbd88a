#include "audio/RecordingController.h"

#include "shared/PlaceholderView.h"

RecordingController::RecordingController(QObject *parent) : ui::ViewController(parent)
{
    setTitle(QStringLiteral("Record"));
}

void RecordingController::loadView()
{
    setView(makePlaceholderView(this, title()));
}
