// To the encoder's layout and rate; at the end, what the resampler still holds.
#pragma once

#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"
#include "engine/audio/AudioItem.h"

#include <cstdlib>
#include <vector>

namespace corvina::engine {

class ResampleStage : public Stage<AudioItem> {
public:
    ResampleStage(RunContext& run, const AVCodecContext* enc, AudioPathState& path)
        : run_(run), enc_(enc), path_(path) {}
    const char* Name() const override { return "resample"; }

    void Take(AudioItem& item) override {
        if (!path_.Resample) {
            Emit(item);
            return;
        }
        const int encChannels = enc_->ch_layout.nb_channels;
        SwrContext* swr = path_.Resampler.get();
        const int inSamples = item.Size / (item.Channels * 2);
        const int64_t capacity =
            ff::util.av_rescale_rnd(ff::resample.swr_get_delay(swr, item.Rate) + inSamples,
                                    enc_->sample_rate, item.Rate, AV_ROUND_UP) +
            std::abs(run_.Settings().AudioSyncMethod) + 256;
        work_.resize(static_cast<size_t>(capacity) * encChannels * 2);
        uint8_t* dst = work_.data();
        const uint8_t* src = item.Data;
        const int n =
            ff::resample.swr_convert(swr, &dst, static_cast<int>(capacity), &src, inSamples);
        if (n < 0)
            throw ETranscodeError(
                StrFormat("Can not resample %d channels @ %d Hz to %d channels @ %d Hz",
                          item.Channels, item.Rate, encChannels, enc_->sample_rate));
        item.Data = work_.data();
        item.Size = n * encChannels * 2;
        item.Channels = encChannels;
        item.Layout = &enc_->ch_layout;
        item.Rate = enc_->sample_rate;
        Emit(item);
    }

    void Flush() override {
        const int channels = enc_->ch_layout.nb_channels;
        if (!path_.Resampler || channels <= 0)
            return;
        for (;;) {
            constexpr int kChunk = 4096;
            work_.resize(static_cast<size_t>(kChunk) * channels * 2);
            uint8_t* dst = work_.data();
            const int n = ff::resample.swr_convert(path_.Resampler.get(), &dst, kChunk, nullptr, 0);
            if (n <= 0)
                break;
            AudioItem rest;
            rest.Data = dst;
            rest.Size = n * channels * 2;
            rest.Channels = channels;
            rest.Layout = &enc_->ch_layout;
            rest.Rate = enc_->sample_rate;
            Emit(rest);
        }
    }

private:
    RunContext& run_;
    const AVCodecContext* enc_;
    AudioPathState& path_;
    std::vector<uint8_t> work_; // the resampler's output
};

} // namespace corvina::engine
