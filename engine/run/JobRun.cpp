// Running a job: set-up of the stream tables, the packet loop, stream copy, decoding,
// progress reports and the end of the run.
#include "engine/run/JobRun.h"
#include "engine/LibraryErrors.h"
#include "engine/StrFormat.h"
#include "engine/input/StreamChoice.h"
#include "engine/output/OutputNames.h"
#include "engine/video/VideoSync.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvina::engine {

namespace {

constexpr AVRational kMicroseconds{1, AV_TIME_BASE};
constexpr float kQp2Lambda = 118;
// How many decoded pixels one coded pixel weighs for an encoder that pipelines whole pictures
// on threads of its own: at its default settings the H.264 encoder spends some forty times
// the decoder's time per pixel (a 1080p source coded at 720x480 is three-quarters encoding).
constexpr double kPipelinedEncoderWeight = 16;

// A picture's rate, 25 when the stream does not say.
double PicturesPerSecond(AVRational rate) {
    return rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 25.0;
}

// What decoding costs a second, in pixels of H.264: the newer codecs cost more per pixel, the
// older ones and intra-only ones less.
double DecodedPerSecond(const AVStream& st, const AVCodecContext& dec) {
    double weight = 1.0;
    switch (dec.codec_id) {
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
        weight = 1.5;
        break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_DVVIDEO:
        weight = 0.4;
        break;
    default:
        break;
    }
    const AVRational rate = st.avg_frame_rate.num > 0 ? st.avg_frame_rate : st.r_frame_rate;
    return weight * dec.width * dec.height * PicturesPerSecond(rate);
}

// What an encoder costs a second, in the same units: pixels coded at its rate (its time base
// is one picture at a constant rate), an encoder that pipelines whole pictures weighing more.
double CodedPerSecond(const AVCodecContext& enc) {
    const double weight = PipelinesPictures(enc.codec) ? kPipelinedEncoderWeight : 1.0;
    const AVRational rate = enc.framerate.num > 0 ? enc.framerate : av_inv_q(enc.time_base);
    return weight * enc.width * enc.height * std::min(PicturesPerSecond(rate), 120.0);
}

int64_t ToMicroseconds(int64_t ts, AVRational tb) {
    return ff::util.av_rescale_q(ts, tb, kMicroseconds);
}

// How far short of its probed end an input may stop and still count as read to the end
// (the last packet's duration is not always known).
constexpr int64_t kInputEndSlackUs = 500000;

constexpr const char* kDecodesToNothing = "nothing in its first second decodes";

// Notes how far into its file a packet reaches.
void NoteReadEnd(InputFileState& file, const AVPacket& pkt, AVStream* const* streams,
                 int streamCount) {
    if (pkt.stream_index < 0 || pkt.stream_index >= streamCount)
        return;
    const int64_t ts = pkt.pts != AV_NOPTS_VALUE ? pkt.pts : pkt.dts;
    if (ts == AV_NOPTS_VALUE)
        return;
    const int64_t end = ToMicroseconds(ts + std::max<int64_t>(pkt.duration, 0),
                                       streams[pkt.stream_index]->time_base);
    if (file.ReadEndUs == AV_NOPTS_VALUE || end > file.ReadEndUs)
        file.ReadEndUs = end;
}

// One frame's duration in µs for a video stream, from its rates.
int64_t VideoFrameDuration(const AVStream* st, const AVCodecContext* dec) {
    AVRational rate = st->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = st->r_frame_rate;
    if ((rate.num <= 0 || rate.den <= 0) && dec)
        rate = dec->framerate;
    if (rate.num <= 0 || rate.den <= 0)
        return 0;
    return ff::util.av_rescale_q(1, av_inv_q(rate), kMicroseconds);
}

// Containers that carry a display matrix keep a copied stream's; the others ignore it.
void CopyDisplayMatrix(const AVStream* from, AVStream* to) {
    size_t size = 0;
    const uint8_t* matrix =
        ff::format.av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size == 0)
        return;
    uint8_t* copy = ff::format.av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, size);
    if (!copy)
        throw ETranscodeError("Could not alloc stream");
    std::memcpy(copy, matrix, size);
}

} // namespace

// ---------------------------------------------------------------- the run

JobRun::JobRun(const JobEvents& events, JobControl& control, JobParts parts)
    : events_(events), control_(control), parts_(parts), s_(parts.Options.Settings()) {}

JobRun::~JobRun() {
    CloseCodecs();
}

void JobRun::CloseCodecs() {
    // The stages' threads use the encoders: they end first, outside the codec lock that every
    // other job's opening waits for. Then encoders and decoders, under that lock. The
    // contexts themselves belong to the files; closing here releases the codec state.
    for (OutputStreamState& ost : ost_) {
        ost.VideoPath.Clear();
        ost.AudioPath.Clear();
    }
    std::lock_guard lock(CodecLock());
    for (OutputStreamState& ost : ost_)
        if (ost.EncoderOpen) {
            ost.Enc->stats_in = nullptr; // owned by StatsIn
            ost.Setup->Enc.reset();
            ost.Enc = nullptr;
            ost.EncoderOpen = false;
        }
    for (InputStreamState& ist : ist_)
        if (ist.DecoderOpen) {
            InputFile& in = *parts_.Inputs[ist.File];
            in.Decoders[ist.Index].reset();
            ist.Dec = nullptr;
            ist.DecoderOpen = false;
        }
}

void JobRun::Execute() {
    SetUp();
    PacketLoop();

    // End of run: drain the decoders (and through them the encoders), write trailers.
    for (InputStreamState& ist : ist_)
        if (ist.DecodingNeeded)
            ProcessPacket(ist, nullptr);
    for (auto& out : parts_.Outputs) {
        const int r = ff::format.av_write_trailer(out->Ctx.get());
        if (r < 0)
            throw ETranscodeError(WriteErrorText(out->FileName, r));
    }
    Report(true); // while the files are still open: their sizes
    // Each complete file gets its final name. One whose folder was removed while it was
    // written left nothing for the user: that is no success. One a stop caught before its
    // first packet holds nothing and is dropped.
    for (auto& out : parts_.Outputs) {
        CommitOutput(*out);
        parts_.TakenOutputNames.push_back(out->FileName);
    }
    CloseCodecs();
}

void JobRun::CheckInputEnd(int fileIndex, int readResult) const {
    const InputFile& in = *parts_.Inputs[fileIndex];
    // errno codes are small; the libraries' own (end of file, invalid data) are tags.
    const bool readFailed = readResult > -4096 && readResult != AVERROR(EAGAIN);
    const bool changed = in.HasSnapshot && !Unchanged(PlainPath(in.FileName), in.Opened);
    if (!readFailed && !changed)
        return;
    const AVFormatContext* ctx = in.Ctx.get();
    const int64_t readEnd = files_[fileIndex].ReadEndUs;
    if (ctx->duration > 0 && readEnd != AV_NOPTS_VALUE) {
        const int64_t start = ctx->start_time == AV_NOPTS_VALUE ? 0 : ctx->start_time;
        if (readEnd >= start + ctx->duration - kInputEndSlackUs)
            return; // all of it was read: what changed after does not matter
    }
    const double readSeconds = readEnd == AV_NOPTS_VALUE ? 0.0 : readEnd / 1e6;
    const double total = ctx->duration > 0 ? ctx->duration / 1e6 : 0.0;
    throw ETranscodeError(StrFormat(
        "%s: the input ended at %.1f s of %.1f s: %s", in.FileName.c_str(), readSeconds, total,
        changed ? "the file changed while it was read" : std::strerror(-readResult)));
}

void JobRun::CommitOutput(OutputFile& out) {
    if (!out.FileOpened || !out.Part.Held())
        return;
    if (control_.StopRequested() && !AnyPacketWritten(*out.Ctx)) {
        out.DeleteOnClose = true;
        return;
    }
    ff::format.avio_closep(&out.Ctx->pb);
    out.FileOpened = false;
    struct stat st;
    if (stat(out.Part.Path().c_str(), &st) != 0) {
        const int error = errno;
        out.Part.Discard();
        throw ETranscodeError(LibraryErrorText(out.FileName, AVERROR(error)));
    }
    // The job's own inputs are never replaced, whatever the overwrite setting.
    std::vector<FileIdentity> inputs;
    for (const auto& in : parts_.Inputs)
        if (in->HasSnapshot)
            inputs.push_back(in->Opened.Id);
    const std::string taken = out.Part.Commit(PlainPath(out.FileName), out.KeepExisting, inputs);
    if (taken.empty())
        throw ETranscodeError(LibraryErrorText(out.FileName, AVERROR(errno)));
    if (taken != PlainPath(out.FileName)) {
        events_.LogF(kLevelInfo, "%s was taken: written as %s", out.FileName.c_str(),
                     taken.c_str());
        out.FileName = taken;
    }
}

void JobRun::Log(int level, const std::string& text) const {
    events_.Log(level, text);
}

bool JobRun::StopRequested() const {
    return control_.StopRequested();
}

double JobRun::SyncInputPts(const OutputStreamState& ost) const {
    return static_cast<double>(ist_[ost.SyncInput].Pts - s_.StartTime) / AV_TIME_BASE;
}

double JobRun::PictureSeconds(const InputStreamState& ist, const AVFrame& picture) const {
    if (picture.pkt_duration > 0)
        return static_cast<double>(picture.pkt_duration) * av_q2d(ist.St->time_base);
    return static_cast<double>(VideoFrameDuration(ist.St, ist.Dec)) / AV_TIME_BASE;
}

void JobRun::SetUp() {
    BuildInputTables();
    CheckStreamMaps();
    BuildOutputTables();
    PrepareOutputStreams();
    DescribeOutputs();
    LogLeftOutSubtitles();
    OpenEncoders();
    AlignPictureSlots();
    OpenDecoders();
    DiscardUnusedStreams();
    CopyMetadataMaps();
    CarryInputTags();
    AddCoverStreams();
    WriteHeaders();
    WriteCovers();
}

void JobRun::BuildInputTables() {
    auto& inputs = parts_.Inputs;
    for (size_t f = 0; f < inputs.size(); f++) {
        InputFile& in = *inputs[f];
        InputFileState fs;
        fs.FirstStream = static_cast<int>(ist_.size());
        fs.StreamCount = static_cast<int>(in.Ctx->nb_streams);
        files_.push_back(fs);
        for (int i = 0; i < fs.StreamCount; i++) {
            InputStreamState ist;
            ist.File = static_cast<int>(f);
            ist.Index = i;
            ist.St = in.Ctx->streams[i];
            ist.Dec = in.Decoders[i].get();
            ist.Orient = OrientationOfStream(ist.St);
            ist.RateEmulation = in.RateEmulation;
            if (ist.RateEmulation)
                ist.RateStart = ff::util.av_gettime();
            ist_.push_back(std::move(ist));
        }
    }
}

void JobRun::CheckStreamMaps() const {
    int outputStreamCount = 0;
    for (auto& out : parts_.Outputs) {
        if (out->Streams.empty())
            throw ETranscodeError("Output file does not contain any stream");
        outputStreamCount += static_cast<int>(out->Streams.size());
    }
    // Stream maps must match the outputs and name existing streams.
    const auto& maps = s_.StreamMaps;
    if (!maps.empty() && static_cast<int>(maps.size()) != outputStreamCount)
        throw ETranscodeError("Number of stream maps must match number of output streams");
    auto exists = [this](int file, int stream) {
        return file >= 0 && file < static_cast<int>(files_.size()) && stream >= 0 &&
               stream < files_[file].StreamCount;
    };
    for (const StreamMap& m : maps) {
        if (!exists(m.File, m.Stream))
            throw ETranscodeError(
                StrFormat("Could not find input stream #%d.%d", m.File, m.Stream));
        if (!exists(m.SyncFile, m.SyncStream))
            throw ETranscodeError(
                StrFormat("Could not find sync stream #%d.%d", m.SyncFile, m.SyncStream));
    }
}

void JobRun::BuildOutputTables() {
    auto& outputs = parts_.Outputs;
    for (size_t f = 0; f < outputs.size(); f++) {
        OutputFile& out = *outputs[f];
        for (size_t i = 0; i < out.Streams.size(); i++) {
            OutputStreamState ost;
            ost.File = static_cast<int>(f);
            ost.Index = static_cast<int>(i);
            ost.Setup = out.Streams[i].get();
            ost.St = ost.Setup->Stream;
            ost.Enc = ost.Setup->Enc.get();
            int sync = -1;
            const int source = SourceOf(ost, out, sync);
            if (source < 0) {
                ff::format.av_dump_format(out.Ctx.get(), ost.File, out.FileName.c_str(), 1);
                throw ETranscodeError(
                    StrFormat("Could not find input stream matching output stream #%d.%d", ost.File,
                              ost.Index));
            }
            ost.SourceIndex = source;
            ost.SyncInput = sync >= 0 ? sync : source;
            ist_[source].Discard = false;
            ost_.push_back(std::move(ost));
        }
    }
}

int JobRun::SourceOf(const OutputStreamState& ost, const OutputFile& out, int& sync) const {
    const AVMediaType type = ost.Enc->codec_type;
    const auto& maps = s_.StreamMaps;
    if (!maps.empty()) {
        const StreamMap& m = maps[ost_.size()];
        const int source = files_[m.File].FirstStream + m.Stream;
        sync = files_[m.SyncFile].FirstStream + m.SyncStream;
        if (ist_[source].St->codecpar->codec_type != type) {
            ff::format.av_dump_format(out.Ctx.get(), ost.File, out.FileName.c_str(), 1);
            throw ETranscodeError(StrFormat("Codec type mismatch for mapping #%d.%d -> #%d.%d",
                                            m.File, m.Stream, ost.File, ost.Index));
        }
        return source;
    }
    if (s_.ProgramId != 0)
        return SourceInProgram(type);
    // The first stream of the type no output uses yet that it can take (decodable unless
    // copied, not cover art); else the first stream no output uses, else the last of the type.
    // Sound is also tried: a damaged track opens, then decodes to nothing. Only the decoded
    // program's streams count, so picture and sound come from one program.
    const bool copied = ost.Setup->StreamCopy;
    int lastOfType = -1, firstFree = -1, firstDamaged = -1;
    const char* firstReason = "";
    for (size_t j = 0; j < ist_.size(); j++) {
        const AVStream& st = *ist_[j].St;
        if (st.codecpar->codec_type != type ||
            !parts_.Inputs[ist_[j].File]->Decoded(static_cast<unsigned>(ist_[j].Index)))
            continue;
        lastOfType = static_cast<int>(j);
        if (!ist_[j].Discard)
            continue;
        bool usable = IsUsableStream(st, copied);
        const char* reason = UnusableReason(st);
        if (usable && !copied && type == AVMEDIA_TYPE_AUDIO &&
            DecodesAtStart(*parts_.Inputs[ist_[j].File]->Ctx, ist_[j].Index) == false) {
            usable = false;
            reason = kDecodesToNothing;
            if (firstDamaged < 0)
                firstDamaged = static_cast<int>(j);
        }
        if (usable) {
            if (firstFree >= 0)
                events_.LogF(kLevelInfo, "Input stream #%d.%d skipped (%s), #%d.%d taken",
                             ist_[firstFree].File, ist_[firstFree].Index, firstReason, ist_[j].File,
                             ist_[j].Index);
            return static_cast<int>(j);
        }
        if (firstFree < 0) {
            firstFree = static_cast<int>(j);
            firstReason = reason;
        }
    }
    // Sound that is there but damaged is no reason to write a silent file.
    if (firstDamaged >= 0)
        throw ETranscodeError(StrFormat(
            "%s: input stream #%d.%d: %s", parts_.Inputs[ist_[firstDamaged].File]->FileName.c_str(),
            ist_[firstDamaged].File, ist_[firstDamaged].Index, kDecodesToNothing));
    return firstFree >= 0 ? firstFree : lastOfType;
}

int JobRun::SourceInProgram(AVMediaType type) const {
    const auto& inputs = parts_.Inputs;
    for (size_t fi = 0; fi < inputs.size(); fi++) {
        const AVFormatContext* ic = inputs[fi]->Ctx.get();
        for (unsigned p = 0; p < ic->nb_programs; p++) {
            const AVProgram* prog = ic->programs[p];
            if (prog->id != s_.ProgramId)
                continue;
            for (unsigned j = 0; j < prog->nb_stream_indexes; j++) {
                const int idx = files_[fi].FirstStream + static_cast<int>(prog->stream_index[j]);
                if (ist_[idx].Discard && ist_[idx].St->codecpar->codec_type == type)
                    return idx;
            }
        }
    }
    return -1;
}

void JobRun::PrepareOutputStreams() {
    for (size_t k = 0; k < ost_.size(); k++) {
        OutputStreamState& ost = ost_[k];
        InputStreamState& ist = ist_[ost.SourceIndex];
        if (!ff::util.av_dict_get(ost.St->metadata, "language", nullptr, 0))
            if (const AVDictionaryEntry* lang =
                    ff::util.av_dict_get(ist.St->metadata, "language", nullptr, 0))
                ff::util.av_dict_set(&ost.St->metadata, "language", lang->value, 0);
        ost.St->disposition = ist.St->disposition;

        if (ost.Setup->StreamCopy) {
            SetUpStreamCopy(ost, ist);
            continue;
        }
        switch (ost.Enc->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
            PrepareAudioEncoding(ost, ist);
            break;
        case AVMEDIA_TYPE_VIDEO:
            PrepareVideoEncoding(ost, ist);
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        default:
            throw ETranscodeError("invalid codec_type of output stream");
        }
        ost.EncodingNeeded = true;
        ist.DecodingNeeded = true;
        if (ost.Enc->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2))
            OpenTwoPassLog(ost, static_cast<int>(k));
    }
}

void JobRun::LogLeftOutSubtitles() {
    // A subtitle stream no output takes is named in the log with why, rather than lost unseen.
    for (size_t k = 0; k < ist_.size(); k++) {
        const AVStream* st = ist_[k].St;
        if (st->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE)
            continue;
        const bool taken = std::any_of(ost_.begin(), ost_.end(), [k](const auto& ost) {
            return ost.SourceIndex == static_cast<int>(k);
        });
        if (taken)
            continue;
        std::string why;
        const bool carried = std::any_of(ost_.begin(), ost_.end(), [](const auto& ost) {
            return ost.St->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
        });
        if (!IsTextSubtitle(*st->codecpar))
            why = "bitmap subtitles are not turned into text";
        else if (carried)
            why = "the output takes one subtitle stream";
        else
            why = StrFormat("the %s container carries no subtitles",
                            parts_.Outputs.empty() ? "output"
                                                   : parts_.Outputs[0]->Ctx->oformat->name);
        const AVCodecDescriptor* d = ff::codec.avcodec_descriptor_get(st->codecpar->codec_id);
        events_.LogF(kLevelInfo, "Subtitle stream #%d.%d (%s) left out: %s", ist_[k].File,
                     ist_[k].Index, d ? d->name : "unknown", why.c_str());
    }
}

void JobRun::DescribeOutputs() {
    auto& outputs = parts_.Outputs;
    for (size_t f = 0; f < outputs.size(); f++)
        ff::format.av_dump_format(outputs[f]->Ctx.get(), static_cast<int>(f),
                                  outputs[f]->FileName.c_str(), 1);

    // Log the stream mapping.
    if (s_.Verbosity >= 0 && events_.OnLog) {
        events_.Log(kLevelInfo, "Stream mapping:");
        for (const OutputStreamState& ost : ost_) {
            const InputStreamState& src = ist_[ost.SourceIndex];
            events_.LogF(kLevelInfo, "Stream #%d.%d -> #%d.%d", src.File, src.Index, ost.File,
                         ost.Index);
            if (ost.SyncInput != ost.SourceIndex) {
                const InputStreamState& sync = ist_[ost.SyncInput];
                events_.LogF(kLevelInfo, "[sync #%d.%d]", sync.File, sync.Index);
            }
        }
    }
}

void JobRun::OpenEncoders() {
    // Open the encoders; their parameters then describe the output streams.
    for (OutputStreamState& ost : ost_) {
        if (!ost.EncodingNeeded)
            continue;
        OpenEncoder(ost);
        extraSize_ += ost.Enc->extradata_size;
        if (ff::codec.avcodec_parameters_from_context(ost.St->codecpar, ost.Enc) < 0)
            throw ETranscodeError(StrFormat("Error while opening codec for output stream #%d.%d - "
                                            "maybe incorrect parameters such as bit_rate, rate, "
                                            "width or height",
                                            ost.File, ost.Index));
        ost.St->time_base = ost.Enc->time_base;
    }

    // With several threads, each video encoder runs beside the decoding. (Per-picture
    // statistics lines name the picture just handed over, so they keep the encoder here.)
    if (s_.ThreadCount > 1 && s_.VstatsFileName.empty())
        for (OutputStreamState& ost : ost_)
            ost.EncodesOnThread =
                ost.EncodingNeeded && ost.EncoderOpen && ost.Enc->codec_type == AVMEDIA_TYPE_VIDEO;

    // Each encoded output's path, now that it is known where its encoder runs.
    for (OutputStreamState& ost : ost_) {
        if (!ost.EncodingNeeded || !ost.EncoderOpen)
            continue;
        OpenPacketSink(ost);
        if (ost.Enc->codec_type == AVMEDIA_TYPE_VIDEO)
            BuildVideoPath(ost);
        else if (ost.Enc->codec_type == AVMEDIA_TYPE_AUDIO)
            BuildAudioPath(ost);
    }
}

// At a constant rate pictures fall on output slots counted from the output's start. A first
// picture a few milliseconds after its file's start (where priming sound or a muxer put the
// sound's start) would make every picture show up to a slot late against its sound, so the
// input's timeline moves that part of a slot earlier: the first picture falls on a slot, and
// less than one slot of whatever comes before it is cut.
void JobRun::AlignPictureSlots() {
    if (s_.CopyTs || s_.StartTime != 0)
        return;
    std::vector<bool> aligned(parts_.Inputs.size());
    for (const OutputStreamState& ost : ost_) {
        if (!ost.EncodingNeeded || !ost.EncoderOpen || ost.Enc->codec_type != AVMEDIA_TYPE_VIDEO ||
            !FillsEverySlot(s_.VideoSyncMethod, ost.Enc->time_base))
            continue;
        const InputStreamState& ist = ist_[ost.SyncInput];
        if (aligned[ist.File] || ist.St->start_time == AV_NOPTS_VALUE)
            continue;
        aligned[ist.File] = true;
        InputFile& in = *parts_.Inputs[ist.File];
        const double slot = av_q2d(ost.Enc->time_base);
        const double first =
            static_cast<double>(ToMicroseconds(ist.St->start_time, ist.St->time_base) +
                                in.TsOffset) /
            AV_TIME_BASE / slot;
        const double tolerance = SlotTolerance(slot);
        const double phase = first - std::floor(first + tolerance);
        if (phase > tolerance)
            in.TsOffset -= std::llround(phase * slot * AV_TIME_BASE);
    }
}

void JobRun::OpenDecoders() {
    // Threads go where the work is, as the job's sizes, rates and codecs tell it: pixels coded
    // a second against pixels decoded a second, each weighed by what its codec costs. Where
    // decoding is at least half the work (a large source to a small, cheap or slower output)
    // the decoder gets one frame thread more than there are cores, up to 1440p: a frame
    // thread that waits for its reference picture then leaves its core to the next picture. Where
    // encoders of their own threads do twice the decoding, it takes half the threads: more would
    // only take turns with the encoders' and cost each picture's hand-over between decoder threads.
    double coded = 0;
    for (const OutputStreamState& ost : ost_)
        if (ost.EncodesOnThread)
            coded += CodedPerSecond(*ost.Enc);
    for (InputStreamState& ist : ist_) {
        if (!ist.DecodingNeeded)
            continue;
        if (ist.Dec->codec_type == AVMEDIA_TYPE_VIDEO && s_.ThreadCount > 1) {
            const double decoded = DecodedPerSecond(*ist.St, *ist.Dec);
            if (coded <= decoded)
                ist.Dec->thread_count =
                    s_.ThreadCount + (ist.Dec->width * ist.Dec->height <= kExtraThreadPixels);
            else if (coded > 2 * decoded)
                ist.Dec->thread_count = std::max(1, s_.ThreadCount / 2);
        }
        OpenDecoder(ist);
    }
}

void JobRun::DiscardUnusedStreams() {
    // Packets of streams no output uses are dropped as soon as they are read; the demuxer
    // can skip them itself (an audio-only output of a film reads no picture data). A packet
    // dump shows every packet, so it keeps them.
    if (!s_.PacketDump)
        for (InputStreamState& ist : ist_)
            if (ist.Discard)
                ist.St->discard = AVDISCARD_ALL;
}

void JobRun::CopyMetadataMaps() {
    auto& inputs = parts_.Inputs;
    auto& outputs = parts_.Outputs;
    for (const MetaDataMap& m : s_.MetaDataMaps) {
        if (m.OutFile < 0 || m.OutFile >= static_cast<int>(outputs.size()))
            throw ETranscodeError(StrFormat("Invalid output file index %d map_meta_data(%d,%d)",
                                            m.OutFile, m.OutFile, m.InFile));
        if (m.InFile < 0 || m.InFile >= static_cast<int>(inputs.size()))
            throw ETranscodeError(StrFormat("Invalid input file index %d map_meta_data(%d,%d)",
                                            m.InFile, m.OutFile, m.InFile));
        static const char* const kKeys[] = {"title", "author", "artist", "copyright", "comment",
                                            "album", "date",   "track",  "genre"};
        AVFormatContext* ic = inputs[m.InFile]->Ctx.get();
        AVFormatContext* oc = outputs[m.OutFile]->Ctx.get();
        for (const char* key : kKeys)
            if (const AVDictionaryEntry* e = ff::util.av_dict_get(ic->metadata, key, nullptr, 0))
                ff::util.av_dict_set(&oc->metadata, key, e->value, 0);
    }
}

namespace {

// The global tags a converted file keeps from its source, in the generic names the muxers map to
// their own keys (ID3v2 frames, MP4 atoms, Vorbis comments, ASF attributes, RIFF INFO).
constexpr const char* kCarriedTags[] = {
    "title", "artist", "album",   "album_artist", "track",         "disc",
    "date",  "genre",  "comment", "composer",     "creation_time", "copyright",
};

// Containers that name a generic tag their own way, the muxer not mapping it.
struct TagRename {
    const char* Muxer;
    const char* From;
    const char* To;
};
constexpr TagRename kTagRenames[] = {
    {"rm", "artist", "author"},
};

} // namespace

void JobRun::CarryInputTags() {
    // Explicit metadata maps say which input's tags go where; without them the first input's
    // tags go to every output. The job's own options were set first and are not overwritten.
    auto& inputs = parts_.Inputs;
    if (!s_.MetaDataMaps.empty() || inputs.empty())
        return;
    const AVDictionary* source = inputs[0]->Ctx->metadata;
    for (auto& out : parts_.Outputs) {
        AVDictionary** target = &out->Ctx->metadata;
        for (const char* key : kCarriedTags) {
            // The job's author stands for the artist: a source's artist must not sit beside it.
            if (!s_.Author.empty() && std::strcmp(key, "artist") == 0)
                continue;
            if (const AVDictionaryEntry* e = ff::util.av_dict_get(source, key, nullptr, 0))
                ff::util.av_dict_set(target, key, e->value, AV_DICT_DONT_OVERWRITE);
        }
        for (const TagRename& r : kTagRenames)
            if (std::strcmp(out->Ctx->oformat->name, r.Muxer) == 0)
                if (const AVDictionaryEntry* e = ff::util.av_dict_get(*target, r.From, nullptr, 0))
                    ff::util.av_dict_set(target, r.To, e->value, AV_DICT_DONT_OVERWRITE);
    }
}

namespace {

// The sound-only containers whose players show a cover: MP3's ID3v2 picture frame, M4A's
// cover atom. Video entries keep their one picture track.
constexpr const char* kCoverMuxers[] = {"mp3", "ipod"};

bool TakesCover(const AVFormatContext& oc) {
    for (const char* name : kCoverMuxers)
        if (std::strcmp(oc.oformat->name, name) == 0)
            return true;
    return false;
}

} // namespace

void JobRun::AddCoverStreams() {
    // The first input's cover (a still picture the demuxer holds whole) goes as it is to
    // every sound-only output that shows one.
    auto& inputs = parts_.Inputs;
    if (inputs.empty())
        return;
    const AVStream* cover = nullptr;
    for (unsigned i = 0; i < inputs[0]->Ctx->nb_streams && !cover; i++) {
        const AVStream* st = inputs[0]->Ctx->streams[i];
        const AVCodecID id = st->codecpar->codec_id;
        if ((st->disposition & AV_DISPOSITION_ATTACHED_PIC) && st->attached_pic.size > 0 &&
            (id == AV_CODEC_ID_MJPEG || id == AV_CODEC_ID_PNG))
            cover = st;
    }
    if (!cover)
        return;
    for (size_t f = 0; f < parts_.Outputs.size(); f++) {
        AVFormatContext* oc = parts_.Outputs[f]->Ctx.get();
        const bool hasVideo = std::any_of(ost_.begin(), ost_.end(), [f](const auto& ost) {
            return ost.File == static_cast<int>(f) &&
                   ost.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        });
        if (hasVideo || !TakesCover(*oc))
            continue;
        AVStream* st = ff::format.avformat_new_stream(oc, nullptr);
        if (!st || ff::codec.avcodec_parameters_copy(st->codecpar, cover->codecpar) < 0)
            throw ETranscodeError("Could not alloc stream");
        st->codecpar->codec_tag = 0;
        // Its kind ("Cover (front)") and description travel as the stream's tags in ID3v2.
        if (ff::util.av_dict_copy(&st->metadata, cover->metadata, 0) < 0)
            throw ETranscodeError("Could not alloc stream");
        st->disposition = AV_DISPOSITION_ATTACHED_PIC;
        st->time_base = cover->time_base;
        covers_.push_back({static_cast<int>(f), st->index, &cover->attached_pic});
    }
}

void JobRun::WriteCovers() {
    for (const CoverStream& c : covers_) {
        ff::PacketPtr pkt = ff::MakePacket();
        if (!pkt || ff::codec.av_packet_ref(pkt.get(), c.Picture) < 0)
            throw ETranscodeError("Could not alloc packet");
        pkt->stream_index = c.Stream;
        pkt->pts = pkt->dts = 0;
        AVFormatContext* oc = parts_.Outputs[c.File]->Ctx.get();
        if (ff::format.av_interleaved_write_frame(oc, pkt.get()) < 0)
            events_.Log(kLevelError, "The cover could not be written");
    }
}

void JobRun::SetUpStreamCopy(OutputStreamState& ost, InputStreamState& ist) {
    AVCodecParameters* par = ost.St->codecpar;
    const AVCodecParameters* ipar = ist.St->codecpar;
    const uint32_t ownTag = ost.Enc->codec_tag;
    if (ff::codec.avcodec_parameters_copy(par, ipar) < 0)
        throw ETranscodeError("Could not alloc stream");
    const AVOutputFormat* ofmt = parts_.Outputs[ost.File]->Ctx->oformat;
    if (ownTag) {
        par->codec_tag = ownTag;
    } else {
        // Keep the input's tag only where the container agrees with it.
        const auto* const* tags = ofmt->codec_tag;
        const bool keep = !tags ||
                          ff::format.av_codec_get_id(tags, ipar->codec_tag) == ipar->codec_id ||
                          ff::format.av_codec_get_tag(tags, ipar->codec_id) == 0;
        par->codec_tag = keep ? ipar->codec_tag : 0;
    }
    ost.St->time_base = ist.St->time_base;
    switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        if (events_.OnCustomHookAssigned())
            throw ETranscodeError(
                "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
        if (!parts_.Options.VideoHooks().Empty())
            throw ETranscodeError(
                "-vcodec copy and -vhook are incompatible (frames are not decoded)");
        ost.St->sample_aspect_ratio = ist.St->sample_aspect_ratio;
        ost.St->avg_frame_rate = ist.St->avg_frame_rate;
        CopyDisplayMatrix(ist.St, ost.St); // the pictures stay stored as they were
        ost.St->r_frame_rate = ist.St->r_frame_rate;
        break;
    case AVMEDIA_TYPE_AUDIO:
        if (s_.AudioVolume != 256)
            throw ETranscodeError(
                "-acodec copy and -vol are incompatible (frames are not decoded)");
        if (par->block_align == 1 &&
            (par->codec_id == AV_CODEC_ID_MP3 || par->codec_id == AV_CODEC_ID_AC3))
            par->block_align = 0;
        break;
    case AVMEDIA_TYPE_SUBTITLE:
    case AVMEDIA_TYPE_DATA:
    case AVMEDIA_TYPE_ATTACHMENT:
        break;
    default:
        throw ETranscodeError("invalid codec_type of output stream");
    }
}

void JobRun::OpenTwoPassLog(OutputStreamState& ost, int globalIndex) {
    std::string name =
        (s_.PassLogFileName.empty() ? std::string("ffmpeg2pass") : s_.PassLogFileName) + "-" +
        std::to_string(globalIndex) + ".log";
    if (name.size() > 1023)
        name.resize(1023);
    if (ost.Enc->flags & AV_CODEC_FLAG_PASS1) {
        ost.LogFile.reset(std::fopen(name.c_str(), "w"));
        if (!ost.LogFile)
            throw ETranscodeError("creat file fail: " + name);
        return;
    }
    ff::FilePtr f(std::fopen(name.c_str(), "rb"));
    if (!f)
        throw ETranscodeError("creat open fail: " + name);
    std::fseek(f.get(), 0, SEEK_END);
    const long size = std::ftell(f.get());
    std::fseek(f.get(), 0, SEEK_SET);
    if (size < 0)
        throw ETranscodeError("creat open fail: " + name);
    ost.StatsIn.reset(static_cast<char*>(ff::util.av_malloc(static_cast<size_t>(size) + 1)));
    if (!ost.StatsIn)
        throw ETranscodeError("Could not allocate log buffer");
    const size_t got = std::fread(ost.StatsIn.get(), 1, static_cast<size_t>(size), f.get());
    ost.StatsIn.get()[got] = '\0';
    ost.Enc->stats_in = ost.StatsIn.get();
}

void JobRun::OpenDecoder(InputStreamState& ist) {
    const AVCodec* codec = ff::codec.avcodec_find_decoder(ist.St->codecpar->codec_id);
    if (!codec || !ist.Dec)
        throw ETranscodeError(StrFormat("Unsupported codec (id=%d) for input stream #%d.%d",
                                        static_cast<int>(ist.St->codecpar->codec_id), ist.File,
                                        ist.Index));
    std::lock_guard lock(CodecLock());
    if (ff::codec.avcodec_open2(ist.Dec, codec, nullptr) < 0)
        throw ETranscodeError(
            StrFormat("Error while opening codec for input stream #%d.%d", ist.File, ist.Index));
    ist.DecoderOpen = true;
}

void JobRun::WriteHeaders() {
    auto& outputs = parts_.Outputs;
    for (size_t f = 0; f < outputs.size(); f++) {
        OutputFile& out = *outputs[f];
        // An output whose file could not be opened stays in the table (OpenOutput failed
        // after counting it); the library would write its header through a missing file.
        if (!(out.Ctx->oformat->flags & AVFMT_NOFILE) && !out.Ctx->pb)
            throw ETranscodeError(StrFormat("Could not open '%s'", out.FileName.c_str()));
        ff::Dictionary options;
        ff::util.av_dict_copy(options.Address(), out.MuxerOptions.Raw(), 0);
        if (ff::format.avformat_write_header(out.Ctx.get(), options.Address()) < 0)
            throw ETranscodeError(StrFormat(
                "Could not write header for output file #%d (incorrect codec parameters ?)",
                static_cast<int>(f)));
    }
    bool allRtp = !outputs.empty();
    for (auto& out : outputs)
        allRtp = allRtp && std::strcmp(out->Ctx->oformat->name, "rtp") == 0;
    if (allRtp && events_.OnLog) {
        std::vector<AVFormatContext*> contexts;
        for (auto& out : outputs)
            contexts.push_back(out->Ctx.get());
        char sdp[2048];
        ff::format.av_sdp_create(contexts.data(), static_cast<int>(contexts.size()), sdp,
                                 sizeof sdp);
        std::string text(sdp);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.pop_back();
        events_.Log(kLevelInfo, "SDP: " + text);
    }
}

// ---------------------------------------------------------------- packet loop

void JobRun::PacketLoop() {
    timerStart_ = ff::util.av_gettime();
    int64_t lastReport = timerStart_;
    ff::PacketPtr pkt = ff::MakePacket();
    if (!pkt)
        throw ETranscodeError("av_malloc fail");

    while (!control_.StopRequested()) {
        control_.WaitWhilePaused();
        if (control_.StopRequested())
            break;
        const int fileIndex = NextFileToRead();
        if (fileIndex < 0)
            break;

        // Read its next packet.
        InputFile& in = *parts_.Inputs[fileIndex];
        if (const int r = ff::format.av_read_frame(in.Ctx.get(), pkt.get()); r < 0) {
            CheckInputEnd(fileIndex, r);
            files_[fileIndex].EofReached = true;
            if (s_.Shortest)
                break;
            continue;
        }
        if (InputStreamState* ist = StreamOfPacket(fileIndex, *pkt)) {
            AdjustTimestamps(*ist, *pkt);
            // Decode, convert, encode, write.
            if (!ProcessPacket(*ist, pkt.get()) && s_.Verbosity >= 0)
                events_.LogF(kLevelInfo, "Error while decoding stream #%d.%d", ist->File,
                             ist->Index);
        }

        // Free the packet; report progress now and then.
        ff::codec.av_packet_unref(pkt.get());
        const int64_t now = ff::util.av_gettime();
        if (now - lastReport >= events_.ProgressInterval) {
            Report(false);
            CheckRunaway();
            lastReport = now;
        }
    }
}

void JobRun::CheckRunaway() const {
    // A damaged or crafted file can replay its media without end (edit lists, looped
    // indexes): the output then passes the input's length by far, or memory grows.
    constexpr int64_t kSlackMs = 10000;
    constexpr int64_t kMemoryBoundBytes = int64_t{3} << 30;
    if (s_.DurationMs > 0 &&
        OutputTime() * 1000 > 2.0 * static_cast<double>(s_.DurationMs) + kSlackMs)
        throw ETranscodeError(StrFormat(
            "stopped: the output passed twice the input's length (%.1f s) and 10 s more; the "
            "file replays its media (damaged or crafted)",
            s_.DurationMs / 1000.0));
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    if (int64_t{resident} * sysconf(_SC_PAGESIZE) > kMemoryBoundBytes)
        throw ETranscodeError("stopped: memory passed 3 GB (a damaged or crafted file)");
}

int JobRun::NextFileToRead() const {
    // The file whose output lags most.
    int fileIndex = -1;
    double iptsMin = 1e100, optsMin = 1e100;
    for (const OutputStreamState& ost : ost_) {
        const InputStreamState& ist = ist_[ost.SourceIndex];
        const AVMediaType type = ost.Enc ? ost.Enc->codec_type : ost.St->codecpar->codec_type;
        const double opts = (ost.EncodingNeeded && type == AVMEDIA_TYPE_VIDEO)
                                ? ost.Clock.NextSlot * av_q2d(ost.Enc->time_base)
                                : ost.CurrentPts * av_q2d(ost.St->time_base);
        const double ipts = static_cast<double>(ist.Pts);
        if (!files_[ist.File].EofReached) {
            if (s_.InputSync ? ipts < iptsMin : opts < optsMin) {
                iptsMin = ipts;
                optsMin = opts;
                fileIndex = ist.File;
            }
        }
        // A frame limit reached ends the reading.
        if (type >= 0 && type <= AVMEDIA_TYPE_SUBTITLE &&
            ost.Clock.FrameNumber >= s_.MaxFrames[type])
            return -1;
    }
    // The three limits.
    if (fileIndex < 0)
        return -1;
    if (static_cast<double>(s_.RecordingTime) / AV_TIME_BASE <= optsMin)
        return -1;
    if (s_.FileSizeLimit != 0) {
        AVIOContext* pb = parts_.Outputs[0]->Ctx->pb;
        if (pb && ff::format.avio_seek(pb, 0, SEEK_CUR) > s_.FileSizeLimit)
            return -1;
    }
    return fileIndex;
}

InputStreamState* JobRun::StreamOfPacket(int fileIndex, const AVPacket& pkt) {
    InputFile& in = *parts_.Inputs[fileIndex];
    InputFileState& file = files_[fileIndex];
    NoteReadEnd(file, pkt, in.Ctx->streams, file.StreamCount);
    // Packet dump, when asked for.
    if (s_.PacketDump && pkt.stream_index < file.StreamCount)
        ff::format.av_pkt_dump_log2(nullptr, AV_LOG_DEBUG, &pkt, s_.HexDump,
                                    in.Ctx->streams[pkt.stream_index]);
    // Streams added after opening, and streams nobody uses.
    if (pkt.stream_index >= file.StreamCount)
        return nullptr;
    InputStreamState& ist = ist_[file.FirstStream + pkt.stream_index];
    return ist.Discard ? nullptr : &ist;
}

void JobRun::AdjustTimestamps(InputStreamState& ist, AVPacket& pkt) {
    InputFile& in = *parts_.Inputs[ist.File];
    // Offset and scale.
    const AVRational tb = ist.St->time_base;
    if (in.TsOffset != 0) {
        const int64_t offset = ff::util.av_rescale_q(in.TsOffset, kMicroseconds, tb);
        if (pkt.dts != AV_NOPTS_VALUE)
            pkt.dts += offset;
        if (pkt.pts != AV_NOPTS_VALUE)
            pkt.pts += offset;
    }
    if (ist.Index < kMaxStreams && ist.File < kMaxFiles) {
        const double scale = s_.InputTsScale[ist.File][ist.Index];
        if (scale != 0) {
            if (pkt.dts != AV_NOPTS_VALUE)
                pkt.dts = std::llround(static_cast<double>(pkt.dts) * scale);
            if (pkt.pts != AV_NOPTS_VALUE)
                pkt.pts = std::llround(static_cast<double>(pkt.pts) * scale);
        }
    }
    // Discontinuities.
    if (pkt.dts == AV_NOPTS_VALUE || ist.NextPts == AV_NOPTS_VALUE || s_.CopyTs)
        return;
    const int64_t dtsUs = ToMicroseconds(pkt.dts, tb);
    const int64_t delta = dtsUs - ist.NextPts;
    if (std::llabs(delta) > static_cast<int64_t>(s_.DtsDeltaThreshold * AV_TIME_BASE) ||
        dtsUs + 1 < ist.Pts) {
        in.TsOffset -= delta;
        if (s_.Verbosity >= 3)
            events_.LogF(kLevelInfo, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64,
                         delta, in.TsOffset);
        const int64_t d = ff::util.av_rescale_q(delta, kMicroseconds, tb);
        pkt.dts -= d;
        if (pkt.pts != AV_NOPTS_VALUE)
            pkt.pts -= d;
    }
}

void JobRun::RateEmulate(InputStreamState& ist) {
    if (!ist.RateEmulation)
        return;
    AVRational rate = ist.St->avg_frame_rate;
    int64_t target;
    if (ist.St->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && rate.num > 0)
        target = ff::util.av_rescale_q(ist.FrameCounter, av_inv_q(rate), kMicroseconds);
    else
        target = ist.Pts;
    const int64_t elapsed = ff::util.av_gettime() - ist.RateStart;
    if (target - elapsed > 50000)
        std::this_thread::sleep_for(std::chrono::microseconds(target - elapsed));
    ist.FrameCounter++;
}

bool JobRun::ProcessPacket(InputStreamState& ist, const AVPacket* pkt) {
    const AVMediaType type = ist.St->codecpar->codec_type;
    // Where the stream stands in time.
    if (pkt && pkt->dts != AV_NOPTS_VALUE)
        ist.NextPts = ist.Pts = ToMicroseconds(pkt->dts, ist.St->time_base);
    else if (!pkt && ist.NextPts != AV_NOPTS_VALUE)
        ist.Pts = ist.NextPts;
    if (pkt)
        CopyToOutputs(ist, *pkt);
    if (!ist.DecodingNeeded)
        return true;

    // Decoding.
    if (type == AVMEDIA_TYPE_SUBTITLE) {
        if (!pkt)
            return true; // nothing is held back by subtitle decoders we use
        ff::Subtitle sub;
        int got = 0;
        if (ff::codec.avcodec_decode_subtitle2(ist.Dec, sub.Address(), &got,
                                               const_cast<AVPacket*>(pkt)) < 0)
            return false;
        if (got)
            HandleSubtitle(ist, sub.Get());
        return true;
    }
    if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_VIDEO)
        return true;
    const bool ok = Decode(ist, pkt);

    // At the end of the input, drain every encoder it feeds.
    const int index = static_cast<int>(&ist - ist_.data());
    if (!pkt)
        for (OutputStreamState& ost : ost_)
            if (ost.SourceIndex == index && ost.EncodingNeeded)
                FlushEncoder(ost);
    return ok;
}

void JobRun::CopyToOutputs(InputStreamState& ist, const AVPacket& pkt) {
    const AVRational tb = ist.St->time_base;
    const AVMediaType type = ist.St->codecpar->codec_type;
    // A stream only copied keeps its time by the packets.
    if (!ist.DecodingNeeded) {
        if (ist.NextPts == AV_NOPTS_VALUE)
            ist.NextPts = 0;
        ist.Pts = ist.NextPts;
        int64_t step = 0;
        if (pkt.duration > 0)
            step = ToMicroseconds(pkt.duration, tb);
        else if (type == AVMEDIA_TYPE_AUDIO && ist.St->codecpar->sample_rate > 0)
            step = static_cast<int64_t>(ist.St->codecpar->frame_size) * AV_TIME_BASE /
                   ist.St->codecpar->sample_rate;
        else if (type == AVMEDIA_TYPE_VIDEO)
            step = VideoFrameDuration(ist.St, ist.Dec);
        ist.NextPts += step;
        RateEmulate(ist);
    }
    if (s_.StartTime != 0 && ist.Pts < s_.StartTime)
        return;
    const int index = static_cast<int>(&ist - ist_.data());
    for (OutputStreamState& ost : ost_)
        if (ost.SourceIndex == index && !ost.EncodingNeeded)
            CopyPacket(ost, ist, pkt);
}

bool JobRun::Decode(InputStreamState& ist, const AVPacket* pkt) {
    const AVRational tb = ist.St->time_base;
    const AVMediaType type = ist.St->codecpar->codec_type;
    int r = ff::codec.avcodec_send_packet(ist.Dec, pkt);
    if (r < 0 && r != AVERROR_EOF && r != AVERROR(EAGAIN))
        return false;
    if (!decodedFrame_) {
        decodedFrame_ = ff::MakeFrame();
        if (!decodedFrame_)
            throw ETranscodeError("av_malloc fail");
    }
    AVFrame* frame = decodedFrame_.get();
    int frames = 0;
    for (;;) {
        r = ff::codec.avcodec_receive_frame(ist.Dec, frame);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return true;
        if (r < 0)
            return false;
        if (++frames > 1 && pkt && s_.Verbosity > 0 && type == AVMEDIA_TYPE_VIDEO)
            events_.LogF(kLevelError, "Multiple frames in a packet from stream %d", ist.Index);
        if (ist.NextPts == AV_NOPTS_VALUE)
            ist.NextPts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                              ? ToMicroseconds(frame->best_effort_timestamp, tb)
                              : 0;
        // A picture is timed by its own timestamp: a decoder with frame threads, or one that
        // reorders, hands it out packets after the one that carried it.
        if (type == AVMEDIA_TYPE_VIDEO && frame->best_effort_timestamp != AV_NOPTS_VALUE)
            ist.NextPts = ToMicroseconds(frame->best_effort_timestamp, tb);
        ist.Pts = ist.NextPts;
        if (type == AVMEDIA_TYPE_AUDIO) {
            if (frame->sample_rate > 0)
                ist.NextPts +=
                    static_cast<int64_t>(frame->nb_samples) * AV_TIME_BASE / frame->sample_rate;
        } else {
            const int64_t step = VideoFrameDuration(ist.St, ist.Dec);
            ist.NextPts += step > 0 ? step : ToMicroseconds(frame->pkt_duration, tb);
        }
        RateEmulate(ist);
        HandleDecodedFrame(ist, frame);
        ff::util.av_frame_unref(frame);
        if (control_.StopRequested() && pkt)
            return true;
    }
}

void JobRun::HandleDecodedFrame(InputStreamState& ist, AVFrame* frame) {
    // Every decoded picture is turned upright and passes the frame hooks once, however many
    // outputs take it.
    if (ist.Dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        frame = TurnUpright(ist, frame);
        if (!frame)
            return;
        frame = PreProcessVideoFrame(ist, frame);
    }
    if (s_.StartTime != 0 && ist.Pts < s_.StartTime)
        return;
    const int index = static_cast<int>(&ist - ist_.data());
    if (ist.Dec->codec_type == AVMEDIA_TYPE_AUDIO) {
        DecodedAudioToS16(ist, frame, audioS16_);
        if (s_.AudioVolume != 256)
            ApplyVolume(reinterpret_cast<int16_t*>(audioS16_.data()), audioS16_.size() / 2,
                        s_.AudioVolume);
        for (OutputStreamState& ost : ost_) {
            if (ost.SourceIndex != index || !ost.EncodingNeeded)
                continue;
            AudioItem block;
            block.Data = audioS16_.data();
            block.Size = static_cast<int>(audioS16_.size());
            block.Channels =
                ist.AudioChannels > 0 ? ist.AudioChannels : ist.Dec->ch_layout.nb_channels;
            block.Layout = ist.AudioChannels > 0 ? &ist.AudioLayout.Get() : nullptr;
            block.Rate = ist.AudioRate > 0 ? ist.AudioRate : ist.Dec->sample_rate;
            block.Time = SyncInputPts(ost);
            block.SourceStarting = &ist.IsStart;
            ost.AudioPath.Take(block);
        }
        return;
    }
    ist.Quality = static_cast<float>(frame->quality);
    const double seconds = PictureSeconds(ist, *frame);
    for (OutputStreamState& ost : ost_) {
        if (ost.SourceIndex != index || !ost.EncodingNeeded)
            continue;
        VideoItem picture;
        picture.Decoded = frame;
        picture.Time = SyncInputPts(ost);
        picture.Seconds = seconds;
        picture.SourceQuality = ist.Quality;
        ost.VideoPath.Take(picture);
    }
}

void JobRun::HandleSubtitle(InputStreamState& ist, AVSubtitle& sub) {
    if (s_.StartTime != 0 && ist.Pts < s_.StartTime)
        return;
    const int index = static_cast<int>(&ist - ist_.data());
    const int64_t pts = sub.pts != AV_NOPTS_VALUE ? ist.Pts : AV_NOPTS_VALUE;
    for (OutputStreamState& ost : ost_)
        if (ost.SourceIndex == index && ost.EncodingNeeded)
            DoSubtitleOut(ost, ist, sub, pts);
}

void JobRun::CopyPacket(OutputStreamState& ost, InputStreamState& ist, const AVPacket& pkt) {
    // A copy starts at a key frame, so that the output decodes from its first packet.
    if (!ost.WroteFirstPacket && !(pkt.flags & AV_PKT_FLAG_KEY))
        return;
    const AVMediaType type = ost.St->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_AUDIO)
        audioSize_ += pkt.size;
    else if (type == AVMEDIA_TYPE_VIDEO)
        videoSize_ += pkt.size;

    ff::PacketPtr opkt(ff::codec.av_packet_clone(&pkt));
    if (!opkt)
        throw ETranscodeError("av_malloc fail");
    const AVRational itb = ist.St->time_base;
    const AVRational otb = ost.St->time_base;
    opkt->pts =
        pkt.pts != AV_NOPTS_VALUE ? ff::util.av_rescale_q(pkt.pts, itb, otb) : AV_NOPTS_VALUE;
    opkt->dts = pkt.dts != AV_NOPTS_VALUE ? ff::util.av_rescale_q(pkt.dts, itb, otb)
                                          : ff::util.av_rescale_q(ist.Pts, kMicroseconds, otb);
    opkt->duration = ff::util.av_rescale_q(pkt.duration, itb, otb);
    WritePacket(ost, opkt.get());
    ost.WroteFirstPacket = true;
    ost.Clock.FrameNumber++;
}

void JobRun::WritePacket(OutputStreamState& ost, AVPacket* pkt) {
    pkt->stream_index = ost.Index;
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (ts != AV_NOPTS_VALUE)
        ost.CurrentPts = std::max(ost.CurrentPts, ts + std::max<int64_t>(pkt->duration, 0));
    ost.WroteFirstPacket = true;
    // The muxer takes the packet's reference.
    const int r = ff::format.av_interleaved_write_frame(parts_.Outputs[ost.File]->Ctx.get(), pkt);
    if (r < 0)
        throw ETranscodeError(WriteErrorText("av_interleaved_write_frame()", r));
}

// ---------------------------------------------------------------- report

void JobRun::Report(bool final) {
    OutputFile& first = *parts_.Outputs[0];
    int64_t totalSize = 0;
    if (AVIOContext* pb = first.Ctx->pb) {
        totalSize = ff::format.avio_size(pb);
        if (totalSize < 0)
            totalSize = ff::format.avio_seek(pb, 0, SEEK_CUR);
    }
    std::string text;
    const double elapsed = static_cast<double>(ff::util.av_gettime() - timerStart_) / AV_TIME_BASE;
    int frameNumber = -1, fps = 0;
    float quality = 0;
    bool firstVideo = true;
    for (OutputStreamState& ost : ost_) {
        if (ost.St->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        const float q = ost.EncodingNeeded ? ost.LastQuality / kQp2Lambda : -1.0f;
        if (!firstVideo) {
            text += StrFormat("q=%2.1f ", q);
            continue;
        }
        firstVideo = false;
        if (ost.Clock.FrameNumber < 1)
            return; // nothing to tell before the first picture
        frameNumber = static_cast<int>(ost.Clock.FrameNumber);
        fps = elapsed > 1 ? static_cast<int>(static_cast<double>(frameNumber) / elapsed + 0.5) : 0;
        quality = q;
        text += StrFormat("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, q);
        if (final)
            text += "L";
        if (s_.QpHistogram) {
            const int qp = static_cast<int>(std::lround(q));
            if (qp >= 0 && qp < 52)
                qpHistogram_[qp]++;
            for (int j = 0; j < 32; j++)
                text += StrFormat("%X", static_cast<int>(std::log2(qpHistogram_[j] + 1)));
        }
    }

    const double time = OutputTime();

    if (events_.OnProgress || s_.Verbosity > 0 || final) {
        const double bitrate = static_cast<double>(totalSize) * 8 / time / 1000;
        text += StrFormat("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s",
                          static_cast<double>(totalSize) / 1024, time, bitrate);
        if (s_.Verbosity > 1)
            text += StrFormat(" dup=%d drop=%d", framesDup_, framesDrop_);
        if (events_.OnProgress) {
            ProgressInfo info;
            info.FrameNumber = frameNumber;
            info.DurationMs = s_.DurationMs;
            info.TotalSize = totalSize;
            info.Bitrate = static_cast<float>(bitrate);
            info.Quality = quality;
            info.TimeMs = static_cast<int>(time * 1000);
            info.Fps = fps;
            events_.OnProgress(info);
        } else if (s_.Verbosity >= 0) {
            events_.Log(kLevelInfo, text);
        }
    }
    if (final && s_.Verbosity >= 0 && events_.OnLog)
        LogSizes(totalSize);
}

double JobRun::OutputTime() const {
    // The least position any output has reached, in seconds (at least a hundredth).
    double time = 1e10;
    for (const OutputStreamState& ost : ost_) {
        const AVMediaType type = ost.St->codecpar->codec_type;
        const double pos = (ost.EncodingNeeded && type == AVMEDIA_TYPE_VIDEO)
                               ? ost.Clock.NextSlot * av_q2d(ost.Enc->time_base)
                               : ost.CurrentPts * av_q2d(ost.St->time_base);
        if (pos > 0 && pos < time)
            time = pos;
    }
    if (time >= 1e10)
        time = 0;
    return time < 0.01 ? 0.01 : time;
}

void JobRun::LogSizes(int64_t totalSize) const {
    const double raw = static_cast<double>(videoSize_ + audioSize_ + extraSize_);
    events_.LogF(kLevelInfo,
                 "video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                 static_cast<double>(videoSize_) / 1024, static_cast<double>(audioSize_) / 1024,
                 static_cast<double>(extraSize_) / 1024,
                 raw > 0 ? (static_cast<double>(totalSize) - raw) * 100 / raw : 0.0);
}

} // namespace corvina::engine
