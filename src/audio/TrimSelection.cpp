/*
 * Converts between thumb centres, seconds and label texts for the trim screen with stateless
 * functions. secondsAt maps a centre linearly onto the recording's duration, stepThumb uses it to
 * measure the current selection before clamping a drag step, and labelX places a time label over a
 * thumb.
 */
#include "audio/TrimSelection.h"

#include <algorithm>
#include <cmath>

QString TrimSelection::timeFormatted(double seconds, bool withMinutes)
{
    const double ms = seconds * 1000.0;
    // Beyond what a recording can last (or NaN) reads as 0, as a negative time does.
    const qint64 millis = std::isfinite(ms) && ms > 0 && ms < 9.0e15 ? qint64(ms) : 0;
    const qint64 whole = millis / 1000;
    const qint64 hundredths = (millis % 1000) / 10;
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Example: 75.456 s gives 75456 ms, 75 whole seconds and 45 hundredths, so "01:15.45" with
    // minutes and "15.45" without. Minutes are not wrapped, so 125 minutes print as "125".
    if (withMinutes)
        return QStringLiteral("%1:%2.%3").arg(two(millis / 60000), two(whole % 60), two(hundredths));
    return QStringLiteral("%1.%2").arg(two(whole % 60), two(hundredths));
}

double TrimSelection::secondsAt(double centreX, double containerWidth, double duration)
{
    // A zero or negative width would divide by zero, so it maps every position to 0 s. Example:
    // centre 160 of width 320 over 10 s is 5 s.
    if (containerWidth <= 0)
        return 0;
    return centreX * duration / containerWidth;
}

double TrimSelection::labelX(double centreX, double labelWidth, double containerWidth)
{
    double x = centreX - labelWidth / 2.0;
    if (x < 0)
        x = 0;
    if (x > containerWidth - labelWidth)
        x = containerWidth - labelWidth;
    return x;
}

double TrimSelection::stepThumb(Thumb thumb, double translation, double leftCentre, double rightCentre,
                                double containerWidth, double duration)
{
    const bool left = thumb == Thumb::Left;
    const double current = left ? leftCentre : rightCentre;
    const double selection = secondsAt(rightCentre, containerWidth, duration)
                             - secondsAt(leftCentre, containerWidth, duration);
    const bool inward = left ? translation > 0 : translation < 0;
    // At 1.0 s or less, an inward step leaves the thumb where it is, while outward steps still
    // pass.
    if (selection <= kMinimumSelection && inward)
        return current;

    double centre = current + translation;
    if (inward && duration > 0 && containerWidth > 0) {
        // Whole points, so positions rounded to points stay apart.
        const double gap = std::ceil(kMinimumSelection * containerWidth / duration);
        // Example: width 320 over 10 s gives a gap of 32 points; with left at 100, right at 140
        // and a step of +20, the centre of 120 is capped at 140 - 32 = 108. The outer max or min
        // keeps an inward step from moving a thumb outward when the thumbs already sit closer than
        // the gap.
        centre = left ? std::max(current, std::min(centre, rightCentre - gap))
                      : std::min(current, std::max(centre, leftCentre + gap));
    }
    if (centre <= 0)
        centre = 0;
    if (centre >= containerWidth)
        centre = containerWidth;
    return centre;
}

TrimSelection::Placement TrimSelection::resetPlacement(int screenHeight)
{
    switch (screenHeight) {
    case 1024:
        return {680, -18};
    case 896:
        return {370, -18};
    case 812:
        return {344, -18};
    case 736:
        return {374, -18};
    case 667:
        return {344, -14};
    case 568:
        return {289, -18};
    // Any other height gets the same placement as 812.
    default:
        return {344, -18};
    }
}
