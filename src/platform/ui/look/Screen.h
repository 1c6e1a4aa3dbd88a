#pragma once

#include <QSize>

namespace ui {

// The device family the UI is laid out for: a phone, or a tablet when MURMELO_IDIOM=pad.
enum class Idiom { Phone, Pad };

Idiom currentIdiom(); // read from MURMELO_IDIOM each call
inline bool isPad()
{
    return currentIdiom() == Idiom::Pad;
}

// Size of the screen in points: 375 x 667 on the phone, 768 x 1024 on the tablet.
QSize screenSize();

} // namespace ui
