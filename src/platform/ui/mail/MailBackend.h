#pragma once

#include "platform/ui/mail/MailMessage.h"

#include <functional>
#include <memory>

namespace ui {

// Where composed mail goes. The installed backend is an Environment backend
// (foundation::Environment set<MailBackend>()); without one, the desktop's mail program.
class MailBackend {
public:
    using Finished = std::function<void(MailComposeResult result, const QString &error)>;
    virtual ~MailBackend() = default;

    virtual bool canSendMail() const = 0;
    // Hands the message on. done runs exactly once, later (never inside this call), on the
    // main thread.
    virtual void send(const MailMessage &message, Finished done) = 0;

    static std::shared_ptr<MailBackend> current();
};

} // namespace ui
