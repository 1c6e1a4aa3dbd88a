#pragma once

#include <QString>

namespace media {

// Whether a recording holds any audio a player can decode (silence counts: a quiet room is
// still a take). False for a missing or empty file, one with only its header (a take killed
// before its first flush) and one that is not audio. Reads only up to the first decoded audio.
// For the app's clean-up of empty takes at start.
bool takeHoldsSound(const QString &path);

} // namespace media
