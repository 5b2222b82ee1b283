#include "engine/audio/AudioEncodeStage.h"

#include "engine/TranscodeError.h"
#include "engine/audio/SampleConvert.h"

#include <cstring>

namespace corvina::engine {

namespace {

template <class Ptr, class Make> auto* Allocated(Ptr& p, Make make) {
    if (!p) {
        p = make();
        if (!p)
            throw ETranscodeError("av_malloc fail");
    }
    return p.get();
}

} // namespace

AudioEncodeStage::AudioEncodeStage(OutputClock& clock, AVCodecContext* enc, PacketSink& sink,
                                   std::unique_ptr<AmrNbEncoder> own)
    : clock_(clock), feed_(enc, sink, "Audio encoding failed"), own_(std::move(own)) {}

void AudioEncodeStage::Take(AudioItem& item) {
    AVCodecContext* enc = feed_.Encoder();
    const uint8_t* s16 = item.Data;
    const int samples = item.Samples;
    // Timestamps never run backwards, whatever the input's timestamps did.
    const int64_t pts = clock_.Claim(clock_.NextSlot);
    clock_.LeastNextPts = pts + samples;
    if (own_) {
        EncodeOwn(s16, samples, pts);
    } else {
        AVFrame* frame = Allocated(frame_, ff::MakeFrame);
        ff::util.av_frame_unref(frame);
        frame->format = enc->sample_fmt;
        frame->sample_rate = enc->sample_rate;
        frame->nb_samples = samples;
        if (ff::util.av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout) < 0 ||
            ff::util.av_frame_get_buffer(frame, 0) < 0)
            throw ETranscodeError("av_malloc fail");
        if (!ConvertFromS16(reinterpret_cast<const int16_t*>(s16), samples,
                            enc->ch_layout.nb_channels, enc->sample_fmt, frame->extended_data))
            throw ETranscodeError("Audio encoding failed");
        frame->pts = pts;
        feed_.Send(frame);
        ff::util.av_frame_unref(frame);
    }
    clock_.NextSlot += item.Advance;
}

void AudioEncodeStage::EncodeOwn(const uint8_t* s16, int samples, int64_t pts) {
    uint8_t coded[AmrNbEncoder::kMaxFrameBytes];
    const int n = own_->EncodeFrame(reinterpret_cast<const int16_t*>(s16), coded);
    if (n <= 0)
        throw ETranscodeError("Audio encoding failed");
    AVPacket* pkt = Allocated(packet_, ff::MakePacket);
    ff::codec.av_packet_unref(pkt);
    if (ff::codec.av_new_packet(pkt, n) < 0)
        throw ETranscodeError("av_malloc fail");
    std::memcpy(pkt->data, coded, static_cast<size_t>(n));
    pkt->pts = pkt->dts = pts;
    pkt->duration = samples;
    feed_.Sink().WriteCoded(pkt, nullptr); // a key frame, in the stream's time base there
}

void AudioEncodeStage::Flush() {
    if (!own_)
        feed_.Send(nullptr);
}

} // namespace corvina::engine
