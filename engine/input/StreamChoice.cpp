#include "engine/input/StreamChoice.h"

#include "binding/Binding.h"
#include "binding/Handles.h"
#include "engine/CodecLock.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace corvina::engine {

bool IsAttachedPicture(const AVStream& st) {
    return (st.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
}

bool IsUsableStream(const AVStream& st, bool copied) {
    if (IsAttachedPicture(st))
        return false;
    return copied || ff::codec.avcodec_find_decoder(st.codecpar->codec_id) != nullptr;
}

const char* UnusableReason(const AVStream& st) {
    return IsAttachedPicture(st) ? "cover art" : "no decoder for it";
}

namespace {

// What the trial reads at most: a second of the stream, within a bounded part of the file.
constexpr double kTrialSeconds = 1.0;
constexpr int64_t kTrialBytes = 8 << 20;
constexpr int kTrialPackets = 4096;

} // namespace

std::optional<bool> DecodesAtStart(const AVFormatContext& opened, int streamIndex) {
    const AVStream& target = *opened.streams[streamIndex];
    const AVCodec* codec = ff::codec.avcodec_find_decoder(target.codecpar->codec_id);
    if (!codec)
        return false;
    if (!opened.url || !opened.iformat)
        return std::nullopt;
    AVFormatContext* raw = nullptr;
    if (ff::format.avformat_open_input(&raw, opened.url, opened.iformat, nullptr) < 0)
        return std::nullopt;
    ff::InputContextPtr again(raw);
    ff::CodecContextPtr dec(ff::codec.avcodec_alloc_context3(codec));
    ff::PacketPtr pkt = ff::MakePacket();
    ff::FramePtr frame = ff::MakeFrame();
    if (!dec || !pkt || !frame ||
        ff::codec.avcodec_parameters_to_context(dec.get(), target.codecpar) < 0)
        return std::nullopt;
    dec->pkt_timebase = target.time_base;
    {
        std::lock_guard lock(CodecLock());
        if (ff::codec.avcodec_open2(dec.get(), codec, nullptr) < 0)
            return false;
    }
    // The stream is found again by its container id (track number, PID) and kind; the
    // demuxer may number streams by when it meets them.
    int64_t first = AV_NOPTS_VALUE;
    bool seen = false;
    for (int n = 0; n < kTrialPackets; n++) {
        if (ff::format.av_read_frame(again.get(), pkt.get()) < 0)
            break;
        const AVStream& st = *again->streams[pkt->stream_index];
        if (st.id == target.id && st.codecpar->codec_type == target.codecpar->codec_type) {
            seen = true;
            const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
            if (first == AV_NOPTS_VALUE)
                first = ts;
            const bool pastTrial =
                ts != AV_NOPTS_VALUE && first != AV_NOPTS_VALUE &&
                static_cast<double>(ts - first) * av_q2d(st.time_base) > kTrialSeconds;
            // A packet the decoder refuses is what is being tried: only what comes out counts.
            ff::codec.avcodec_send_packet(dec.get(), pkt.get());
            if (ff::codec.avcodec_receive_frame(dec.get(), frame.get()) >= 0)
                return true;
            if (pastTrial)
                return false;
        }
        ff::codec.av_packet_unref(pkt.get());
        if (!again->pb || again->pb->pos > kTrialBytes)
            break;
    }
    if (!seen)
        return std::nullopt;
    // What the decoder still holds (its delay) counts too.
    ff::codec.avcodec_send_packet(dec.get(), nullptr);
    return ff::codec.avcodec_receive_frame(dec.get(), frame.get()) >= 0;
}

namespace {

// Whether a program holds a stream of a kind that an output may take.
bool ProgramHolds(const AVFormatContext& ctx, const AVProgram& program, AVMediaType type) {
    for (unsigned j = 0; j < program.nb_stream_indexes; j++) {
        const unsigned index = program.stream_index[j];
        if (index < ctx.nb_streams && ctx.streams[index]->codecpar->codec_type == type &&
            IsUsableStream(*ctx.streams[index], false))
            return true;
    }
    return false;
}

// The span of a program's streams that state their start and length; AV_NOPTS_VALUE when
// none does.
int64_t ProgramSpan(const AVFormatContext& ctx, const AVProgram& program) {
    constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
    int64_t first = INT64_MAX, last = INT64_MIN;
    for (unsigned j = 0; j < program.nb_stream_indexes; j++) {
        if (program.stream_index[j] >= ctx.nb_streams)
            continue;
        const AVStream& st = *ctx.streams[program.stream_index[j]];
        if (st.start_time == AV_NOPTS_VALUE || st.duration == AV_NOPTS_VALUE || st.duration <= 0)
            continue;
        const int64_t start = ff::util.av_rescale_q(st.start_time, st.time_base, kMicroseconds);
        first = std::min(first, start);
        last =
            std::max(last, start + ff::util.av_rescale_q(st.duration, st.time_base, kMicroseconds));
    }
    return last > first ? last - first : AV_NOPTS_VALUE;
}

} // namespace

int DecodedProgram(const AVFormatContext& ctx, int programId) {
    if (programId != 0) {
        for (unsigned p = 0; p < ctx.nb_programs; p++)
            if (ctx.programs[p]->id == programId)
                return static_cast<int>(p);
        return -1;
    }
    if (ctx.nb_programs < 2)
        return -1;
    for (const AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO})
        for (unsigned p = 0; p < ctx.nb_programs; p++)
            if (ProgramHolds(ctx, *ctx.programs[p], type))
                return static_cast<int>(p);
    return -1;
}

bool InProgram(const AVFormatContext& ctx, int program, unsigned index) {
    if (program < 0 || program >= static_cast<int>(ctx.nb_programs))
        return true;
    const AVProgram& p = *ctx.programs[program];
    for (unsigned j = 0; j < p.nb_stream_indexes; j++)
        if (p.stream_index[j] == index)
            return true;
    return false;
}

int64_t PlayingDuration(const AVFormatContext& ctx, int program) {
    if (program >= 0 && program < static_cast<int>(ctx.nb_programs))
        if (const int64_t span = ProgramSpan(ctx, *ctx.programs[program]); span != AV_NOPTS_VALUE)
            return span;
    if (ctx.duration == AV_NOPTS_VALUE || ctx.duration <= 0)
        return AV_NOPTS_VALUE;
    const bool endAsDuration = ctx.iformat && std::strncmp(ctx.iformat->name, "matroska", 8) == 0;
    if (endAsDuration && ctx.start_time != AV_NOPTS_VALUE && ctx.start_time > 0 &&
        ctx.duration > ctx.start_time)
        return ctx.duration - ctx.start_time;
    return ctx.duration;
}

} // namespace corvina::engine
