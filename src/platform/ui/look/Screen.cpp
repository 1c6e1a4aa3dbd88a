/*
 * Derives the device family from the MURMELO_IDIOM environment variable, trimmed and lower-cased,
 * and the fixed point size that goes with it.
 */
#include "platform/ui/look/Screen.h"

#include <QtGlobal>

namespace ui {

Idiom currentIdiom()
{
    const QByteArray idiom = qgetenv("MURMELO_IDIOM").trimmed().toLower();
    return (idiom == "pad" || idiom == "ipad" || idiom == "tablet") ? Idiom::Pad : Idiom::Phone;
}

QSize screenSize()
{
    return currentIdiom() == Idiom::Pad ? QSize(768, 1024) : QSize(375, 667);
}

} // namespace ui
