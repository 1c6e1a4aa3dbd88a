#pragma once

#include <QString>

// The trim screen's rules between thumb positions, seconds and texts. Positions are thumb
// centres in the waveform container, whose width is the time axis.
class TrimSelection {
public:
    enum class Thumb { Left, Right };

    // "mm:ss.hh" with minutes, else "ss.hh" (seconds within the minute); milliseconds are
    // truncated, and a negative or undefined time reads as 0.
    static QString timeFormatted(double seconds, bool withMinutes);

    // Seconds at a centre x of the container.
    static double secondsAt(double centreX, double containerWidth, double duration);

    // Frame x of a label of labelWidth centred on centreX, kept inside the container.
    static double labelX(double centreX, double labelWidth, double containerWidth);

    // Where a thumb's centre goes after a drag step of translation points. Within a selection
    // of 1.0 s or less, steps toward the other thumb are refused; a step never brings the
    // thumbs closer than 1.0 s (so they never cross), and the centre stays inside the container.
    static double stepThumb(Thumb thumb, double translation, double leftCentre, double rightCentre,
                            double containerWidth, double duration);

    // Thumb placement on reset, by the screen's height in points: the right thumb's offset
    // from the plot's x and both thumbs' offset from the plot's y.
    struct Placement {
        int offset;
        int dy;
    };
    static Placement resetPlacement(int screenHeight);

    static constexpr double kMinimumSelection = 1.0;
};
