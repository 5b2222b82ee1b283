// The job's opened outputs: each file's context, streams and encoder set-up. Opening one
// reads the option state as it stands and uses up what is meant for one output or stream.
#pragma once

#include "binding/Handles.h"
#include "engine/options/JobOptions.h"
#include "engine/output/OutputNames.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvina::engine {

// One output stream as set up before the run: its encoder context (or copy flag).
struct OutputStreamSetup {
    AVStream* Stream = nullptr; // owned by the file's context
    ff::CodecContextPtr Enc;
    const AVCodec* Codec = nullptr; // the encoder, none for stream copy
    bool StreamCopy = false;
    float Quality = 0;
    ff::Dictionary EncoderOptions; // private encoder options for avcodec_open2
    // Black borders inside the frame that fit the picture's shape, beside any asked for.
    int FitTop = 0, FitBottom = 0, FitLeft = 0, FitRight = 0;
};

// One output file: context, streams and its open file. Closing the file deletes it again
// when nothing was written into it.
struct OutputFile {
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    ff::FormatContextPtr Ctx;
    std::vector<std::unique_ptr<OutputStreamSetup>> Streams;
    std::string FileName;       // the final name: as given, then as taken at the end
    PartFile Part;              // where it is written until it is complete
    bool FileOpened = false;    // Ctx->pb is ours to close
    bool DeleteOnClose = false; // a failed job's output is no result
    bool KeepExisting = false;  // an existing file is never replaced: a free "-n" name is
    ff::Dictionary MuxerOptions;
};

// The kinds of streams an output can take from the inputs.
struct StreamKinds {
    bool Video = false, Audio = false, Subtitle = false;
    bool TextSubtitle = false; // a subtitle stream of text (SRT, ASS, mov_text, WebVTT)
};

// What an output's set-up asks of the opened inputs.
class InputTracks {
public:
    virtual ~InputTracks() = default;
    virtual int Count() const = 0; // opened files
    // The kinds of streams the files carry; may raise.
    virtual StreamKinds Kinds() const = 0;
    // The tracks of a kind an encoded output stream can take.
    virtual int UsableTracks(AVMediaType type) const = 0;
    // Whether each subtitle track, in order, is copied into a container of this format.
    virtual std::vector<bool> SubtitleCopies(const AVOutputFormat& format) const = 0;
};

// The subtitle codec an output container carries: its muxer's own, or the text form the
// container holds though its muxer names none (MP4 family and 3GP: mov_text, the timed text).
AVCodecID ContainerSubtitleCodec(const AVOutputFormat& format);

// Whether a subtitle stream is text, not pictures.
bool IsTextSubtitle(const AVCodecParameters& par);

class JobOutputs {
public:
    // Opens one output with the options as they stand; false with `error`.
    bool Open(const std::string& fileName, JobOptions& options, const InputTracks& inputs,
              std::string& error);
    // A new stream of this kind on a file, or on the last one; raises.
    void NewStream(AVMediaType type, OutputFile& file, JobOptions& options);
    void NewStreamOnLast(AVMediaType type, JobOptions& options);
    // The files that got no packet, or all of them, are no result: deleted when closed.
    void DiscardUnwritten();
    void DiscardAll();
    // Closes every file.
    void Clear() { files_.clear(); }

    int Count() const { return static_cast<int>(files_.size()); }
    bool Empty() const { return files_.empty(); }
    // As a list of files, for the run's loops.
    size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    const std::unique_ptr<OutputFile>& operator[](size_t i) const { return files_[i]; }
    auto begin() const { return files_.begin(); }
    auto end() const { return files_.end(); }
    OutputFile& File(int i) { return *files_.at(i); }
    const OutputFile& File(int i) const { return *files_.at(i); }

private:
    // One stream's making: the options it reads and uses up, and why it failed.
    struct Making {
        JobOptions& Options;
        const EngineSettings& S;
        std::string Error;
    };
    void BuildVideoStream(Making& m, OutputFile& file);
    void SetVideoEncoding(Making& m, OutputStreamSetup& os, const AVCodec* codec);
    void BuildAudioStream(Making& m, OutputFile& file);
    void BuildSubtitleStream(Making& m, OutputFile& file);
    bool AddOutputStreams(JobOptions& options, const InputTracks& inputs, OutputFile& file,
                          const AVOutputFormat& format, std::string& error);
    // Every track: what a kind's further streams take from its first.
    struct FurtherTracks {
        std::string AudioCodec, SubtitleCodec, SubtitleLanguage;
        std::vector<bool> CopySubtitles; // per subtitle track of the inputs
        int AudioTracks = 0;
    };
    static FurtherTracks PlanFurtherTracks(JobOptions& options, const InputTracks& inputs,
                                           const OutputFile& file);
    void AddFurtherTracks(AVMediaType type, const FurtherTracks& plan, OutputFile& file,
                          JobOptions& options);
    static void SetOutputMetadata(const EngineSettings& s, OutputFile& file);
    static bool OpenOutputFile(OutputFile& out, const AVOutputFormat& format, std::string& error);
    static void SetMuxerParameters(const JobOptions& options, OutputFile& out);

    std::vector<std::unique_ptr<OutputFile>> files_;
};

// The encoder's supported rate nearest to `fps` (smallest absolute difference; the first of
// equals wins). `rates` ends with {0, 0}.
AVRational NearestSupportedRate(const AVRational* rates, AVRational fps);

// `fps` divided by the least whole number that brings it to `highest` or below (59.94 to
// 29.97, 50 to 25), so every kept picture keeps its time; `fps` itself without a limit.
AVRational WithinHighestRate(AVRational fps, AVRational highest);

// The muxer options that make an output easy on players (the MP4 family's index first, the
// FLV keyframe index), where the job set none of its own.
void SetPlayerFriendlyFlags(const AVOutputFormat& format, ff::Dictionary& options);

// rc_override text "start,end,q/start,end,q/...": q > 0 a fixed quantiser, q <= 0 a quality
// factor of -q/100. Raises "error parsing rc_override".
std::vector<RcOverride> ParseRcOverride(const std::string& text);

} // namespace corvina::engine
