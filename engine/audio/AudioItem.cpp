#include "engine/audio/AudioItem.h"

#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"

namespace corvina::engine {

int64_t AudioPathState::HeldSamples(int rate) const {
    return Resample && Resampler ? ff::resample.swr_get_delay(Resampler.get(), rate) : 0;
}

namespace {

// The block's layout, or the usual one for its count.
void BlockLayout(const AudioItem& item, OwnedLayout& out) {
    out.Reset();
    if (item.Layout && KnownLayout(*item.Layout, item.Channels) &&
        ff::util.av_channel_layout_copy(&out.Mutable(), item.Layout) >= 0)
        return;
    out.Reset();
    ff::util.av_channel_layout_default(&out.Mutable(), item.Channels);
}

} // namespace

bool AudioPathState::Differs(const AVCodecContext& enc, const AudioItem& item) {
    if (enc.ch_layout.nb_channels != item.Channels || enc.sample_rate != item.Rate)
        return true;
    OwnedLayout in;
    BlockLayout(item, in);
    return !in.Same(enc.ch_layout);
}

void AudioPathState::EnsureResampler(const AVCodecContext& enc, const AudioItem& item) {
    OwnedLayout in;
    BlockLayout(item, in);
    if (Resampler && ResamplerInRate == item.Rate && ResamplerInLayout.Same(in.Get()))
        return;
    Resampler.reset();
    SwrContext* swr = nullptr;
    // The library's default matrix: centre and surrounds at -3 dB, the LFE left out, scaled
    // down as a whole where a 16-bit output could otherwise clip.
    const int r =
        // The library takes the layouts by non-const pointer but does not change them.
        ff::resample.swr_alloc_set_opts2(
            &swr, const_cast<AVChannelLayout*>(&enc.ch_layout), AV_SAMPLE_FMT_S16, enc.sample_rate,
            const_cast<AVChannelLayout*>(&in.Get()), AV_SAMPLE_FMT_S16, item.Rate, 0, nullptr);
    Resampler.reset(swr);
    if (r < 0 || !swr || ff::resample.swr_init(swr) < 0) {
        Resampler.reset();
        throw ETranscodeError(
            StrFormat("Can not resample %d channels @ %d Hz to %d channels @ %d Hz", item.Channels,
                      item.Rate, enc.ch_layout.nb_channels, enc.sample_rate));
    }
    ResamplerInLayout = std::move(in);
    ResamplerInRate = item.Rate;
}

} // namespace corvina::engine
