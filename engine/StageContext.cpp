#include "engine/StageContext.h"

#include "engine/TranscodeError.h"

namespace corvina::engine {

EncoderFeed::EncoderFeed(AVCodecContext* enc, PacketSink& sink, const char* failure)
    : enc_(enc), sink_(sink), failure_(failure) {}

void EncoderFeed::Send(const AVFrame* frame) {
    const int r = ff::codec.avcodec_send_frame(enc_, frame);
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF))
        throw ETranscodeError(failure_);
    if (!packet_) {
        packet_ = ff::MakePacket();
        if (!packet_)
            throw ETranscodeError("av_malloc fail");
    }
    AVPacket* pkt = packet_.get();
    for (;;) {
        ff::codec.av_packet_unref(pkt);
        const int got = ff::codec.avcodec_receive_packet(enc_, pkt);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return;
        if (got < 0)
            throw ETranscodeError(failure_);
        sink_.WriteCoded(pkt, enc_->stats_out);
    }
}

} // namespace corvina::engine
