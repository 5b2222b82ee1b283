#include "engine/video/Mpeg4Level.h"

#include <cmath>
#include <iterator>

namespace corvina::engine {

namespace {

// The limits of one level (ISO/IEC 14496-2 annex N), from the lowest up.
struct LevelLimits {
    int Level;
    int64_t FrameMacroblocks;
    int64_t MacroblocksPerSecond;
    int64_t KbitsPerSecond;
};

constexpr LevelLimits kSimple[] = {
    {1, 99, 1485, 64},      {2, 396, 5940, 128},    {3, 396, 11880, 384},
    {4, 1200, 36000, 4000}, {5, 1620, 40500, 8000}, {6, 3600, 108000, 12000},
};

constexpr LevelLimits kAdvancedSimple[] = {
    {0, 99, 2970, 128},    {2, 396, 5940, 384},   {3, 396, 11880, 768},
    {7, 396, 11880, 1500}, {4, 792, 23760, 3000}, {5, 1620, 48600, 8000},
};

template <size_t N>
int LowestCovering(const LevelLimits (&levels)[N], int64_t frameMbs, double mbsPerSecond,
                   int64_t kbits) {
    for (const LevelLimits& l : levels)
        if (frameMbs <= l.FrameMacroblocks && mbsPerSecond <= l.MacroblocksPerSecond + 0.5 &&
            kbits <= l.KbitsPerSecond)
            return l.Level;
    return levels[N - 1].Level;
}

} // namespace

int Mpeg4Level(int width, int height, double fps, int64_t bitRate, bool advancedSimple) {
    const int64_t frameMbs = int64_t{(width + 15) / 16} * ((height + 15) / 16);
    const double mbsPerSecond = static_cast<double>(frameMbs) * (fps > 0 ? fps : 0);
    const int64_t kbits = (bitRate + 999) / 1000;
    return advancedSimple ? LowestCovering(kAdvancedSimple, frameMbs, mbsPerSecond, kbits)
                          : LowestCovering(kSimple, frameMbs, mbsPerSecond, kbits);
}

} // namespace corvina::engine
