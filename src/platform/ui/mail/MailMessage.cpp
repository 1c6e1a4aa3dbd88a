/*
 * Checks that a string is one plain mail address: bounded length, no leading option or URI form,
 * none of the excluded characters, and one inner '@'.
 */
#include "platform/ui/mail/MailMessage.h"

namespace ui {

bool isValidMailAddress(const QString &address)
{
    if (address.isEmpty() || address.size() > 320 || address.startsWith(u'-')
        || address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        return false;
    for (QChar c : address) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace() || c == u'<' || c == u'>' || c == u',' || c == u';'
            || c == u'"' || c == u'\\')
            return false;
    }
    // There must be exactly one '@', with text on both sides: "a@b" passes, while "@b", "a@" and
    // "a@b@c" fail.
    const qsizetype at = address.lastIndexOf(u'@');
    return at > 0 && at < address.size() - 1 && address.indexOf(u'@') == at;
}

} // namespace ui
