#pragma once

#include <QString>

class QWidget;
namespace ui {
class ViewController;
}

// A plain dark view with one centred caption, for screens that have no interface file yet.
// Its "Close" button takes owner away again: popped when it was pushed, dismissed when it
// was presented, so the user is never left on it.
QWidget *makePlaceholderView(ui::ViewController *owner, const QString &caption);
