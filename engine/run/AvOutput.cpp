// The outputs' encoding set-up and their encoders, what follows each coded packet, subtitles,
// the encoders' drain at the end, and the vstats lines.
#include "engine/StrFormat.h"
#include "engine/audio/AudioSync.h"
#include "engine/audio/SampleConvert.h"
#include "engine/run/JobRun.h"
#include "engine/video/Mpeg4Level.h"
#include "engine/video/Orientation.h"
#include "engine/video/PictureOps.h"
#include "engine/video/VideoSync.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

namespace corvina::engine {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr AVRational kMilliseconds{1, 1000};
constexpr float kQp2Lambda = 118;
constexpr size_t kSubtitleBufferSize = 65536;

// The styles text subtitles get when their decoder states none: one default style.
constexpr const char* kDefaultSubtitleHeader =
    "[Script Info]\r\n"
    "ScriptType: v4.00+\r\n"
    "PlayResX: 384\r\n"
    "PlayResY: 288\r\n"
    "ScaledBorderAndShadow: yes\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Arial,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

std::string OpenFailure(const OutputStreamState& ost) {
    return StrFormat("Error while opening codec for output stream #%d.%d - maybe incorrect "
                     "parameters such as bit_rate, rate, width or height",
                     ost.File, ost.Index);
}

bool IsVideo(const OutputStreamState& ost) {
    return ost.Enc->codec_type == AVMEDIA_TYPE_VIDEO;
}

ff::PacketPtr& Allocated(ff::PacketPtr& packet) {
    if (!packet) {
        packet = ff::MakePacket();
        if (!packet)
            throw ETranscodeError("av_malloc fail");
    }
    return packet;
}

// Encoders that pipeline whole pictures on threads of their own keep every core busy only
// with more pictures in flight than cores, as their own automatic count does. Encoders that
// cut each picture into slices, one per thread, wait for the last slice before the next
// picture; the decoder's threads share those cores, so with one slice a core a picture waits
// whenever a decoder thread holds one. Twice as many slices as cores even that out (2 cores,
// 1080p MPEG-4 Part 2: 2.01 s with two slices, 1.78 s with four); above 1440p each slice's
// buffers cost more memory than that gains, and one more slice than cores does. (The library
// warns above 16 threads.)
void SetEncoderThreads(AVCodecContext& enc, const AVCodec* codec, int threads) {
    if (threads > 1 && PipelinesPictures(codec))
        enc.thread_count = threads + threads / 2;
    else if (threads > 1 && codec && enc.codec_type == AVMEDIA_TYPE_VIDEO &&
             (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS))
        enc.thread_count = enc.width * enc.height <= kExtraThreadPixels
                               ? std::min(2 * threads, kMostSliceThreads)
                               : threads + 1;
}

// Coded packets of one output go to the run, which alone writes the files.
class OutputPacketSink final : public PacketSink {
public:
    OutputPacketSink(JobRun& run, OutputStreamState& ost) : run_(run), ost_(ost) {}
    void WriteCoded(AVPacket* pkt, const char* passStats) override {
        run_.WriteCoded(ost_, pkt, passStats);
    }

private:
    JobRun& run_;
    OutputStreamState& ost_; // an element of the run's table, which no longer grows
};

} // namespace

// ---------------------------------------------------------------- set-up

void JobRun::OpenPacketSink(OutputStreamState& ost) {
    ost.Sink = std::make_unique<OutputPacketSink>(*this, ost);
}

void JobRun::PrepareAudioEncoding(OutputStreamState& ost, InputStreamState& ist) {
    AVCodecContext* enc = ost.Enc;
    AVCodecContext* dec = ist.Dec;
    ost.ResampleFromStart = enc->sample_rate != dec->sample_rate || s_.AudioSyncMethod >= 2;

    // Decoders that can mix down themselves (the AC-3 family) are asked to; whatever still
    // differs is mixed by the resampler.
    const int encChannels = enc->ch_layout.nb_channels;
    if (encChannels > 0 && encChannels < dec->ch_layout.nb_channels) {
        AVChannelLayout layout{};
        ff::util.av_channel_layout_default(&layout, encChannels);
        char text[64];
        if (ff::util.av_channel_layout_describe(&layout, text, sizeof text) > 0)
            ff::util.av_opt_set(dec, "downmix", text, AV_OPT_SEARCH_CHILDREN); // optional
        ff::util.av_channel_layout_uninit(&layout);
    }
}

void JobRun::PrepareVideoEncoding(OutputStreamState& ost, InputStreamState& ist) {
    AVCodecContext* enc = ost.Enc;
    AVCodecContext* dec = ist.Dec;
    ConversionSetting conversion;
    const OutputStreamSetup& setup = *ost.Setup;
    conversion.PadTop = s_.PadTop + setup.FitTop;
    conversion.PadBottom = s_.PadBottom + setup.FitBottom;
    conversion.PadLeft = s_.PadLeft + setup.FitLeft;
    conversion.PadRight = s_.PadRight + setup.FitRight;
    conversion.PadColour = PadColor{s_.PadColorY, s_.PadColorU, s_.PadColorV};
    conversion.ScalerFlags = s_.ScalerFlags;
    conversion.SplitLightMapping = s_.ThreadCount > 1;
    if (void* scalerOptions = parts_.Options.ScalerOptionContext()) {
        int64_t flags = 0;
        if (ff::util.av_opt_get_int(scalerOptions, "sws_flags", 0, &flags) >= 0)
            conversion.ScalerFlags = static_cast<int>(flags);
    }

    // The picture as seen: one stored turned comes out of TurnUpright in its displayed size.
    int shownWidth = 0, shownHeight = 0;
    DisplayedSize(ist.Orient, dec->width, dec->height, shownWidth, shownHeight);
    const int srcWidth = shownWidth - s_.CropLeft - s_.CropRight;
    const int srcHeight = shownHeight - s_.CropTop - s_.CropBottom;

    // The output's colour, written into its stream; pictures of another one are converted.
    const AVCodecParameters* par = ist.St->codecpar;
    conversion.StreamColour = ColourOfStream(*par);
    const ColourDescription source =
        FillColour({}, conversion.StreamColour, shownHeight, dec->pix_fmt);
    conversion.OutColour = OutputColour(source, enc->height, enc->pix_fmt);
    enc->colorspace = conversion.OutColour.Matrix;
    enc->color_range = conversion.OutColour.Range;
    enc->color_primaries = conversion.OutColour.Primaries;
    enc->color_trc = conversion.OutColour.Transfer;

    ost.ConvertPictures = enc->width != srcWidth + conversion.PadLeft + conversion.PadRight ||
                          enc->height != srcHeight + conversion.PadTop + conversion.PadBottom ||
                          enc->pix_fmt != dec->pix_fmt ||
                          ColourConversionNeeded(source, conversion.OutColour);
    ost.Crop.Top = s_.CropTop;
    ost.Crop.Bottom = s_.CropBottom;
    ost.Crop.Left = s_.CropLeft;
    ost.Crop.Right = s_.CropRight;
    ost.Crop.StreamColour = conversion.StreamColour;
    ost.Crop.OutColour = conversion.OutColour;
    ost.Converter = std::make_unique<PictureConverter>(*enc, conversion);
    ost.Converter->Prepare(ost.ConvertPictures,
                           dec->pix_fmt != AV_PIX_FMT_NONE && srcWidth > 0 && srcHeight > 0 &&
                               CanOrient(dec->pix_fmt, ist.Orient),
                           srcWidth, srcHeight, dec->pix_fmt, source);
}

void JobRun::OpenOwnAmrEncoder(OutputStreamState& ost) {
    // The libraries lack this encoder; the engine's own takes 8000 Hz mono only.
    AVCodecContext* enc = ost.Enc;
    if (enc->sample_rate != AmrNbEncoder::kSampleRate || enc->ch_layout.nb_channels != 1)
        throw ETranscodeError(OpenFailure(ost));
    ost.OwnEncoder = AmrNbEncoder::Create(enc->bit_rate);
    if (!ost.OwnEncoder)
        throw ETranscodeError(OpenFailure(ost));
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
    enc->frame_size = AmrNbEncoder::kFrameSamples;
    enc->bit_rate = AmrNbEncoder::BitRateOfMode(ost.OwnEncoder->Mode());
    enc->time_base = AVRational{1, AmrNbEncoder::kSampleRate};
    ost.EncoderOpen = true;
}

void JobRun::SetSubtitleHeader(OutputStreamState& ost) {
    // Text subtitle encoders take their styles from a header in the decoders' form.
    AVCodecContext* enc = ost.Enc;
    const AVCodecContext* dec = ist_[ost.SourceIndex].Dec;
    const bool fromDecoder = dec && dec->subtitle_header && dec->subtitle_header_size > 0;
    const char* header =
        fromDecoder ? reinterpret_cast<const char*>(dec->subtitle_header) : kDefaultSubtitleHeader;
    const size_t size =
        fromDecoder ? static_cast<size_t>(dec->subtitle_header_size) : std::strlen(header);
    enc->subtitle_header = static_cast<uint8_t*>(ff::util.av_mallocz(size + 1));
    if (!enc->subtitle_header)
        throw ETranscodeError("av_malloc fail");
    std::memcpy(enc->subtitle_header, header, size);
    enc->subtitle_header_size = static_cast<int>(size);
}

namespace {

// The options given are applied at the open, after the context's fields: the rates that hold
// a level win over them.
void KeepHeldRates(const AVCodecContext& enc, ff::Dictionary& options) {
    ff::util.av_dict_set_int(options.Address(), "b", enc.bit_rate, 0);
    ff::util.av_dict_set_int(options.Address(), "maxrate", enc.rc_max_rate, 0);
    ff::util.av_dict_set_int(options.Address(), "bufsize", enc.rc_buffer_size, 0);
    ff::util.av_dict_set_int(options.Address(), "rc_init_occupancy",
                             enc.rc_initial_buffer_occupancy, 0);
}

} // namespace

bool JobRun::HoldMpeg4Level(AVCodecContext& enc, const AVCodec& codec, OutputStreamState& ost) {
    // The level announced must hold for the stream as written, and the encoder overshoots
    // the mean it is given: it is held to the level's peak rate and decoder buffer.
    const Mpeg4LevelRate r = Mpeg4LevelForStream(
        enc.width, enc.height, av_q2d(enc.framerate), enc.bit_rate, enc.rc_max_rate,
        enc.rc_buffer_size, enc.max_b_frames > 0 || (enc.flags & AV_CODEC_FLAG_QPEL));
    enc.level = r.Level;
    // libxvid writes a level of its own choosing whatever it is told: its headers are
    // rewritten as they leave it.
    if (std::strcmp(codec.name, "libxvid") == 0)
        ost.ProfileLevelCode =
            ProfileLevelCode(r.Level, enc.max_b_frames > 0 || (enc.flags & AV_CODEC_FLAG_QPEL));
    if (!r.Covered)
        return false;
    enc.bit_rate = r.BitRate;
    enc.rc_max_rate = r.MaxRate;
    enc.rc_buffer_size = static_cast<int>(r.BufferSize);
    // A decoder starts with its buffer three quarters full, not fuller than it can be: else
    // the first picture may be larger than the whole buffer.
    enc.rc_initial_buffer_occupancy =
        std::min(enc.rc_initial_buffer_occupancy, enc.rc_buffer_size / 4 * 3);
    events_.LogF(kLevelInfo,
                 "Output stream #%d.%d: MPEG-4 level %d, at most %lld bit/s, buffer %lld bits",
                 ost.File, ost.Index, r.Level, static_cast<long long>(r.MaxRate),
                 static_cast<long long>(r.BufferSize));
    return true;
}

void JobRun::OpenEncoder(OutputStreamState& ost) {
    AVCodecContext* enc = ost.Enc;
    const AVCodec* codec = ost.Setup->Codec;
    if (!codec)
        codec = ff::codec.avcodec_find_encoder(enc->codec_id);

    if (!codec && enc->codec_type == AVMEDIA_TYPE_AUDIO && enc->codec_id == AV_CODEC_ID_AMR_NB) {
        OpenOwnAmrEncoder(ost);
        return;
    }
    if (!codec)
        throw ETranscodeError(
            StrFormat("Unsupported codec for output stream #%d.%d", ost.File, ost.Index));

    bool levelHeld = false;
    switch (enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        enc->sample_fmt = ChooseSampleFormat(codec);
        if (enc->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && enc->ch_layout.nb_channels > 0) {
            const int channels = enc->ch_layout.nb_channels;
            ff::util.av_channel_layout_uninit(&enc->ch_layout);
            ff::util.av_channel_layout_default(&enc->ch_layout, channels);
        }
        break;
    case AVMEDIA_TYPE_VIDEO:
        if (enc->pix_fmt == AV_PIX_FMT_NONE)
            enc->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
        // Containers that take raw pictures used to get the picture structure itself; this
        // generation of the libraries has no such packet, so those containers are given
        // the rawvideo encoder and their pictures go through the ordinary encoding path.
        ost.St->sample_aspect_ratio = enc->sample_aspect_ratio;
        ost.St->avg_frame_rate = enc->framerate;
        if (enc->codec_id == AV_CODEC_ID_MPEG4 && enc->level == FF_LEVEL_UNKNOWN)
            levelHeld = HoldMpeg4Level(*enc, *codec, ost);
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        if (enc->time_base.num <= 0 || enc->time_base.den <= 0)
            enc->time_base = kMilliseconds;
        if (!enc->subtitle_header)
            SetSubtitleHeader(ost);
        break;
    default:
        break;
    }
    if (ost.StatsIn && !enc->stats_in)
        enc->stats_in = ost.StatsIn.get();

    SetEncoderThreads(*enc, codec, s_.ThreadCount);

    // avcodec_open2 consumes what it uses; the setup keeps its own copy.
    ff::Dictionary options;
    if (ost.Setup->EncoderOptions.Raw())
        ff::util.av_dict_copy(options.Address(), ost.Setup->EncoderOptions.Raw(), 0);
    if (levelHeld)
        KeepHeldRates(*enc, options);
    int r;
    {
        std::lock_guard lock(CodecLock());
        r = ff::codec.avcodec_open2(enc, codec, options.Address());
    }
    if (r < 0)
        throw ETranscodeError(OpenFailure(ost));
    if (ost.ProfileLevelCode >= 0 && enc->extradata)
        RewriteProfileLevel(enc->extradata, static_cast<size_t>(enc->extradata_size),
                            static_cast<uint8_t>(ost.ProfileLevelCode));
    // What the encoder did not take was a misspelt or foreign option: say so.
    for (const AVDictionaryEntry* e = nullptr;
         (e = ff::util.av_dict_get(options.Raw(), "", e, AV_DICT_IGNORE_SUFFIX));)
        events_.LogF(kLevelInfo, "Output stream #%d.%d: encoder option %s=%s not used", ost.File,
                     ost.Index, e->key, e->value);
    ost.EncoderOpen = true;
}

// ---------------------------------------------------------------- audio

void JobRun::DecodedAudioToS16(InputStreamState& ist, const AVFrame* frame,
                               std::vector<uint8_t>& out) {
    const int channels = frame->ch_layout.nb_channels;
    const int samples = frame->nb_samples;
    out.resize(static_cast<size_t>(std::max(samples, 0)) * std::max(channels, 0) * 2);
    if (out.empty())
        return;
    if (!ConvertToS16(frame->extended_data, static_cast<AVSampleFormat>(frame->format), samples,
                      channels, reinterpret_cast<int16_t*>(out.data()))) {
        out.clear(); // a sample format no decoder of this generation produces
        return;
    }
    ist.AudioChannels = channels;
    ist.AudioRate = frame->sample_rate;
    ChooseSourceLayout(frame->ch_layout, ist.St->codecpar->ch_layout, channels, ist.AudioLayout);
}

// ---------------------------------------------------------------- encoder output

void JobRun::WriteCoded(OutputStreamState& ost, AVPacket* pkt, const char* passStats) {
    const AVCodecContext* enc = ost.Enc;
    const int size = pkt->size;
    const bool video = IsVideo(ost);
    if (video && ost.ProfileLevelCode >= 0 && size > 0 &&
        ff::codec.av_packet_make_writable(pkt) >= 0)
        RewriteProfileLevel(pkt->data, static_cast<size_t>(pkt->size),
                            static_cast<uint8_t>(ost.ProfileLevelCode));
    if (video) {
        // What the coded picture was: quality and type from the encoder's statistics, or
        // at least the key flag.
        size_t statsSize = 0;
        const uint8_t* stats =
            ff::codec.av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &statsSize);
        if (stats && statsSize >= 5) {
            ost.LastQuality = static_cast<float>(static_cast<int32_t>(AV_RL32(stats)));
            ost.LastPictType = stats[4];
            ost.LastLumaError =
                statsSize >= 16 && stats[5] > 0 ? static_cast<int64_t>(AV_RL64(stats + 8)) : 0;
        } else {
            ost.LastPictType =
                (pkt->flags & AV_PKT_FLAG_KEY) ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
        }
        if (pkt->duration <= 0)
            pkt->duration = 1; // one frame in the encoder's time base
        if (ost.LogFile && passStats)
            std::fputs(passStats, ost.LogFile.get());
        videoSize_ += size;
    } else {
        pkt->flags |= AV_PKT_FLAG_KEY;
        audioSize_ += size;
    }
    ff::codec.av_packet_rescale_ts(pkt, enc->time_base, ost.St->time_base);
    WritePacket(ost, pkt);
    if (video && size > 0 && !s_.VstatsFileName.empty())
        WriteVstats(ost, size);
}

// ---------------------------------------------------------------- video

void JobRun::WriteVstats(OutputStreamState& ost, int frameSize) {
    if (!vstats_) {
        vstats_.reset(std::fopen(s_.VstatsFileName.c_str(), "w"));
        if (!vstats_)
            throw ETranscodeError("fopen fail: " + s_.VstatsFileName);
    }
    std::FILE* f = vstats_.get();
    const AVCodecContext* enc = ost.Enc;
    std::fprintf(f, "frame= %5d q= %2.1f ", static_cast<int>(ost.Clock.FrameNumber),
                 ost.LastQuality / kQp2Lambda);
    if (enc->flags & AV_CODEC_FLAG_PSNR) {
        const double error = static_cast<double>(ost.LastLumaError) /
                             (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0);
        std::fprintf(f, "PSNR= %6.2f ", -10.0 * std::log10(error));
    }
    std::fprintf(f, "f_size= %6d ", frameSize);
    const double tb = av_q2d(enc->time_base);
    const double time = std::max(static_cast<double>(ost.Clock.NextSlot) * tb, 0.01);
    const double bitrate = frameSize * 8 / tb / 1000.0;
    const double avgBitrate = static_cast<double>(videoSize_) * 8 / time / 1000.0;
    std::fprintf(f, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(videoSize_) / 1024, time, bitrate, avgBitrate);
    std::fprintf(f, "type= %c\n", PictTypeChar(ost.LastPictType));
}

// ---------------------------------------------------------------- subtitles

void JobRun::DoSubtitleOut(OutputStreamState& ost, InputStreamState& /*ist*/, const AVSubtitle& sub,
                           int64_t pts) {
    if (pts == AV_NOPTS_VALUE) {
        events_.Log(kLevelError, "Subtitle packets must have a pts");
        return;
    }
    // A cue that ends before it starts (its end wrapped round as an unsigned count) cannot be
    // timed: one such cue is left out rather than failing the whole file.
    if (sub.end_display_time < sub.start_display_time ||
        sub.end_display_time - sub.start_display_time > static_cast<uint32_t>(INT32_MAX)) {
        events_.Log(kLevelInfo, "A subtitle cue that ends before it starts was left out");
        return;
    }
    AVCodecContext* enc = ost.Enc;
    if (subtitleBuffer_.size() < kSubtitleBufferSize)
        subtitleBuffer_.resize(kSubtitleBufferSize);
    const AVRational tb = ost.St->time_base;
    // DVB subtitles are shown by one packet and cleared by a second one without regions.
    const bool dvb = enc->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
    for (int i = 0; i < (dvb ? 2 : 1); i++) {
        AVSubtitle copy = sub;
        if (i == 1)
            copy.num_rects = 0;
        const int size = ff::codec.avcodec_encode_subtitle(
            enc, subtitleBuffer_.data(), static_cast<int>(subtitleBuffer_.size()), &copy);
        if (size < 0) {
            events_.Log(kLevelError, "Subtitle encoding failed");
            return;
        }
        if (size == 0)
            continue;
        AVPacket* pkt = Allocated(encodedPacket_).get();
        ff::codec.av_packet_unref(pkt);
        if (ff::codec.av_new_packet(pkt, size) < 0)
            throw ETranscodeError("av_malloc fail");
        std::memcpy(pkt->data, subtitleBuffer_.data(), static_cast<size_t>(size));
        pkt->pts = ff::util.av_rescale_q(pts, kMicroseconds, tb);
        if (dvb) {
            const uint32_t shown = i == 0 ? sub.start_display_time : sub.end_display_time;
            pkt->pts += ff::util.av_rescale_q(shown, kMilliseconds, tb);
        } else if (sub.end_display_time > sub.start_display_time) {
            pkt->duration = ff::util.av_rescale_q(sub.end_display_time - sub.start_display_time,
                                                  kMilliseconds, tb);
        }
        pkt->dts = pkt->pts;
        pkt->flags |= AV_PKT_FLAG_KEY;
        WritePacket(ost, pkt);
    }
}

// ---------------------------------------------------------------- end of input

void JobRun::FlushEncoder(OutputStreamState& ost) {
    if (!ost.EncoderOpen || !ost.Enc)
        return;
    switch (ost.Enc->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
        ost.AudioPath.Flush();
        break;
    case AVMEDIA_TYPE_VIDEO:
        ost.VideoPath.Flush();
        break;
    default:
        break; // subtitle encoders hold nothing back
    }
}

} // namespace corvina::engine
