// The state of one running job: stream tables, per-stream working state and the job's own
// work buffers (never process-wide, so several jobs can run at once). Internal to the
// engine: TranscoderRun.cpp holds set-up, packet loop, stream copy and reports;
// AvOutput.cpp the decoded-frame work (synchronisation, resampling, scaling, encoding).
#pragma once

#include "engine/StageChain.h"
#include "engine/Transcoder.h"
#include "engine/audio/AmrNbEncoder.h"
#include "engine/video/Colour.h"
#include "engine/video/EncodeStage.h"
#include "engine/video/Orientation.h"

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

    // Pictures stored turned: how to show them upright, and the buffers that does it in.
    Orientation Orient;
    ff::FramePtr Upright;           // the upright picture the outputs get
    ff::FramePtr OrientReady;       // the decoded picture in a format the turn takes
    ff::SwsContextPtr OrientFormat; // makes OrientReady when the decoder's format is refused
};

// A decoded picture on its way along one output's video path.
struct VideoItem {
    InputStreamState* Source = nullptr;
    AVFrame* Decoded = nullptr; // upright and hooked; every output reads it, none changes it
    int64_t Count = 1;          // how often the encoder writes it: dropped, once, duplicated
    AVFrame* Picture = nullptr; // the output's own reference to it, then the picture to code
    ff::FramePtr Owned;         // that reference, where a stage thread keeps it
};

// A block of interleaved signed 16-bit samples on its way along one output's audio path.
struct AudioItem {
    InputStreamState* Source = nullptr;
    const uint8_t* Data = nullptr;
    int Size = 0;               // bytes
    int Channels = 0, Rate = 0; // of the samples as they are now
    // At the encoder: the samples it codes, and how far the stream's time moves on (less
    // than those for a last frame padded with silence).
    int Samples = 0;
    int Advance = 0;
};

// What a scaler was made for: sizes, formats and the matrices and ranges it converts between.
struct ScalerSetting {
    int SrcWidth = 0, SrcHeight = 0, DstWidth = 0, DstHeight = 0;
    AVPixelFormat SrcFormat = AV_PIX_FMT_NONE, DstFormat = AV_PIX_FMT_NONE;
    ColourDescription From, To;
    bool operator==(const ScalerSetting&) const = default;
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
    int64_t FrameNumber = 0;
    int64_t SyncOpts = 0; // next output timestamp, encoder time-base units
    bool WroteFirstPacket = false;
    int64_t CurrentPts = 0; // end of the last written packet, stream time base

    // Video working state
    bool VideoCrop = false;
    int CropTop = 0, CropLeft = 0;
    bool VideoPad = false;
    int PadTop = 0, PadBottom = 0, PadLeft = 0, PadRight = 0;
    bool VideoResample = false;
    ff::SwsContextPtr Scaler;
    ScalerSetting ScalerMadeFor;        // what Scaler converts, with its colour details
    std::optional<MatrixChange> Matrix; // the matrix change after Scaler, when it does not
    int ScaledHeight = 0;
    ff::FramePtr TempPicture;
    // Colour: the source stream's description (its gaps unfilled) and what the output is
    // written as (set at set-up, tagged on the encoder). The light mapper, made for the
    // pictures' own description, and the picture it reads belong to whoever converts.
    ColourDescription StreamColour, OutColour;
    std::unique_ptr<LightMapper> LightMap;
    ColourDescription LightMapFor;
    ff::FramePtr LightInput;   // scaled in LightMapper::kInputFormat
    float LastQuality = 0;     // quality of the last coded picture (lambda units)
    int LastPictType = 0;      // AVPictureType of the last coded picture
    int64_t LastLumaError = 0; // squared luma error of the last coded picture (PSNR flag)

    // Audio working state: the FIFO holds interleaved signed 16-bit samples.
    bool AudioResample = false;
    ff::SwrContextPtr Resampler;
    std::vector<uint8_t> Fifo;
    int ResamplerInChannels = 0, ResamplerInRate = 0; // what Resampler was made for
    std::unique_ptr<AmrNbEncoder> Amr; // the engine's own encoder when the library has none
    int64_t NextPts = AV_NOPTS_VALUE;  // encoder time base: the least pts the next frame takes

    // Conversion and encoder on a thread of their own (several threads, no per-picture
    // statistics file); while it exists only it touches the encoder, Scaler and TempPicture.
    std::unique_ptr<EncodeStage> Stage;

    // Two-pass
    ff::FilePtr LogFile;
    ff::AvBufferPtr<char> StatsIn; // pass-2 statistics handed to the encoder

    // The paths decoded pictures and samples take to the encoder, built at set-up.
    StageChain<VideoItem> VideoPath;
    StageChain<AudioItem> AudioPath;
};

// The frame-hook stage's state for one run (FrameHooks.cpp).
struct FrameHookState {
    int FrameCounter = 0;                     // pictures that entered pre-processing
    HookAction Action = HookAction::Continue; // the plug-in chain's current decision
    size_t RangeIndex = 0;                    // first hook range still to look at
    bool CustomHookOff = false;               // given up: stopped by its handler, no converter
    ff::FramePtr Work;                        // the processed copy the outputs get instead
    ff::SwsContextPtr ToRgb, FromRgb;         // cached converters for the custom hook
};

// Scales interleaved 16-bit samples by volume/256 with rounding, clipped to 16 bits.
void ApplyVolume(int16_t* samples, size_t count, int volume);

class TranscodeRun {
public:
    TranscodeRun(TCustomTranscoder& job, JobParts parts);
    ~TranscodeRun();
    TranscodeRun(const TranscodeRun&) = delete;
    TranscodeRun& operator=(const TranscodeRun&) = delete;

    // Set-up, packet loop and end of run; raises ETranscodeError.
    void Execute();
    // A file whose reading ended early because it changed underneath or a read failed.
    void CheckInputEnd(int fileIndex, int readResult) const;
    // Gives a complete output its final name.
    void CommitOutput(OutputFile& out);

private:
    // --- TranscoderRun.cpp ---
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
    // Encoding set-up of S5 for one output stream (FIFO, resampler flag, down-mix request /
    // crop, pad, scaler, temporary picture) and opening its encoder (S9).
    void PrepareAudioEncoding(OutputStreamState& ost, InputStreamState& ist);
    void PrepareVideoEncoding(OutputStreamState& ost, InputStreamState& ist);
    void OpenEncoder(OutputStreamState& ost);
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
    void EncodeAudioFrame(OutputStreamState& ost, const uint8_t* s16, int samples);
    void SendFrame(OutputStreamState& ost, AVFrame* frame); // none: drain
    void ReceivePackets(OutputStreamState& ost);
    // What follows each coded packet: statistics, the first-pass log, rescaling, writing.
    void WriteCoded(OutputStreamState& ost, AVPacket* pkt, const char* passStats);
    void WriteCoded(OutputStreamState& ost, EncodeStage::Output output);
    // The picture an output encodes: the cropped source itself, or it scaled and padded
    // into the output's own picture. nullptr with a reason when that fails. With a stage,
    // runs on its thread, which alone then uses the scaler and the output's picture.
    AVFrame* ConvertPicture(OutputStreamState& ost, AVFrame* src, bool resample,
                            std::string& error);
    void EnsureResampler(OutputStreamState& ost, int decChannels, int decRate);
    // The output's scaler for pictures of this size, format and colour into the output's
    // size (less the padding) and `dstFormat`, whose colour is the output's.
    void EnsureScaler(OutputStreamState& ost, int width, int height, AVPixelFormat format,
                      const ColourDescription& colour, AVPixelFormat dstFormat);
    // The source's picture scaled to the output and mapped to SDR BT.709 light into dst.
    bool MapLight(OutputStreamState& ost, AVFrame* src, const ColourDescription& colour,
                  uint8_t* const dst[4], const int dstLinesize[4], std::string& error);

    // --- VideoPath.cpp, AudioPath.cpp: the stages of the outputs' paths ---
    // A stage of one output's path, with the run and the output it works for.
    template <class Item> class OutputStage : public Stage<Item> {
    public:
        OutputStage(TranscodeRun& run, OutputStreamState& ost) : run_(run), ost_(ost) {}

    protected:
        TranscodeRun& run_;
        OutputStreamState& ost_;
    };
    class VideoSyncStage;
    class CropStage;
    class ScalePadStage;
    class PictureEncodeStage;
    class ThreadedEncodeStage;
    class AudioFormatStage;
    class AudioSyncStage;
    class ResampleStage;
    class FrameFifoStage;
    class AudioEncodeStage;
    void BuildVideoPath(OutputStreamState& ost);
    void BuildAudioPath(OutputStreamState& ost);

    TCustomTranscoder& job_; // its events, log, stop and pause
    JobParts parts_;
    EngineSettings& s_; // == parts_.Settings
    std::vector<InputFileState> files_;
    std::vector<InputStreamState> ist_;
    std::vector<OutputStreamState> ost_;

    int64_t timerStart_ = 0;
    int64_t videoSize_ = 0, audioSize_ = 0, extraSize_ = 0;
    int framesDup_ = 0, framesDrop_ = 0;
    int qpHistogram_[52] = {};

    // The job's own work buffers, allocated once and reused.
    std::vector<uint8_t> audioS16_;       // decoded audio as interleaved 16-bit
    std::vector<uint8_t> audioWork_;      // resampler output / encoder input
    std::vector<uint8_t> silence_;        // silence insertion
    std::vector<uint8_t> subtitleBuffer_; // encoded subtitles
    ff::FramePtr encodeFrame_;            // the frame handed to an encoder
    ff::FramePtr decodedFrame_;
    ff::PacketPtr encodedPacket_;
    ff::FilePtr vstats_;
    FrameHookState hooks_;
};

} // namespace corvina::engine
