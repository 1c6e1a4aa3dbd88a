/*
 * Keeps one process-wide callback; appLaunched() forwards to it and does nothing while none is
 * installed.
 */
#include "shared/RatingPrompt.h"

namespace RatingPrompt {

namespace {
std::function<void()> &handler()
{
    static std::function<void()> installed;
    return installed;
}
} // namespace

void install(std::function<void()> appLaunched)
{
    handler() = std::move(appLaunched);
}

void appLaunched()
{
    if (handler())
        handler()();
}

} // namespace RatingPrompt
