/*
 * Replaces control and line-separator characters in a name with U+FFFD, copying the string only
 * when one is present.
 */
#include "platform/foundation/VisibleName.h"

namespace foundation {

namespace {

bool isShownAsReplacement(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7f && u < 0xa0) || u == 0x2028 || u == 0x2029;
}

} // namespace

QString visibleName(const QString &name)
{
    // Finds the first character to replace. A name with none is returned as given; otherwise the
    // rewrite starts there.
    qsizetype first = 0;
    while (first < name.size() && !isShownAsReplacement(name.at(first)))
        ++first;
    if (first == name.size())
        return name;
    QString shown = name;
    for (qsizetype i = first; i < shown.size(); ++i)
        if (isShownAsReplacement(shown.at(i)))
            shown[i] = QChar(QChar::ReplacementCharacter);
    return shown;
}

} // namespace foundation
