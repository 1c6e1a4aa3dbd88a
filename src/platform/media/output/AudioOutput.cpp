/*
 * Picks the AudioOutputProvider: the Environment's installed one, otherwise one
 * SystemAudioOutputProvider made on first use and shared by every caller.
 */
#include "platform/media/output/AudioOutput.h"

#include "platform/foundation/Environment.h"
#include "platform/media/output/QtAudioOutput.h"

namespace media {

std::shared_ptr<AudioOutputProvider> AudioOutputProvider::current()
{
    if (auto installed = foundation::Environment::current().get<AudioOutputProvider>())
        return installed;
    static const std::shared_ptr<AudioOutputProvider> system = std::make_shared<SystemAudioOutputProvider>();
    return system;
}

} // namespace media
