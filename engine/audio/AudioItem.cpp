#include "engine/audio/AudioItem.h"

#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"

namespace corvina::engine {

int64_t AudioPathState::HeldSamples(int rate) const {
    return Resample && Resampler ? ff::resample.swr_get_delay(Resampler.get(), rate) : 0;
}

void AudioPathState::EnsureResampler(const AVCodecContext& enc, int channels, int rate) {
    if (Resampler && ResamplerInChannels == channels && ResamplerInRate == rate)
        return;
    Resampler.reset();
    AVChannelLayout in{};
    ff::util.av_channel_layout_default(&in, channels);
    SwrContext* swr = nullptr;
    const int r =
        // The library takes the layouts by non-const pointer but does not change them.
        ff::resample.swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout*>(&enc.ch_layout),
                                         AV_SAMPLE_FMT_S16, enc.sample_rate, &in, AV_SAMPLE_FMT_S16,
                                         rate, 0, nullptr);
    ff::util.av_channel_layout_uninit(&in);
    Resampler.reset(swr);
    if (r < 0 || !swr || ff::resample.swr_init(swr) < 0) {
        Resampler.reset();
        throw ETranscodeError(
            StrFormat("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", channels, rate,
                      enc.ch_layout.nb_channels, enc.sample_rate));
    }
    ResamplerInChannels = channels;
    ResamplerInRate = rate;
}

} // namespace corvina::engine
