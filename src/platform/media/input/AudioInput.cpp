/*
 * Chooses the audio input provider: the one installed in the Environment when there is one, else a
 * single system provider made on first use.
 */
#include "platform/media/input/AudioInput.h"

#include "platform/foundation/Environment.h"
#include "platform/media/input/QtAudioInput.h"

namespace media {

std::shared_ptr<AudioInputProvider> AudioInputProvider::current()
{
    if (auto installed = foundation::Environment::current().get<AudioInputProvider>())
        return installed;
    static const std::shared_ptr<AudioInputProvider> system = std::make_shared<SystemAudioInputProvider>();
    return system;
}

} // namespace media
