// A block of interleaved signed 16-bit samples on its way along one output's audio path, and
// what the stages of that path share.
#pragma once

#include "binding/Handles.h"
#include "engine/audio/ChannelLayout.h"

#include <cstdint>
#include <vector>

namespace corvina::engine {

struct AudioItem {
    const uint8_t* Data = nullptr;
    int Size = 0;               // bytes
    int Channels = 0, Rate = 0; // of the samples as they are now
    // Their speakers; null: the usual layout for Channels.
    const AVChannelLayout* Layout = nullptr;
    double Time = 0; // seconds: the output's sync input when the block came
    // The source stream's "not corrected yet" mark, which the sync clears (null at the end).
    bool* SourceStarting = nullptr;
    // At the encoder: the samples it codes, and how far the stream's time moves on (less
    // than those for a last frame padded with silence).
    int Samples = 0;
    int Advance = 0;
};

// What the audio stages of one output share: the resampler to the encoder's layout and rate
// (made for the samples as they arrive), and the samples that wait for a whole encoder frame.
struct AudioPathState {
    bool Resample = false; // on once any block needed it
    ff::SwrContextPtr Resampler;
    OwnedLayout ResamplerInLayout; // what Resampler was made for
    int ResamplerInRate = 0;
    std::vector<uint8_t> WaitingSamples; // interleaved 16-bit, the encoder's layout

    // Samples the resampler still holds, at `rate`; none without one.
    int64_t HeldSamples(int rate) const;
    // Whether the block's speakers or rate differ from the encoder's.
    static bool Differs(const AVCodecContext& enc, const AudioItem& item);
    // A resampler from the block's layout and rate to the encoder's; raises the path's text.
    void EnsureResampler(const AVCodecContext& enc, const AudioItem& item);
};

} // namespace corvina::engine
