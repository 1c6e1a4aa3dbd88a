/*
 * Returns the MailBackend installed in the current Environment, or else one DesktopMailBackend
 * made on first use and shared for the rest of the process.
 */
#include "platform/ui/mail/MailBackend.h"

#include "platform/foundation/Environment.h"
#include "platform/ui/mail/DesktopMailBackend.h"

namespace ui {

std::shared_ptr<MailBackend> MailBackend::current()
{
    if (auto installed = foundation::Environment::current().get<MailBackend>())
        return installed;
    static const auto desktop = std::make_shared<DesktopMailBackend>();
    return desktop;
}

} // namespace ui
