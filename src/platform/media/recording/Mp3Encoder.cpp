/*
 * Wraps a LAME handle for mono 16-bit PCM: open() applies the settings and checks them, encode()
 * and flush() write MP3 bytes into buffers the caller provides, and the getters report frame
 * layout. Every call returns -1 or 0 when nothing is open.
 */
#include "platform/media/recording/Mp3Encoder.h"

#include <lame/lame.h>

namespace media {

Mp3Encoder::~Mp3Encoder()
{
    close();
}

bool Mp3Encoder::open(const Settings &settings)
{
    close();
    m_lame = lame_init();
    if (!m_lame)
        return false;
    // The stream is always set to one channel, whatever mode is chosen below.
    lame_set_num_channels(m_lame, 1);
    lame_set_in_samplerate(m_lame, settings.sampleRate);
    lame_set_brate(m_lame, settings.bitrateKbps);
    lame_set_mode(m_lame, MPEG_mode(settings.mode));
    lame_set_quality(m_lame, settings.quality);
    // Turning off the tag frame and the reservoir means no frame depends on the bytes of another.
    if (settings.standaloneFrames) {
        lame_set_bWriteVbrTag(m_lame, 0);
        lame_set_disable_reservoir(m_lame, 1);
    }
    // If LAME rejects the settings, the handle is released, so isOpen() turns false.
    if (lame_init_params(m_lame) < 0) {
        close();
        return false;
    }
    return true;
}

void Mp3Encoder::close()
{
    if (m_lame) {
        lame_close(m_lame);
        m_lame = nullptr;
    }
}

int Mp3Encoder::encode(const short *pcm, int samples, unsigned char *out, int capacity)
{
    // Mono: LAME reads the left channel only.
    return m_lame ? lame_encode_buffer(m_lame, pcm, pcm, samples, out, capacity) : -1;
}

int Mp3Encoder::flush(unsigned char *out, int capacity)
{
    return m_lame ? lame_encode_flush(m_lame, out, capacity) : -1;
}

int Mp3Encoder::frameSize() const
{
    return m_lame ? lame_get_framesize(m_lame) : 0;
}

int Mp3Encoder::encoderDelay() const
{
    return m_lame ? lame_get_encoder_delay(m_lame) : 0;
}

bool Mp3Encoder::writesTagFrame() const
{
    return m_lame && lame_get_bWriteVbrTag(m_lame);
}

} // namespace media
