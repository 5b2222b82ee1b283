// Creating an output: container, the streams the settings ask for, metadata, the file.
#include "engine/output/JobOutputs.h"

#include "engine/LibraryErrors.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"
#include "engine/output/OutputNames.h"
#include "engine/output/PictureShape.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <numeric>

namespace corvina::engine {

namespace {

constexpr int kQp2Lambda = 118;

// Containers that carry text subtitles though their muxer names no subtitle codec.
struct TextSubtitleRow {
    const char* Muxer;
    AVCodecID Codec;
};
constexpr TextSubtitleRow kTextSubtitleContainers[] = {
    {"mp4", AV_CODEC_ID_MOV_TEXT}, {"ipod", AV_CODEC_ID_MOV_TEXT}, {"mov", AV_CODEC_ID_MOV_TEXT},
    {"3gp", AV_CODEC_ID_MOV_TEXT}, {"3g2", AV_CODEC_ID_MOV_TEXT},  {"psp", AV_CODEC_ID_MOV_TEXT},
};

void SetLanguage(AVStream* st, const std::string& language) {
    if (!language.empty())
        ff::util.av_dict_set(&st->metadata, "language", language.substr(0, 3).c_str(), 0);
}

void OrFlags(void* optionContext, const char* name, int64_t bits) {
    if (!optionContext)
        return;
    int64_t value = 0;
    if (ff::util.av_opt_get_int(optionContext, name, 0, &value) >= 0)
        ff::util.av_opt_set_int(optionContext, name, value | bits, 0);
}

} // namespace

AVRational NearestSupportedRate(const AVRational* rates, AVRational fps) {
    AVRational best = rates[0];
    double bestDiff = -1;
    for (const AVRational* r = rates; r->num || r->den; r++) {
        const double diff = std::fabs(av_q2d(*r) - av_q2d(fps));
        if (bestDiff < 0 || diff < bestDiff) {
            best = *r;
            bestDiff = diff;
        }
    }
    return best;
}

AVRational WithinHighestRate(AVRational fps, AVRational highest) {
    if (highest.num <= 0 || highest.den <= 0 || fps.num <= 0 || fps.den <= 0)
        return fps;
    // A hair's tolerance: 30000/1001 is within a limit of 30.
    const double ratio = av_q2d(fps) / av_q2d(highest);
    if (ratio <= 1.0005)
        return fps;
    const int divisor = static_cast<int>(std::ceil(ratio - 0.0005));
    const int64_t den = int64_t{fps.den} * divisor;
    const int64_t common = std::gcd(int64_t{fps.num}, den);
    return AVRational{static_cast<int>(fps.num / common), static_cast<int>(den / common)};
}

std::vector<RcOverride> ParseRcOverride(const std::string& text) {
    std::vector<RcOverride> out;
    const char* p = text.c_str();
    while (p && *p) {
        int start, end, q;
        if (std::sscanf(p, "%d,%d,%d", &start, &end, &q) != 3)
            throw ETranscodeError("error parsing rc_override");
        RcOverride o{};
        o.start_frame = start;
        o.end_frame = end;
        if (q > 0) {
            o.qscale = q;
            o.quality_factor = 1.0f;
        } else {
            o.qscale = 0;
            o.quality_factor = -q / 100.0f;
        }
        out.push_back(o);
        p = std::strchr(p, '/');
        if (p)
            p++;
    }
    return out;
}

namespace {

// The encoder context takes ownership of buffers allocated with the library's allocator.
template <typename T> T* LibraryCopy(const T* data, size_t count) {
    T* copy = static_cast<T*>(ff::util.av_malloc(sizeof(T) * count));
    if (!copy)
        throw ETranscodeError("Could not alloc stream");
    std::memcpy(copy, data, sizeof(T) * count);
    return copy;
}

} // namespace

OutputFile::~OutputFile() {
    if (!Ctx)
        return;
    if (FileOpened)
        ff::format.avio_closep(&Ctx->pb);
    Ctx.reset();
    // Still held here means it never got its final name: a job that failed, stopped before
    // its first packet, or never ran. What it wrote is no result.
    Part.Discard();
}

void JobOutputs::NewStreamOnLast(AVMediaType type, JobOptions& options) {
    if (files_.empty())
        throw ETranscodeError("At least one output file must be specified");
    NewStream(type, *files_.back(), options);
}

void JobOutputs::DiscardUnwritten() {
    for (auto& out : files_)
        if (out->Ctx && !AnyPacketWritten(*out->Ctx))
            out->DeleteOnClose = true;
}

void JobOutputs::DiscardAll() {
    for (auto& out : files_)
        out->DeleteOnClose = true;
}

namespace {
// The stream and its encoder context, allocated for the chosen encoder so that the
// encoder's own defaults and private options are in place.
OutputStreamSetup& AddStream(OutputFile& file, AVMediaType type, const AVCodec* codec,
                             AVCodecID id) {
    AVStream* st = ff::format.avformat_new_stream(file.Ctx.get(), nullptr);
    if (!st)
        throw ETranscodeError("Could not alloc stream");
    st->id = static_cast<int>(file.Ctx->nb_streams) - 1;
    auto setup = std::make_unique<OutputStreamSetup>();
    setup->Stream = st;
    setup->Enc.reset(ff::codec.avcodec_alloc_context3(codec));
    if (!setup->Enc)
        throw ETranscodeError("Could not alloc stream");
    setup->Codec = codec;
    setup->Enc->codec_type = type;
    setup->Enc->codec_id = id;
    st->codecpar->codec_type = type;
    file.Streams.push_back(std::move(setup));
    return *file.Streams.back();
}
} // namespace

void JobOutputs::NewStream(AVMediaType type, OutputFile& file, JobOptions& options) {
    Making m{options, options.Settings(), {}};
    try {
        if (type == AVMEDIA_TYPE_VIDEO)
            BuildVideoStream(m, file);
        else if (type == AVMEDIA_TYPE_AUDIO)
            BuildAudioStream(m, file);
        else
            BuildSubtitleStream(m, file);
    } catch (...) {
        options.UseUpStreamOptions(type, false);
        throw;
    }
    options.UseUpStreamOptions(type, true);
}

namespace {

// The frame's size, the pixels' shape and the borders that show the picture at its shape
// where players cannot be told the pixels' shape (PictureShape.h).
void FitFrame(const EngineSettings& s_, const OutputFile& file, OutputStreamSetup& os) {
    AVCodecContext* enc = os.Enc.get();
    const char* muxer = file.Ctx->oformat->name;
    ShapeRequest request;
    const Size frame =
        WithinLargest(s_.FrameWidth, s_.FrameHeight, s_.MaxFrameWidth, s_.MaxFrameHeight);
    request.Width = frame.Width;
    request.Height = frame.Height;
    request.SizeGiven = s_.FrameSizeGiven;
    request.PictureAspect = s_.FrameAspectRatio;
    request.SignalsPixelShape = SignalsPixelShape(os.Codec ? os.Codec->name : nullptr, muxer);
    request.Letterbox = s_.Letterbox != 0;
    request.FrameAspect =
        FixedFrameAspect(os.Codec ? os.Codec->name : nullptr, muxer, s_.FrameWidth, s_.FrameHeight);
    // Borders asked for by name keep their old meaning.
    const bool padsGiven = s_.PadLeft || s_.PadRight || s_.PadTop || s_.PadBottom;
    Shape shape;
    shape.Width = frame.Width;
    shape.Height = frame.Height;
    if (!padsGiven)
        shape = FitPicture(request);
    os.FitTop = shape.PadTop;
    os.FitBottom = shape.PadBottom;
    os.FitLeft = shape.PadLeft;
    os.FitRight = shape.PadRight;
    enc->width = shape.Width + s_.PadLeft + s_.PadRight;
    enc->height = shape.Height + s_.PadTop + s_.PadBottom;
    if (padsGiven && enc->width > 0)
        shape.PixelAspect = static_cast<double>(s_.FrameAspectRatio) * enc->height / enc->width;
    if (enc->width > 0)
        enc->sample_aspect_ratio = ff::util.av_d2q(shape.PixelAspect, 255);
}

} // namespace

void JobOutputs::BuildVideoStream(Making& m, OutputFile& file) {
    const EngineSettings& s_ = m.S;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (!s_.VideoStreamCopy) {
        if (!s_.VideoCodecName.empty()) {
            if (!m.Options.CheckCodecName(s_.VideoCodecName, AVMEDIA_TYPE_VIDEO, true, id, &codec,
                                          m.Error))
                throw ETranscodeError(m.Error);
        } else {
            id = ff::format.av_guess_codec(file.Ctx->oformat, nullptr, file.FileName.c_str(),
                                           nullptr, AVMEDIA_TYPE_VIDEO);
            codec = ff::codec.avcodec_find_encoder(id);
        }
    }
    OutputStreamSetup& os = AddStream(file, AVMEDIA_TYPE_VIDEO, codec, id);
    AVCodecContext* enc = os.Enc.get();
    enc->thread_count = s_.ThreadCount;
    if (s_.VideoCodecTag)
        enc->codec_tag = s_.VideoCodecTag;
    void* videoOptions = m.Options.CodecOptionContext(AVMEDIA_TYPE_VIDEO);
    if ((s_.VideoGlobalHeader & 1) ||
        (s_.VideoGlobalHeader == 0 && (file.Ctx->oformat->flags & AVFMT_GLOBALHEADER))) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        OrFlags(videoOptions, "flags", AV_CODEC_FLAG_GLOBAL_HEADER);
    }
    if (s_.VideoGlobalHeader & 2) {
        enc->flags2 |= AV_CODEC_FLAG2_LOCAL_HEADER;
        OrFlags(videoOptions, "flags2", AV_CODEC_FLAG2_LOCAL_HEADER);
    }
    if (s_.VideoStreamCopy)
        os.StreamCopy = true;
    else {
        SetVideoEncoding(m, os, codec);
        FitFrame(s_, file, os);
    }
}

void JobOutputs::SetVideoEncoding(Making& m, OutputStreamSetup& os, const AVCodec* codec) {
    const EngineSettings& s_ = m.S;
    AVCodecContext* enc = os.Enc.get();
    AVRational fps = s_.FrameRate.num ? s_.FrameRate : AVRational{25, 1};
    if (void* videoOptions = m.Options.CodecOptionContext(AVMEDIA_TYPE_VIDEO))
        m.Options.CopyGenericOptions(videoOptions, enc,
                                     AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    ff::util.av_dict_copy(os.EncoderOptions.Address(),
                          m.Options.EncoderPrivateOptions(AVMEDIA_TYPE_VIDEO).Raw(), 0);
    fps = WithinHighestRate(fps, s_.MaxFrameRate);
    if (codec && codec->supported_framerates)
        fps = NearestSupportedRate(codec->supported_framerates, fps);
    enc->time_base = AVRational{fps.den, fps.num};
    enc->framerate = fps;
    enc->pix_fmt = static_cast<AVPixelFormat>(s_.FramePixFmt);
    if (codec && codec->pix_fmts) {
        bool listed = false;
        for (const AVPixelFormat* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; p++)
            listed = listed || *p == enc->pix_fmt;
        if (!listed)
            enc->pix_fmt = codec->pix_fmts[0];
    }
    if (s_.IntraOnly)
        enc->gop_size = 0;
    if (s_.VideoQScale != 0 || s_.SameQuality) {
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        os.Quality = kQp2Lambda * s_.VideoQScale;
        enc->global_quality = static_cast<int>(os.Quality);
    }
    if (s_.IntraMatrix)
        enc->intra_matrix = LibraryCopy(s_.IntraMatrix->data(), 64);
    if (s_.InterMatrix)
        enc->inter_matrix = LibraryCopy(s_.InterMatrix->data(), 64);
    if (!s_.VideoRcOverride.empty()) {
        std::vector<RcOverride> overrides = ParseRcOverride(s_.VideoRcOverride);
        enc->rc_override = LibraryCopy(overrides.data(), overrides.size());
        enc->rc_override_count = static_cast<int>(overrides.size());
    }
    if (enc->rc_initial_buffer_occupancy == 0)
        enc->rc_initial_buffer_occupancy = enc->rc_buffer_size * 3 / 4;
    enc->intra_dc_precision = s_.IntraDcPrecision - 8;
    if (s_.DoPsnr)
        enc->flags |= AV_CODEC_FLAG_PSNR;
    if (s_.DoPass == 1)
        enc->flags |= AV_CODEC_FLAG_PASS1;
    else if (s_.DoPass == 2)
        enc->flags |= AV_CODEC_FLAG_PASS2;
}

void JobOutputs::BuildAudioStream(Making& m, OutputFile& file) {
    const EngineSettings& s_ = m.S;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (!s_.AudioStreamCopy) {
        id = ff::format.av_guess_codec(file.Ctx->oformat, nullptr, file.FileName.c_str(), nullptr,
                                       AVMEDIA_TYPE_AUDIO);
        codec = ff::codec.avcodec_find_encoder(id);
        if (!s_.AudioCodecName.empty() &&
            !m.Options.CheckCodecName(s_.AudioCodecName, AVMEDIA_TYPE_AUDIO, true, id, &codec,
                                      m.Error))
            throw ETranscodeError(m.Error);
    }
    OutputStreamSetup& os = AddStream(file, AVMEDIA_TYPE_AUDIO, codec, id);
    AVCodecContext* enc = os.Enc.get();
    enc->thread_count = s_.ThreadCount;
    if (s_.AudioCodecTag)
        enc->codec_tag = s_.AudioCodecTag;
    void* audioOptions = m.Options.CodecOptionContext(AVMEDIA_TYPE_AUDIO);
    if (file.Ctx->oformat->flags & AVFMT_GLOBALHEADER) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        OrFlags(audioOptions, "flags", AV_CODEC_FLAG_GLOBAL_HEADER);
    }
    if (s_.AudioStreamCopy) {
        os.StreamCopy = true;
    } else {
        if (audioOptions)
            m.Options.CopyGenericOptions(audioOptions, enc,
                                         AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
        ff::util.av_dict_copy(os.EncoderOptions.Address(),
                              m.Options.EncoderPrivateOptions(AVMEDIA_TYPE_AUDIO).Raw(), 0);
        if (s_.AudioQScale > -99999) {
            enc->flags |= AV_CODEC_FLAG_QSCALE;
            os.Quality = kQp2Lambda * s_.AudioQScale;
            enc->global_quality = static_cast<int>(os.Quality);
        }
    }
    ff::util.av_channel_layout_uninit(&enc->ch_layout);
    ff::util.av_channel_layout_default(&enc->ch_layout, s_.AudioChannels);
    enc->sample_rate = s_.AudioSampleRate;
    enc->time_base = AVRational{1, s_.AudioSampleRate};
    SetLanguage(os.Stream, m.Options.TakeLanguage(AVMEDIA_TYPE_AUDIO));
}

AVCodecID ContainerSubtitleCodec(const AVOutputFormat& format) {
    if (format.subtitle_codec != AV_CODEC_ID_NONE)
        return format.subtitle_codec;
    for (const TextSubtitleRow& row : kTextSubtitleContainers)
        if (std::strcmp(format.name, row.Muxer) == 0)
            return row.Codec;
    return AV_CODEC_ID_NONE;
}

bool IsTextSubtitle(const AVCodecParameters& par) {
    const AVCodecDescriptor* d = ff::codec.avcodec_descriptor_get(par.codec_id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB);
}

void JobOutputs::BuildSubtitleStream(Making& m, OutputFile& file) {
    const EngineSettings& s_ = m.S;
    AVCodecID id = AV_CODEC_ID_NONE;
    const AVCodec* codec = nullptr;
    if (!s_.SubtitleStreamCopy) {
        if (!m.Options.CheckCodecName(s_.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, true, id, &codec,
                                      m.Error))
            throw ETranscodeError(m.Error);
        if (id == AV_CODEC_ID_NONE) {
            // No name: the container's own subtitle codec.
            id = ContainerSubtitleCodec(*file.Ctx->oformat);
            codec = ff::codec.avcodec_find_encoder(id);
        }
    }
    OutputStreamSetup& os = AddStream(file, AVMEDIA_TYPE_SUBTITLE, codec, id);
    if (s_.SubtitleStreamCopy) {
        os.StreamCopy = true;
    } else if (void* subtitleOptions = m.Options.CodecOptionContext(AVMEDIA_TYPE_SUBTITLE)) {
        m.Options.CopyGenericOptions(subtitleOptions, os.Enc.get(),
                                     AV_OPT_FLAG_SUBTITLE_PARAM | AV_OPT_FLAG_ENCODING_PARAM);
    }
    SetLanguage(os.Stream, m.Options.TakeLanguage(AVMEDIA_TYPE_SUBTITLE));
}

bool JobOutputs::Open(const std::string& fileName, JobOptions& options, const InputTracks& inputs,
                      std::string& error) {
    const EngineSettings& s_ = options.Settings();
    if (static_cast<int>(files_.size()) >= kMaxFiles) {
        error = StrFormat("Too many output files (at most %d)", kMaxFiles);
        return false;
    }
    // The container: named, or guessed from the file name.
    const AVOutputFormat* format = s_.OutputFormat;
    if (!format)
        format = ff::format.av_guess_format(nullptr, fileName.c_str(), nullptr);
    if (!format) {
        error = StrFormat("Unable to find a suitable output format for '%s'", fileName.c_str());
        return false;
    }
    auto file = std::make_unique<OutputFile>();
    AVFormatContext* ctx = nullptr;
    // An image sequence's muxer opens its pictures by this name: as files, whatever colons
    // the name holds.
    const std::string url = (format->flags & AVFMT_NEEDNUMBER) ? FileUrl(fileName) : fileName;
    if (ff::format.avformat_alloc_output_context2(&ctx, format, nullptr, url.c_str()) < 0 || !ctx) {
        error = LibraryErrorText(fileName, kErrNoMemory);
        return false;
    }
    file->Ctx.reset(ctx);
    file->FileName = fileName;
    file->KeepExisting = s_.NoOverwrite != 0;
    // No interrupt callback on the output: after a stop the trailer must still be written.

    if (!AddOutputStreams(options, inputs, *file, *format, error))
        return false;
    SetOutputMetadata(s_, *file);
    // The file joins the outputs.
    OutputFile& out = *file;
    files_.push_back(std::move(file));

    // Image sequences need a number in the name.
    if ((format->flags & AVFMT_NEEDNUMBER) &&
        !ff::format.av_filename_number_test(fileName.c_str())) {
        error = LibraryErrorText(fileName, kErrImageNameSyntax);
        return false;
    }

    if (!OpenOutputFile(out, *format, error))
        return false;
    SetMuxerParameters(options, out);
    // The per-output options are used up.
    options.UseUpOutputFormats();
    return true;
}

bool JobOutputs::AddOutputStreams(JobOptions& options, const InputTracks& inputs, OutputFile& file,
                                  const AVOutputFormat& format, std::string& error) {
    const EngineSettings& s_ = options.Settings();
    // What the file gets.
    bool useVideo =
        s_.VideoStreamCopy || format.video_codec != AV_CODEC_ID_NONE || !s_.VideoCodecName.empty();
    bool useAudio =
        s_.AudioStreamCopy || format.audio_codec != AV_CODEC_ID_NONE || !s_.AudioCodecName.empty();
    // A container's text form takes text alone: pictures are not turned into text.
    const bool textOnly = format.subtitle_codec == AV_CODEC_ID_NONE;
    bool useSubtitle = s_.SubtitleStreamCopy ||
                       ContainerSubtitleCodec(format) != AV_CODEC_ID_NONE ||
                       !s_.SubtitleCodecName.empty();
    if (inputs.Count() > 0) {
        StreamKinds has;
        try {
            has = inputs.Kinds();
        } catch (const ETranscodeError& e) {
            error = StrFormat("check_audio_video_sub_inputs fail: %s", e.what());
            return false;
        }
        useVideo = useVideo && has.Video;
        useAudio = useAudio && has.Audio;
        useSubtitle = useSubtitle && has.Subtitle;
        if (textOnly && !s_.SubtitleStreamCopy && s_.SubtitleCodecName.empty())
            useSubtitle = useSubtitle && has.TextSubtitle;
    }
    if (s_.VideoDisable)
        useVideo = false;
    if (s_.AudioDisable)
        useAudio = false;
    if (s_.SubtitleDisable)
        useSubtitle = false;

    // Add the streams.
    struct Kind {
        bool wanted;
        AVMediaType type;
        const char* failure;
    };
    const Kind kinds[] = {
        {useVideo, AVMEDIA_TYPE_VIDEO, "new_video_stream fail: %s"},
        {useAudio, AVMEDIA_TYPE_AUDIO, "new_audio_stream fail: %s"},
        {useSubtitle, AVMEDIA_TYPE_SUBTITLE, "new_subtitle_stream fail: %s"},
    };
    const FurtherTracks further = PlanFurtherTracks(options, inputs, file);
    for (const Kind& k : kinds) {
        if (!k.wanted)
            continue;
        try {
            NewStream(k.type, file, options);
            AddFurtherTracks(k.type, further, file, options);
        } catch (const ETranscodeError& e) {
            error = StrFormat(k.failure, e.what());
            return false;
        }
    }
    return true;
}

JobOutputs::FurtherTracks JobOutputs::PlanFurtherTracks(JobOptions& options,
                                                        const InputTracks& inputs,
                                                        const OutputFile& file) {
    // Every track: the settings of a kind's first stream serve its others too.
    const EngineSettings& s = options.Settings();
    FurtherTracks plan;
    plan.AudioCodec = s.AudioCodecName;
    plan.SubtitleCodec = s.SubtitleCodecName;
    plan.SubtitleLanguage = s.SubtitleLanguage;
    if (!s.EveryTrack)
        return plan;
    plan.CopySubtitles = inputs.SubtitleCopies(*file.Ctx->oformat);
    if (!plan.CopySubtitles.empty() && plan.CopySubtitles[0])
        options.SetStreamCopy(AVMEDIA_TYPE_SUBTITLE, true);
    plan.AudioTracks = inputs.UsableTracks(AVMEDIA_TYPE_AUDIO);
    return plan;
}

// With every track, a kind's further streams follow its first (the run gives each the next
// input track of that kind, in order).
void JobOutputs::AddFurtherTracks(AVMediaType type, const FurtherTracks& plan, OutputFile& file,
                                  JobOptions& options) {
    if (type == AVMEDIA_TYPE_AUDIO)
        for (int k = 1; k < plan.AudioTracks; k++) {
            options.SetStreamCodecName(AVMEDIA_TYPE_AUDIO, plan.AudioCodec);
            NewStream(AVMEDIA_TYPE_AUDIO, file, options);
        }
    if (type == AVMEDIA_TYPE_SUBTITLE)
        for (size_t k = 1; k < plan.CopySubtitles.size(); k++) {
            options.SetStreamCodecName(AVMEDIA_TYPE_SUBTITLE,
                                       plan.CopySubtitles[k] ? std::string() : plan.SubtitleCodec);
            options.SetStreamCopy(AVMEDIA_TYPE_SUBTITLE, plan.CopySubtitles[k]);
            options.SetSubtitleLanguage(plan.SubtitleLanguage);
            NewStream(AVMEDIA_TYPE_SUBTITLE, file, options);
        }
}

void JobOutputs::SetOutputMetadata(const EngineSettings& s_, OutputFile& file) {
    AVFormatContext* ctx = file.Ctx.get();
    // Metadata.
    auto setMeta = [ctx](const char* key, const std::string& value, size_t maxLen) {
        if (!value.empty())
            ff::util.av_dict_set(&ctx->metadata, key, value.substr(0, maxLen).c_str(), 0);
    };
    setMeta("title", s_.Title, 511);
    setMeta("author", s_.Author, 511);
    setMeta("copyright", s_.Copyright, 511);
    setMeta("comment", s_.Comment, 511);
    setMeta("album", s_.Album, 511);
    setMeta("genre", s_.Genre, 31);
    if (s_.Year > 0)
        ff::util.av_dict_set_int(&ctx->metadata, "date", s_.Year, 0);
    if (s_.Track > 0)
        ff::util.av_dict_set_int(&ctx->metadata, "track", s_.Track, 0);
    if (s_.RecordingTimestamp != 0) {
        char text[32];
        const time_t t = static_cast<time_t>(s_.RecordingTimestamp);
        struct tm utc;
        gmtime_r(&t, &utc);
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &utc);
        ff::util.av_dict_set(&ctx->metadata, "creation_time", text, 0);
    }
}

bool JobOutputs::OpenOutputFile(OutputFile& out, const AVOutputFormat& format, std::string& error) {
    const std::string& fileName = out.FileName;
    AVFormatContext* ctx = out.Ctx.get();
    // Open the file.
    if (!(format.flags & AVFMT_NOFILE)) {
        // A plain file only: an output name must not reach the network or another protocol.
        ff::Dictionary ioOptions;
        ioOptions.Set("protocol_whitelist", "file");
        // Written under a hidden name until it is complete (OutputNames.h). A final name
        // taken by something that is no plain file (a folder) can never be given.
        const std::string path = PlainPath(fileName);
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error = StrFormat("Could not open '%s'", fileName.c_str());
            return false;
        }
        // What killed runs left in this folder goes first; live writers' files stay.
        const size_t slash = path.find_last_of('/');
        RemoveStaleParts(slash == std::string::npos ? std::string() : path.substr(0, slash));
        if (!out.Part.Reserve(path) ||
            ff::format.avio_open2(&ctx->pb, FileUrl(out.Part.Path()).c_str(), AVIO_FLAG_WRITE,
                                  nullptr, ioOptions.Address()) < 0) {
            out.Part.Discard();
            error = StrFormat("Could not open '%s'", fileName.c_str());
            return false;
        }
        out.FileOpened = true;
        // A muxer that reads back what it wrote (the MP4 index moved first) opens it by the
        // context's name: that of the hidden file.
        char* url = ff::util.av_strdup(FileUrl(out.Part.Path()).c_str());
        if (!url) {
            error = LibraryErrorText(fileName, kErrNoMemory);
            return false;
        }
        ff::util.av_free(ctx->url);
        ctx->url = url;
    }
    return true;
}

void JobOutputs::SetMuxerParameters(const JobOptions& options, OutputFile& out) {
    const EngineSettings& s_ = options.Settings();
    AVFormatContext* ctx = out.Ctx.get();
    // Muxer parameters.
    if (s_.MuxPreload > 0)
        ff::util.av_dict_set_int(out.MuxerOptions.Address(), "preload",
                                 static_cast<int64_t>(s_.MuxPreload * 1000000), 0);
    ctx->max_delay = static_cast<int>(s_.MuxMaxDelay * 1000000);
    if (s_.LoopOutput >= 0)
        ff::util.av_dict_set_int(out.MuxerOptions.Address(), "loop", s_.LoopOutput, 0);
    if (void* formatOptions = options.FormatOptionContext())
        options.CopyGenericOptions(formatOptions, ctx, AV_OPT_FLAG_ENCODING_PARAM);
    ff::util.av_dict_copy(out.MuxerOptions.Address(), options.MuxerPrivateOptions().Raw(), 0);
    SetPlayerFriendlyFlags(*ctx->oformat, out.MuxerOptions);
}

void SetPlayerFriendlyFlags(const AVOutputFormat& format, ff::Dictionary& options) {
    // Unless the job says otherwise: a player reading an MP4-family file over a network
    // starts at once when the index comes first (the muxer moves it there at the end, in the
    // hidden file: the final name appears only after); a player seeks in an FLV file by its
    // keyframe index.
    struct Flag {
        const char* Muxer;
        const char* Option;
        const char* Value;
    };
    static constexpr Flag kFlags[] = {
        {"mp4", "movflags", "+faststart"},          {"mov", "movflags", "+faststart"},
        {"3gp", "movflags", "+faststart"},          {"3g2", "movflags", "+faststart"},
        {"ipod", "movflags", "+faststart"},         {"psp", "movflags", "+faststart"},
        {"flv", "flvflags", "+add_keyframe_index"},
    };
    for (const Flag& flag : kFlags)
        if (std::strcmp(format.name, flag.Muxer) == 0 &&
            !ff::util.av_dict_get(options.Raw(), flag.Option, nullptr, 0))
            options.Set(flag.Option, flag.Value);
}

} // namespace corvina::engine
