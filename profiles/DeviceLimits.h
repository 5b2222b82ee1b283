// What each device entry's device plays, as its maker published it: the output is kept within
// it (the frame made smaller at its shape, the rate divided down, the bit rates held), and the
// engine then announces the lowest MPEG-4 level that covers the stream as written.
#pragma once

#include "hosting/TranscodeOptions.h"

#include <span>
#include <string_view>

namespace corvina::profiles {

struct DeviceLimits {
    int ProfileKind;          // the catalogue entry's kind
    std::string_view Codec;   // the library's name of what the entry writes by default
    std::string_view Profile; // the codec's profile the device plays
    int HighestLevel;         // MPEG-4 Part 2 Simple level (4 is 4a), H.264 level x 10; 0 none
    int MaxWidth, MaxHeight;  // the largest frame; 0 for no limit
    double MaxFrameRate;      // pictures a second; 0 for no limit
    int MaxVideoKbps;         // the peak video bit rate; 0 for no limit
    int MaxAudioKbps;         // 0 where the device states none
};

// One row per device entry and per other entry whose players check a level (3GP, 3G2, the
// DivX and XviD AVI entries), in catalogue order.
std::span<const DeviceLimits> DeviceLimitTable();

// The row of an entry's kind, or nullptr.
const DeviceLimits* FindDeviceLimits(int profileKind);

// Keeps the options the entry's step wrote within the row: the largest frame and the highest
// rate go to the engine (which applies them to the source's size and rate), the video's mean
// is brought under its peak, the peak and a one-second decoder buffer are set, the audio's
// bit rate is capped.
void ApplyDeviceLimits(const DeviceLimits& limits, hosting::TOutputOptions& options);

} // namespace corvina::profiles
