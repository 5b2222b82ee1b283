#include "engine/video/Mpeg4Level.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace corvina::engine {

namespace {

// The limits of one level (ISO/IEC 14496-2 annex N), from the lowest up; the decoder buffer
// (VBV) in units of 16384 bits.
struct LevelLimits {
    int Level;
    int64_t FrameMacroblocks;
    int64_t MacroblocksPerSecond;
    int64_t KbitsPerSecond;
    int64_t VbvUnits;
};

constexpr int64_t kVbvUnitBits = 16384;

constexpr LevelLimits kSimple[] = {
    {1, 99, 1485, 64, 10},      {2, 396, 5940, 128, 40},     {3, 396, 11880, 384, 40},
    {4, 1200, 36000, 4000, 80}, {5, 1620, 40500, 8000, 112}, {6, 3600, 108000, 12000, 248},
};

constexpr LevelLimits kAdvancedSimple[] = {
    {0, 99, 2970, 128, 10},    {2, 396, 5940, 384, 40},   {3, 396, 11880, 768, 40},
    {7, 396, 11880, 1500, 40}, {4, 792, 23760, 3000, 80}, {5, 1620, 48600, 8000, 112},
};

struct StreamSize {
    int64_t FrameMbs;
    double MbsPerSecond;
};

StreamSize SizeOf(int width, int height, double fps) {
    const int64_t frameMbs = int64_t{(width + 15) / 16} * ((height + 15) / 16);
    return {frameMbs, static_cast<double>(frameMbs) * (fps > 0 ? fps : 0)};
}

bool CoversPicture(const LevelLimits& l, const StreamSize& s) {
    return s.FrameMbs <= l.FrameMacroblocks && s.MbsPerSecond <= l.MacroblocksPerSecond + 0.5;
}

// The lowest level covering the picture and the rate, else nullptr.
template <size_t N>
const LevelLimits* LowestCovering(const LevelLimits (&levels)[N], const StreamSize& s,
                                  int64_t kbits) {
    for (const LevelLimits& l : levels)
        if (CoversPicture(l, s) && kbits <= l.KbitsPerSecond)
            return &l;
    return nullptr;
}

template <size_t N>
Mpeg4LevelRate Choose(const LevelLimits (&levels)[N], const StreamSize& s, int64_t bitRate,
                      int64_t maxRate, int64_t bufferSize) {
    Mpeg4LevelRate r;
    r.BitRate = bitRate;
    r.MaxRate = maxRate;
    r.BufferSize = bufferSize;
    const int64_t asked = maxRate > 0 ? maxRate : bitRate;
    const LevelLimits* level = LowestCovering(levels, s, (asked + 999) / 1000);
    // A rate above every level that covers the picture: the highest level, held to it.
    if (!level && CoversPicture(levels[N - 1], s))
        level = &levels[N - 1];
    if (!level) {
        r.Level = levels[N - 1].Level;
        return r;
    }
    r.Level = level->Level;
    r.Covered = true;
    const int64_t peak = level->KbitsPerSecond * 1000;
    r.MaxRate = maxRate > 0 ? std::min(maxRate, peak) : peak;
    const int64_t buffer = level->VbvUnits * kVbvUnitBits;
    r.BufferSize = bufferSize > 0 ? std::min(bufferSize, buffer) : buffer;
    r.BitRate = std::min(bitRate, r.MaxRate);
    return r;
}

} // namespace

int Mpeg4Level(int width, int height, double fps, int64_t bitRate, bool advancedSimple) {
    const StreamSize s = SizeOf(width, height, fps);
    const int64_t kbits = (bitRate + 999) / 1000;
    const LevelLimits* level = advancedSimple ? LowestCovering(kAdvancedSimple, s, kbits)
                                              : LowestCovering(kSimple, s, kbits);
    if (level)
        return level->Level;
    return advancedSimple ? std::prev(std::end(kAdvancedSimple))->Level
                          : std::prev(std::end(kSimple))->Level;
}

Mpeg4LevelRate Mpeg4LevelForStream(int width, int height, double fps, int64_t bitRate,
                                   int64_t maxRate, int64_t bufferSize, bool advancedSimple) {
    const StreamSize s = SizeOf(width, height, fps);
    return advancedSimple ? Choose(kAdvancedSimple, s, bitRate, maxRate, bufferSize)
                          : Choose(kSimple, s, bitRate, maxRate, bufferSize);
}

uint8_t ProfileLevelCode(int level, bool advancedSimple) {
    return static_cast<uint8_t>(advancedSimple ? 0xF0 | level : level);
}

void RewriteProfileLevel(uint8_t* data, size_t size, uint8_t code) {
    for (size_t i = 0; i + 4 < size; i++)
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == 0xB0)
            data[i + 4] = code;
}

} // namespace corvina::engine
