// One run of a job: its stream tables, per-stream working state and work buffers (never
// process-wide, so several jobs can run at once), over the parts of the job it is given
// (JobParts). JobRun.cpp holds the set-up, packet loop, stream copy and reports;
// AvOutput.cpp the encoders' set-up and what follows each coded packet; VideoPath.cpp and
// AudioPath.cpp build each output's chain of stages (engine/video/, engine/audio/);
// FrameHooks.cpp the pre-processing every decoded picture passes once.
#pragma once

#include "engine/CodecLock.h"
#include "engine/LogLevels.h"
#include "engine/StageChain.h"
#include "engine/StageContext.h"
#include "engine/TranscodeError.h"
#include "engine/audio/AmrNbEncoder.h"
#include "engine/audio/AudioItem.h"
#include "engine/audio/AudioSync.h"
#include "engine/hooks/HookBitmap.h"
#include "engine/input/JobInputs.h"
#include "engine/options/JobOptions.h"
#include "engine/output/JobOutputs.h"
#include "engine/run/JobControl.h"
#include "engine/run/JobEvents.h"
#include "engine/video/CropStage.h"
#include "engine/video/Orientation.h"
#include "engine/video/PictureConverter.h"
#include "engine/video/VideoItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace corvina::engine {

// Pictures up to this size get the extra threads that keep cores busy (a frame thread more
// for the decoder, twice as many slices as cores for an encoder): beyond it (4K), each extra
// thread's picture or slice buffers cost more memory than its overlap gains.
constexpr int kExtraThreadPixels = 2560 * 1440;
constexpr int kMostSliceThreads = 16;

// An encoder that pipelines whole pictures on threads of its own, rather than cutting each
// picture into slices.
inline bool PipelinesPictures(const AVCodec* codec) {
    return codec &&
           (codec->capabilities & (AV_CODEC_CAP_FRAME_THREADS | AV_CODEC_CAP_OTHER_THREADS));
}

struct InputFileState {
    int FirstStream = 0; // index of its first stream in the input-stream table
    int StreamCount = 0;
    bool EofReached = false;
    int64_t ReadEndUs = AV_NOPTS_VALUE; // furthest end of a packet read, µs of file time
};

struct InputStreamState {
    int File = 0;
    int Index = 0; // within the file
    AVStream* St = nullptr;
    AVCodecContext* Dec = nullptr; // owned by the InputFile
    bool Discard = true;           // cleared when some output stream uses it
    bool DecodingNeeded = false;
    bool DecoderOpen = false;
    int64_t Pts = 0;                  // µs
    int64_t NextPts = AV_NOPTS_VALUE; // µs
    bool IsStart = true;              // until audio sync made its first correction
    bool RateEmulation = false;
    int64_t RateStart = 0;
    int64_t FrameCounter = 0;
    float Quality = 0;                    // of the last decoded picture
    int AudioChannels = 0, AudioRate = 0; // of the last decoded audio, as 16-bit samples
    OwnedLayout AudioLayout;              // its speakers

    // Pictures stored turned: how to show them upright, and the buffers that does it in.
    Orientation Orient;
    ff::FramePtr Upright;           // the upright picture the outputs get
    ff::FramePtr OrientReady;       // the decoded picture in a format the turn takes
    ff::SwsContextPtr OrientFormat; // makes OrientReady when the decoder's format is refused
};

struct OutputStreamState {
    int File = 0;
    int Index = 0;       // within the file
    int SourceIndex = 0; // input-stream table index
    int SyncInput = 0;   // input-stream table index
    AVStream* St = nullptr;
    OutputStreamSetup* Setup = nullptr; // encoder context, copy flag, quality
    AVCodecContext* Enc = nullptr;      // == Setup->Enc
    bool EncodingNeeded = false;
    bool EncoderOpen = false;
    OutputClock Clock;
    bool WroteFirstPacket = false;
    int64_t CurrentPts = 0; // end of the last written packet, stream time base

    // Video: what the set-up found, handed to the path's stages when the path is built.
    CropSetting Crop;
    bool ConvertPictures = false; // scaled, or format or colour converted, from the start
    std::unique_ptr<PictureConverter> Converter;
    // Conversion and encoder on a thread of their own (several threads, no per-picture
    // statistics file).
    bool EncodesOnThread = false;
    float LastQuality = 0; // quality of the last coded picture (lambda units)
    int LastPictType = 0;  // AVPictureType of the last coded picture
    // The profile and level byte written into the stream's headers, for an encoder that
    // announces its own (libxvid); -1 leaves them.
    int ProfileLevelCode = -1;
    int64_t LastLumaError = 0; // squared luma error of the last coded picture (PSNR flag)

    // Audio: likewise.
    bool ResampleFromStart = false;
    std::unique_ptr<AmrNbEncoder> OwnEncoder; // the engine's own when the library has none

    // Two-pass
    ff::FilePtr LogFile;
    ff::AvBufferPtr<char> StatsIn; // pass-2 statistics handed to the encoder

    // Where coded packets go, and the paths decoded pictures and samples take to the
    // encoder, built at set-up.
    std::unique_ptr<PacketSink> Sink;
    std::unique_ptr<AudioPathState> AudioShared; // the resampler and FIFO of the audio stages
    StageChain<VideoItem> VideoPath;
    StageChain<AudioItem> AudioPath;
};

// The parts of the job one run works with.
struct JobParts {
    JobOptions& Options; // the settings (read only), video hooks, hook ranges, scaler options
    JobInputs& Inputs;
    JobOutputs& Outputs;
    std::unique_ptr<HookBitmap>& CustomHookBitmap; // made on the custom hook's first picture
    std::vector<std::string>& TakenOutputNames;    // where the names the outputs took go
};

// The frame-hook stage's state for one run (FrameHooks.cpp).
struct FrameHookState {
    int FrameCounter = 0;                     // pictures that entered pre-processing
    HookAction Action = HookAction::Continue; // the plug-in chain's current decision
    size_t RangeIndex = 0;                    // first hook range still to look at
    bool CustomHookOff = false;               // given up: stopped by its handler, no converter
    bool PluginsOff = false;                  // the plug-ins' time is over for this run
    ff::FramePtr Work;                        // the processed copy the outputs get instead
    ff::SwsContextPtr ToRgb, FromRgb;         // cached converters for the custom hook
};

class JobRun : public RunContext {
public:
    JobRun(const JobEvents& events, JobControl& control, JobParts parts);
    ~JobRun() override;
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Set-up, packet loop and end of run; raises ETranscodeError.
    void Execute();
    // A file whose reading ended early because it changed underneath or a read failed.
    void CheckInputEnd(int fileIndex, int readResult) const;
    // Gives a complete output its final name.
    void CommitOutput(OutputFile& out);

private:
    // --- JobRun.cpp ---
    // The set-up, in its order: the stream tables and the source of every output stream,
    // the outputs' encoding set-up, the encoders with the outputs' paths, the decoders, the
    // headers.
    void SetUp();
    void BuildInputTables();
    void CheckStreamMaps() const;
    void BuildOutputTables();
    // The input stream an output stream takes (-1: none), and its sync stream when a map
    // names one.
    int SourceOf(const OutputStreamState& ost, const OutputFile& out, int& sync) const;
    int SourceInProgram(AVMediaType type) const;
    void PrepareOutputStreams();
    void DescribeOutputs();
    void OpenEncoders();
    void AlignPictureSlots();
    void OpenDecoders();
    void DiscardUnusedStreams();
    void CopyMetadataMaps();
    void CarryInputTags();
    void LogLeftOutSubtitles();
    void AddCoverStreams();
    void WriteCovers();
    void SetUpStreamCopy(OutputStreamState& ost, InputStreamState& ist);
    void OpenTwoPassLog(OutputStreamState& ost, int globalIndex);
    void OpenDecoder(InputStreamState& ist);
    void WriteHeaders();
    void PacketLoop();
    // The input file to read from next (the one whose outputs lag most), -1 when a limit
    // ends the reading or every file is at its end.
    int NextFileToRead() const;
    // The stream a packet read belongs to, null for one nobody uses.
    InputStreamState* StreamOfPacket(int fileIndex, const AVPacket& pkt);
    // The file's offset and scale, and a jump in the timestamps taken out.
    void AdjustTimestamps(InputStreamState& ist, AVPacket& pkt);
    // Feeds one packet (or, with none, the end of the stream) through the input stream;
    // false when the decoder refused it.
    bool ProcessPacket(InputStreamState& ist, const AVPacket* pkt);
    // The packet as it is to the stream copies of its stream.
    void CopyToOutputs(InputStreamState& ist, const AVPacket& pkt);
    // Sends a packet (none: the end) to the stream's decoder and hands on every picture or
    // block of samples it gives; false when the decoder refused it.
    bool Decode(InputStreamState& ist, const AVPacket* pkt);
    void HandleDecodedFrame(InputStreamState& ist, AVFrame* frame);
    void HandleSubtitle(InputStreamState& ist, AVSubtitle& sub);
    void CopyPacket(OutputStreamState& ost, InputStreamState& ist, const AVPacket& pkt);
    void RateEmulate(InputStreamState& ist);
    void Report(bool final);
    // Throws when the run has gone far past the input's length or memory passed its bound.
    void CheckRunaway() const;
    double OutputTime() const; // seconds
    void LogSizes(int64_t totalSize) const;
    void CloseCodecs();
    double SyncInputPts(const OutputStreamState& ost) const; // seconds
    // How long a decoded picture shows: its own duration, else one frame of its stream's
    // rate. Seconds.
    double PictureSeconds(const InputStreamState& ist, const AVFrame& picture) const;

public:
    // Writes one packet whose timestamps are in the output stream's time base.
    void WritePacket(OutputStreamState& ost, AVPacket* pkt);

private:
    // --- FrameHooks.cpp ---
    // Deinterlacing and the frame hooks, once per decoded picture. Returns the picture the
    // outputs take: the one handed in, or the run's processed copy of it.
    AVFrame* PreProcessVideoFrame(InputStreamState& ist, AVFrame* picture);
    // The picture as it is seen: the stream's own when it is stored upright, else the
    // stream's upright copy. nullptr when it cannot be turned (logged).
    AVFrame* TurnUpright(InputStreamState& ist, AVFrame* picture);
    void UpdatePluginGate(int64_t pts);
    AVFrame* WorkingCopy(const AVFrame* picture);
    void RunCustomHook(AVFrame* work, int64_t pts);
    void AbandonCustomHook();

    // --- AvOutput.cpp ---
    // Encoding set-up for one output stream (resampler flag, down-mix request / crop, pad,
    // the picture converter) and opening its encoder.
    void PrepareAudioEncoding(OutputStreamState& ost, InputStreamState& ist);
    void PrepareVideoEncoding(OutputStreamState& ost, InputStreamState& ist);
    void OpenEncoder(OutputStreamState& ost);
    // Whether the encoder was held to a level's rates (they then win over the options given).
    bool HoldMpeg4Level(AVCodecContext& enc, const AVCodec& codec, OutputStreamState& ost);
    void OpenPacketSink(OutputStreamState& ost);
    void OpenOwnAmrEncoder(OutputStreamState& ost);
    void SetSubtitleHeader(OutputStreamState& ost);
    // Decoded audio in the decoder's format -> interleaved signed 16-bit at the decoder's
    // rate and channel count (the form all audio arithmetic counts in).
    void DecodedAudioToS16(InputStreamState& ist, const AVFrame* frame, std::vector<uint8_t>& out);
    void DoSubtitleOut(OutputStreamState& ost, InputStreamState& ist, const AVSubtitle& sub,
                       int64_t pts);
    // Drains an encoder at the end of its input (flush step of packet processing).
    void FlushEncoder(OutputStreamState& ost);
    void WriteVstats(OutputStreamState& ost, int frameSize);

    // --- VideoPath.cpp, AudioPath.cpp: each output's chain of stages ---
    void BuildVideoPath(OutputStreamState& ost);
    void BuildAudioPath(OutputStreamState& ost);

public:
    // What the stages see of the run.
    const EngineSettings& Settings() const override { return s_; }
    void Log(int level, const std::string& text) const override;
    bool StopRequested() const override;
    void CountDropped(int pictures) override { framesDrop_ += pictures; }
    void CountDuplicated(int pictures) override { framesDup_ += pictures; }
    // What follows each coded packet of an output: statistics, the first-pass log,
    // rescaling, writing.
    void WriteCoded(OutputStreamState& ost, AVPacket* pkt, const char* passStats);

private:
    const JobEvents& events_;
    JobControl& control_; // the stop and the pause
    JobParts parts_;
    const EngineSettings& s_; // == parts_.Options.Settings()
    std::vector<InputFileState> files_;
    std::vector<InputStreamState> ist_;
    std::vector<OutputStreamState> ost_;
    // The covers added beside the output streams: output, its stream, the input's picture.
    struct CoverStream {
        int File;
        int Stream;
        const AVPacket* Picture;
    };
    std::vector<CoverStream> covers_;

    int64_t timerStart_ = 0;
    int64_t videoSize_ = 0, audioSize_ = 0, extraSize_ = 0;
    int framesDup_ = 0, framesDrop_ = 0;
    int qpHistogram_[52] = {};

    // The job's own work buffers, allocated once and reused.
    std::vector<uint8_t> audioS16_;       // decoded audio as interleaved 16-bit
    std::vector<uint8_t> subtitleBuffer_; // encoded subtitles
    ff::FramePtr decodedFrame_;
    ff::PacketPtr encodedPacket_;
    ff::FilePtr vstats_;
    FrameHookState hooks_;
};

} // namespace corvina::engine
