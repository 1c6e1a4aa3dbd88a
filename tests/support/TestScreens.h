#pragma once

#include <QGuiApplication>
#include <QScreen>

namespace testsupport {

// The laptop's 1280 x 800 screen that the GUI test main makes beside the large one (null elsewhere).
inline QScreen *laptopScreen()
{
    for (QScreen *screen : QGuiApplication::screens())
        if (screen->size() == QSize(1280, 800))
            return screen;
    return nullptr;
}

} // namespace testsupport
