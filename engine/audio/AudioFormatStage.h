// The block's speakers and rate as decoded (a stream may decode at another rate than it
// announced); a resampler for the encoder's when they differ.
#pragma once

#include "engine/StageChain.h"
#include "engine/audio/AudioItem.h"

namespace corvina::engine {

class AudioFormatStage : public Stage<AudioItem> {
public:
    AudioFormatStage(const AVCodecContext* enc, AudioPathState& path) : enc_(enc), path_(path) {}
    const char* Name() const override { return "format"; }

    void Take(AudioItem& item) override {
        if (!item.Data || item.Size <= 0 || enc_->ch_layout.nb_channels <= 0 ||
            enc_->sample_rate <= 0 || item.Channels <= 0 || item.Rate <= 0)
            return;
        if (AudioPathState::Differs(*enc_, item))
            path_.Resample = true;
        if (path_.Resample)
            path_.EnsureResampler(*enc_, item);
        Emit(item);
    }

private:
    const AVCodecContext* enc_;
    AudioPathState& path_;
};

} // namespace corvina::engine
