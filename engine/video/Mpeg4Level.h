// The profile level an MPEG-4 Part 2 stream announces: a device checks it before it plays
// the stream, so it must cover the stream's picture size, rate and bit rate.
#pragma once

#include <cstdint>

namespace corvina::engine {

// The lowest level of Simple Profile (1 to 6, 4 standing for 4a) or, for a stream that uses
// B-frames or quarter-pel motion, of Advanced Simple Profile (0 to 5, 7 standing for 3b),
// whose limits cover a picture of width x height at fps pictures a second and bitRate bits a
// second; the profile's highest level when none does.
int Mpeg4Level(int width, int height, double fps, int64_t bitRate, bool advancedSimple);

} // namespace corvina::engine
