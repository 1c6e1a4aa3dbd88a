#pragma once

#include <QString>

class QWidget;

// A plain dark view with one centred caption, for screens that have no interface file yet.
QWidget *makePlaceholderView(const QString &caption);
