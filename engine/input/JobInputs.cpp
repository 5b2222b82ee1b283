// Opening an input: probe the container, apply the input-side settings, and tell the
// option state what the file holds (its facts become the outputs' defaults there).
#include "engine/input/JobInputs.h"

#include "engine/CodecLock.h"
#include "engine/LibraryErrors.h"
#include "engine/StrFormat.h"
#include "engine/TranscodeError.h"
#include "engine/input/EditLists.h"
#include "engine/input/ScriptSource.h"
#include "engine/input/StreamChoice.h"
#include "engine/output/OutputNames.h"
#include "engine/video/Orientation.h"

#include <cmath>
#include <strings.h>

namespace corvina::engine {

namespace {

std::string LowerExtension(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    const size_t slash = name.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = name.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// When the library finds no demuxer it reports invalid data, as it does for a damaged
// header; a second look tells the two apart for the message. A demuxer that only guessed
// (a score below the library's retry level) and then failed to parse counts as none.
bool NoDemuxerRecognises(const std::string& fileName, const AVIOInterruptCB* interrupt) {
    ff::Dictionary opts;
    opts.Set("protocol_whitelist", "file");
    AVIOContext* raw = nullptr;
    if (ff::format.avio_open2(&raw, fileName.c_str(), AVIO_FLAG_READ, interrupt, opts.Address()) <
        0)
        return false;
    ff::IoContextPtr io(raw);
    const AVInputFormat* fmt = nullptr;
    // By content alone: the extension would make any file look like what its name says.
    const int score = ff::format.av_probe_input_buffer2(io.get(), &fmt, nullptr, nullptr, 0, 0);
    return score < AVPROBE_SCORE_RETRY;
}

} // namespace

bool InputFile::Decoded(unsigned stream) const {
    return InProgram(*Ctx, Program, stream);
}

StreamKinds JobInputs::Kinds() const {
    bool hasVideo = false, hasAudio = false, hasSubtitle = false, hasText = false;
    for (const auto& in : files_)
        for (unsigned i = 0; i < in->Ctx->nb_streams; i++) {
            if (!in->Decoded(i))
                continue;
            switch (in->Ctx->streams[i]->codecpar->codec_type) {
            case AVMEDIA_TYPE_VIDEO:
                // A file whose only picture is its cover converts as sound alone.
                hasVideo = hasVideo || !IsAttachedPicture(*in->Ctx->streams[i]);
                break;
            case AVMEDIA_TYPE_AUDIO:
                hasAudio = true;
                break;
            case AVMEDIA_TYPE_SUBTITLE:
                hasSubtitle = true;
                hasText = hasText || IsTextSubtitle(*in->Ctx->streams[i]->codecpar);
                break;
            case AVMEDIA_TYPE_DATA:
            case AVMEDIA_TYPE_ATTACHMENT:
                break;
            default:
                throw ETranscodeError("invalid codec_type of input file");
            }
        }
    return {hasVideo, hasAudio, hasSubtitle, hasText};
}

std::vector<AVRational> JobInputs::VideoRates() const {
    std::vector<AVRational> rates;
    for (const auto& in : files_) {
        const AVFormatContext* ctx = in->Ctx.get();
        if (!ctx)
            continue;
        for (unsigned j = 0; j < ctx->nb_streams; ++j) {
            const AVStream* st = ctx->streams[j];
            if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO || !in->Decoded(j))
                continue;
            AVRational rate = st->avg_frame_rate;
            if (rate.num <= 0 || rate.den <= 0)
                rate = st->r_frame_rate;
            if (rate.num > 0 && rate.den > 0)
                rates.push_back(rate);
        }
    }
    return rates;
}

int JobInputs::UsableTracks(AVMediaType type) const {
    int count = 0;
    for (const auto& in : files_)
        for (unsigned i = 0; i < in->Ctx->nb_streams; i++)
            // A sound track that opens but decodes to nothing is no track to keep: the run
            // would find no source for its stream.
            if (in->Ctx->streams[i]->codecpar->codec_type == type && in->Decoded(i) &&
                IsUsableStream(*in->Ctx->streams[i], false) &&
                (type != AVMEDIA_TYPE_AUDIO ||
                 DecodesAtStart(*in->Ctx, static_cast<int>(i)) != false))
                count++;
    return count;
}

std::vector<bool> JobInputs::SubtitleCopies(const AVOutputFormat& format) const {
    // Subtitles the container can keep as they are (pictures above all, which no text
    // encoder takes) are copied; text goes to the container's own subtitle codec.
    std::vector<bool> copies;
    for (const auto& in : files_)
        for (unsigned i = 0; i < in->Ctx->nb_streams; i++) {
            const AVCodecParameters* par = in->Ctx->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_SUBTITLE || !in->Decoded(i))
                continue;
            const AVCodecDescriptor* d = ff::codec.avcodec_descriptor_get(par->codec_id);
            const bool picture = d && (d->props & AV_CODEC_PROP_BITMAP_SUB);
            copies.push_back(picture && ff::format.avformat_query_codec(&format, par->codec_id,
                                                                        FF_COMPLIANCE_NORMAL) == 1);
        }
    return copies;
}

bool JobInputs::Open(const std::string& requestedName, const JobOptions& options,
                     std::function<bool()> stopRequested, InputFacts& facts, std::string& error) {
    Opening o{options, options.Settings(), std::move(stopRequested), facts, error};
    if (static_cast<int>(files_.size()) >= kMaxFiles) {
        o.Error = StrFormat("Too many input files (at most %d)", kMaxFiles);
        return false;
    }
    // A script names the real source and a constant frame rate for it.
    Source source{requestedName, requestedName, 0};
    if (IsScriptFile(requestedName)) {
        ScriptSource script;
        if (!ReadScriptSource(requestedName, script, o.Error))
            return false;
        source.FileName = script.File;
        source.ScriptFps = script.Fps;
    }
    std::unique_ptr<InputFile> file = OpenDemuxer(o, source.FileName);
    if (!file || !ProbeStreams(o, *file))
        return false;
    AVFormatContext* ctx = file->Ctx.get();

    const EngineSettings& s_ = o.S;
    // The start position.
    int64_t timestamp = s_.StartTime;
    if (ctx->start_time != AV_NOPTS_VALUE)
        timestamp += ctx->start_time;
    if (s_.StartTime != 0)
        ff::format.av_seek_frame(ctx, -1, timestamp, AVSEEK_FLAG_BACKWARD);
    o.Facts.StartUsed = true;

    // Of several programs, one is decoded: the outputs' defaults (size, rate, sound, length)
    // are its streams', as are the streams the outputs take.
    file->Program = DecodedProgram(*ctx, s_.ProgramId);
    for (unsigned i = 0; i < ctx->nb_streams; i++)
        if (!AddDecoder(o, *file, ctx->streams[i], source))
            return false;

    // The file's duration, for the progress reports.
    if (const int64_t length = PlayingDuration(*ctx, file->Program); length != AV_NOPTS_VALUE) {
        const int64_t ms = length / 1000;
        o.Facts.DurationMs = static_cast<int>(std::min<int64_t>(ms, INT32_MAX));
    }
    // Reading from here on is bounded by the stop request alone.
    file->Guard->ClearDeadline();
    file->TsOffset = s_.CopyTs ? s_.InputTsOffset : s_.InputTsOffset - timestamp;
    if (s_.Verbosity >= 0)
        ff::format.av_dump_format(ctx, static_cast<int>(files_.size()), source.FileName.c_str(), 0);
    files_.push_back(std::move(file));
    return true;
}

ff::Dictionary JobInputs::DemuxerOptions(const EngineSettings& s_) {
    // The format parameters, for the demuxers that take them (raw data, devices).
    ff::Dictionary opts;
    opts.Set("protocol_whitelist", "file");
    if (s_.AudioSampleRate > 0)
        ff::util.av_dict_set_int(opts.Address(), "sample_rate", s_.AudioSampleRate, 0);
    if (s_.AudioChannels > 0)
        ff::util.av_dict_set_int(opts.Address(), "channels", s_.AudioChannels, 0);
    if (s_.FrameRate.num > 0 && s_.FrameRate.den > 0)
        opts.Set("framerate", StrFormat("%d/%d", s_.FrameRate.num, s_.FrameRate.den).c_str());
    const int width = s_.FrameWidth + s_.PadLeft + s_.PadRight;
    const int height = s_.FrameHeight + s_.PadTop + s_.PadBottom;
    if (width > 0 && height > 0)
        opts.Set("video_size", StrFormat("%dx%d", width, height).c_str());
    if (s_.FramePixFmt >= 0)
        if (const char* pixName =
                ff::util.av_get_pix_fmt_name(static_cast<AVPixelFormat>(s_.FramePixFmt)))
            opts.Set("pixel_format", pixName);
    if (s_.VideoChannel != 0)
        ff::util.av_dict_set_int(opts.Address(), "channel", s_.VideoChannel, 0);
    if (!s_.VideoStandard.empty())
        opts.Set("standard", s_.VideoStandard.c_str());
    if (s_.LoopInput)
        opts.Set("loop", "1");
    return opts;
}

std::unique_ptr<InputFile> JobInputs::OpenDemuxer(Opening& o, const std::string& fileName) {
    const EngineSettings& s_ = o.S;
    ff::Dictionary opts = DemuxerOptions(s_);
    // Decoder names, and the codec ids they force.
    AVCodecID videoId, audioId, subtitleId;
    if (!o.Options.CheckCodecName(s_.VideoCodecName, AVMEDIA_TYPE_VIDEO, false, videoId, nullptr,
                                  o.Error) ||
        !o.Options.CheckCodecName(s_.AudioCodecName, AVMEDIA_TYPE_AUDIO, false, audioId, nullptr,
                                  o.Error) ||
        !o.Options.CheckCodecName(s_.SubtitleCodecName, AVMEDIA_TYPE_SUBTITLE, false, subtitleId,
                                  nullptr, o.Error))
        return nullptr;

    // More tracks than the libraries take, or an edit list the demuxer would turn into
    // gigabytes of index, is refused before the demuxer reads it, saying which.
    if (!s_.InputFormat || !(s_.InputFormat->flags & AVFMT_NOFILE))
        if (std::string refusal = StructureRefusal(fileName); !refusal.empty()) {
            o.Error = std::move(refusal);
            return nullptr;
        }
    AVFormatContext* ctx = ff::format.avformat_alloc_context();
    if (!ctx) {
        o.Error = LibraryErrorText(fileName, kErrNoMemory);
        return nullptr;
    }
    // A path reaches the libraries as a file, whatever colons its name holds; a device or
    // other source the forced format opens itself keeps its name.
    const bool plainFile = !s_.InputFormat || !(s_.InputFormat->flags & AVFMT_NOFILE);
    const std::string url = plainFile ? FileUrl(fileName) : fileName;
    // The file alone, and within the opening time limit: this runs on the caller's (the GUI)
    // thread, and a hostile file must neither reach other files nor keep it waiting.
    auto guard = std::make_unique<InputGuard>(url, o.Stop);
    guard->Attach(ctx);
    guard->StartDeadline();
    if (s_.PgmyuvCompatibility)
        videoId = AV_CODEC_ID_PGMYUV;
    ctx->video_codec_id = videoId;
    ctx->audio_codec_id = audioId;
    ctx->subtitle_codec_id = subtitleId;
    // Generic options meant for demuxing.
    if (void* formatOptions = o.Options.FormatOptionContext())
        o.Options.CopyGenericOptions(formatOptions, ctx, AV_OPT_FLAG_DECODING_PARAM);

    // Open the file. On failure the library frees the context.
    int r = ff::format.avformat_open_input(&ctx, url.c_str(), s_.InputFormat, opts.Address());
    if (r < 0) {
        if (r == AVERROR_INVALIDDATA && !s_.InputFormat &&
            NoDemuxerRecognises(url, guard->Interrupt()))
            r = AVERROR_DEMUXER_NOT_FOUND;
        o.Error = LibraryErrorText(fileName, r);
        return nullptr;
    }
    auto file = std::make_unique<InputFile>();
    file->Guard = std::move(guard);
    file->Ctx.reset(ctx);
    file->FileName = fileName;
    file->HasSnapshot = plainFile && TakeSnapshot(PlainPath(fileName), file->Opened);
    return file;
}

bool JobInputs::ProbeStreams(Opening& o, InputFile& file) {
    const EngineSettings& s_ = o.S;
    AVFormatContext* ctx = file.Ctx.get();
    // Only the chosen program is read.
    if (s_.ProgramId != 0)
        for (unsigned i = 0; i < ctx->nb_programs; i++)
            if (ctx->programs[i]->id != s_.ProgramId)
                ctx->programs[i]->discard = AVDISCARD_ALL;
    // Stream probing opens decoders inside the library.
    int r;
    {
        InputGuard::ProbeOptions limits(ctx->nb_streams);
        std::lock_guard lock(CodecLock());
        r = ff::format.avformat_find_stream_info(ctx, limits.Get());
    }
    if (r < 0 && s_.Verbosity >= 0) {
        o.Error = StrFormat("%s: could not find codec parameters", file.FileName.c_str());
        return false;
    }
    return true;
}

bool JobInputs::AddDecoder(Opening& o, InputFile& file, AVStream* st, const Source& source) {
    const EngineSettings& s_ = o.S;
    AVCodecParameters* par = st->codecpar;
    const AVCodec* decoder = ff::codec.avcodec_find_decoder(par->codec_id);
    ff::CodecContextPtr dec(ff::codec.avcodec_alloc_context3(decoder));
    if (!dec || ff::codec.avcodec_parameters_to_context(dec.get(), par) < 0) {
        o.Error = LibraryErrorText(source.FileName, kErrNoMemory);
        return false;
    }
    dec->pkt_timebase = st->time_base;
    if (!file.Decoded(static_cast<unsigned>(st->index))) {
        // Another program's stream: the demuxer drops its packets.
        st->discard = AVDISCARD_ALL;
        file.Decoders.push_back(std::move(dec));
        return true;
    }
    // Frame and slice threads, as the decoder allows. Frame threads hand pictures out
    // several packets late; the run times each picture by its own timestamp. Sound is timed
    // by its packets, so its decoders (FLAC's would) must not run a packet behind: they get
    // slice threads only, and sound decodes fast enough on one.
    dec->thread_count = s_.ThreadCount;
    dec->thread_type =
        par->codec_type == AVMEDIA_TYPE_VIDEO ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    LimitDecoder(dec.get());
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        if (!SetUpVideoDecoder(o, file, st, *dec, source))
            return false;
        break;
    case AVMEDIA_TYPE_AUDIO:
        if (void* audioOptions = o.Options.CodecOptionContext(AVMEDIA_TYPE_AUDIO))
            o.Options.CopyGenericOptions(audioOptions, dec.get(),
                                         AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
        o.Facts.Audio.emplace(par->ch_layout.nb_channels, par->sample_rate);
        if (s_.AudioDisable)
            st->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
        if (s_.SubtitleDisable)
            st->discard = AVDISCARD_ALL;
        break;
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
        break;
    default:
        // An unknown kind of stream is simply not used.
        st->discard = AVDISCARD_ALL;
        break;
    }
    file.Decoders.push_back(std::move(dec));
    return true;
}

bool JobInputs::SetUpVideoDecoder(Opening& o, InputFile& file, AVStream* st, AVCodecContext& dec,
                                  const Source& source) {
    const EngineSettings& s_ = o.S;
    const AVCodecParameters* par = st->codecpar;
    file.PicturePools.push_back(std::make_unique<FramePool>());
    file.PicturePools.back()->Serve(&dec);
    if (IsAttachedPicture(*st))
        return true; // a cover's size, shape and rate are not the video's
    if (!FrameSizeAllowed(par->width, par->height)) {
        o.Error = StrFormat("%s: video frame size %dx%d is too large (at most %dx%d, "
                            "%lld pixels)",
                            source.FileName.c_str(), par->width, par->height, kMaxFrameDimension,
                            kMaxFrameDimension, static_cast<long long>(kMaxFramePixels));
        return false;
    }
    if (source.ScriptFps > 0)
        st->r_frame_rate = st->avg_frame_rate = AVRational{source.ScriptFps, 1};
    if (void* videoOptions = o.Options.CodecOptionContext(AVMEDIA_TYPE_VIDEO))
        o.Options.CopyGenericOptions(videoOptions, &dec,
                                     AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
    // The outputs get the picture as seen: a recording stored turned is turned upright
    // before it is scaled (TurnUpright).
    const Orientation orient = OrientationOfStream(st);
    int width = 0, height = 0;
    DisplayedSize(orient, par->width, par->height, width, height);
    InputFacts::Picture& picture = o.Facts.Video.emplace();
    picture.Height = height;
    picture.Width = width;
    AVRational sar =
        st->sample_aspect_ratio.num ? st->sample_aspect_ratio : par->sample_aspect_ratio;
    if (orient.Transpose)
        sar = AVRational{sar.den, sar.num};
    float aspect = 0;
    if (height > 0 && sar.num > 0 && sar.den > 0)
        aspect = static_cast<float>(width * av_q2d(sar) / height);
    if (aspect == 0 || std::isnan(aspect))
        aspect = height > 0 ? static_cast<float>(width) / height : 0;
    picture.AspectRatio = aspect;
    if (par->format == AV_PIX_FMT_NONE &&
        LowerExtension(source.RequestedName).rfind(".rmvb", 0) == 0)
        dec.pix_fmt = AV_PIX_FMT_YUV420P;
    else
        dec.pix_fmt = static_cast<AVPixelFormat>(par->format);
    picture.PixFmt = dec.pix_fmt;
    picture.Rate = st->r_frame_rate;
    file.RateEmulation = s_.RateEmulation != 0;
    if (s_.VideoDisable)
        st->discard = AVDISCARD_ALL;
    else if (s_.VideoDiscard != 0)
        st->discard = static_cast<AVDiscard>(s_.VideoDiscard);
    return true;
}

} // namespace corvina::engine
