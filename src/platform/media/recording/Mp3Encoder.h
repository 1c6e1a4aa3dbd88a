#pragma once

struct lame_global_struct;

namespace media {

// An MP3 encoder (LAME) for mono 16-bit PCM. LAME's header stays inside this library; callers
// speak in these settings and get the encoded bytes.
class Mp3Encoder {
public:
    // LAME's channel modes (MPEG_mode values).
    enum class Mode { JointStereo = 1, DualChannel = 2 };
    struct Settings {
        int sampleRate = 16000;
        int bitrateKbps = 128;
        Mode mode = Mode::JointStereo;
        int quality = 2; // LAME's algorithm quality, 0 (best) to 9
        // No tag frame and no bit reservoir: every frame stands alone, so this stream's frames
        // can follow another stream's from any frame on.
        bool standaloneFrames = false;
    };

    Mp3Encoder() = default;
    ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    // Closes any earlier stream; false when LAME refuses the settings.
    bool open(const Settings &settings);
    void close();
    bool isOpen() const { return m_lame != nullptr; }

    // Output room that always suffices for encoding samples, and for the flush.
    static int outputCapacityFor(int samples) { return int(1.25 * samples) + 7200; }
    // Bytes written to out (at most capacity); negative on a LAME error.
    int encode(const short *pcm, int samples, unsigned char *out, int capacity);
    // The rest of the stream, padding included.
    int flush(unsigned char *out, int capacity);

    int frameSize() const;       // samples per frame
    int encoderDelay() const;    // samples of start-up before the input's first
    bool writesTagFrame() const; // the first frame is a tag, not audio

    lame_global_struct *handle() const { return m_lame; }

private:
    lame_global_struct *m_lame = nullptr;
};

} // namespace media
