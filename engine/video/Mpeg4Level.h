// The profile level an MPEG-4 Part 2 stream announces: a device checks it before it plays
// the stream, so it must cover the stream's picture size, rate and bit rate.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvina::engine {

// The lowest level of Simple Profile (1 to 6, 4 standing for 4a) or, for a stream that uses
// B-frames or quarter-pel motion, of Advanced Simple Profile (0 to 5, 7 standing for 3b),
// whose limits cover a picture of width x height at fps pictures a second and bitRate bits a
// second; the profile's highest level when none does.
int Mpeg4Level(int width, int height, double fps, int64_t bitRate, bool advancedSimple);

// What an encoder is set to so that the level it announces holds for the stream it writes.
struct Mpeg4LevelRate {
    int Level = 0;
    bool Covered = false;   // a level covers the picture size and rate; else the highest
    int64_t BitRate = 0;    // the mean asked for, no more than MaxRate
    int64_t MaxRate = 0;    // the level's peak rate, or the lower one asked for
    int64_t BufferSize = 0; // bits of the level's decoder buffer, or the smaller one asked for
};

// The encoder overshoots the mean it is given, so the level is chosen for the mean (or the
// peak asked for, when there is one) and the encoder is held to that level's peak rate and
// decoder buffer. When no level covers the picture size and rate, nothing is constrained:
// the stream is beyond what the profile describes and its highest level is only the nearest.
// maxRate and bufferSize are what was asked for, 0 for none.
Mpeg4LevelRate Mpeg4LevelForStream(int width, int height, double fps, int64_t bitRate,
                                   int64_t maxRate, int64_t bufferSize, bool advancedSimple);

// The byte a stream's header gives its profile and level by: the Simple level itself (4 for
// 4a), 0xF0 plus the Advanced Simple level (0xF7 for 3b).
uint8_t ProfileLevelCode(int level, bool advancedSimple);

// Writes `code` as the profile and level of every header (start code 00 00 01 B0) in `data`:
// for encoders that announce a level of their own.
void RewriteProfileLevel(uint8_t* data, size_t size, uint8_t code);

} // namespace corvina::engine
