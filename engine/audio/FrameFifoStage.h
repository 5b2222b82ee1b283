// Whole encoder frames out of the FIFO; an encoder without a frame size (PCM) takes every
// block whole. At the end the FIFO's rest: a short last frame where the encoder takes one,
// else one padded with silence, so that nothing is lost.
#pragma once

#include "engine/StageChain.h"
#include "engine/audio/AudioItem.h"

#include <cstddef>

namespace corvina::engine {

class FrameFifoStage : public Stage<AudioItem> {
public:
    // `frameSize`: samples per encoder frame (1 or less: any); `shortLastFrame`: the encoder
    // takes a last frame shorter than that.
    FrameFifoStage(int channels, int frameSize, bool shortLastFrame, AudioPathState& path)
        : channels_(channels), frameSize_(frameSize), shortLastFrame_(shortLastFrame),
          fifo_(path.WaitingSamples) {
        fifo_.clear();
        fifo_.reserve(1024);
    }
    const char* Name() const override { return "frames"; }

    void Take(AudioItem& item) override {
        if (frameSize_ <= 1) {
            item.Samples = item.Advance = item.Size / (2 * channels_);
            if (item.Samples > 0)
                Emit(item);
            return;
        }
        fifo_.insert(fifo_.end(), item.Data, item.Data + item.Size);
        EmitWholeFrames();
    }

    void Flush() override {
        if (frameSize_ <= 1 || channels_ <= 0)
            return;
        EmitWholeFrames();
        const int rest = static_cast<int>(fifo_.size() / (2 * channels_));
        if (rest > 0) {
            if (!shortLastFrame_)
                fifo_.resize(static_cast<size_t>(frameSize_) * 2 * channels_, 0);
            AudioItem last;
            last.Data = fifo_.data();
            last.Samples = shortLastFrame_ ? rest : frameSize_;
            last.Advance = rest;
            Emit(last);
        }
        fifo_.clear();
    }

private:
    void EmitWholeFrames() {
        const size_t frameBytes = static_cast<size_t>(frameSize_) * 2 * channels_;
        size_t pos = 0;
        while (fifo_.size() - pos >= frameBytes) {
            AudioItem frame;
            frame.Data = fifo_.data() + pos;
            frame.Samples = frame.Advance = frameSize_;
            Emit(frame);
            pos += frameBytes;
        }
        fifo_.erase(fifo_.begin(), fifo_.begin() + static_cast<ptrdiff_t>(pos));
    }

    const int channels_, frameSize_;
    const bool shortLastFrame_;
    std::vector<uint8_t>& fifo_; // the path's: the sync counts what waits in it
};

} // namespace corvina::engine
