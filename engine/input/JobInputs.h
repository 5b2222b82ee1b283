// The job's opened inputs: each file with a decoder context per stream. Opening one reads the
// option state as it stands and tells it what the file holds (InputFacts).
#pragma once

#include "binding/Handles.h"
#include "engine/input/InputGuard.h"
#include "engine/options/JobOptions.h"
#include "engine/output/JobOutputs.h"
#include "engine/output/OutputNames.h"
#include "engine/video/FramePool.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvina::engine {

// One opened input file with a decoder context per stream.
struct InputFile {
    std::unique_ptr<InputGuard> Guard; // outlives Ctx, whose callbacks point at it
    ff::InputContextPtr Ctx;
    // Picture memory of the video decoders; declared before them, so it outlives them.
    std::vector<std::unique_ptr<FramePool>> PicturePools;
    std::vector<ff::CodecContextPtr> Decoders; // one per stream at open time
    int64_t TsOffset = 0;                      // µs, added to every packet's timestamps
    std::string FileName;
    // The file as it was opened (a plain file only): a read that ends early because the file
    // changed underneath is told from the file's own end.
    bool HasSnapshot = false;
    FileSnapshot Opened;
    bool RateEmulation = false; // read no faster than real time
    // The program decoded in a file of several (an index into its programs), -1 for all
    // streams: the others are neither read nor taken by any output.
    int Program = -1;
    bool Decoded(unsigned stream) const;
};

class JobInputs : public InputTracks {
public:
    // Opens one input with the options as they stand; false with `error`. What it found
    // goes into `facts`, as far as it got. `stopRequested`: the job's stop, which ends the
    // libraries' waiting.
    bool Open(const std::string& requestedName, const JobOptions& options,
              std::function<bool()> stopRequested, InputFacts& facts, std::string& error);
    // Closes every file.
    void Clear() { files_.clear(); }

    int Count() const override { return static_cast<int>(files_.size()); }
    InputFile& File(int i) { return *files_.at(i); }
    const InputFile& File(int i) const { return *files_.at(i); }
    bool Empty() const { return files_.empty(); }
    // As a list of files, for the run's loops.
    size_t size() const { return files_.size(); }
    bool empty() const { return files_.empty(); }
    const std::unique_ptr<InputFile>& operator[](size_t i) const { return files_[i]; }
    auto begin() const { return files_.begin(); }
    auto end() const { return files_.end(); }
    // The kinds of streams the files carry (a cover picture is no video). Raises "invalid
    // codec_type of input file" for a stream of no known kind.
    StreamKinds Kinds() const override;
    // The tracks of a kind an encoded output stream can take.
    int UsableTracks(AVMediaType type) const override;
    // Whether each subtitle track, in order, is copied into a container of this format.
    std::vector<bool> SubtitleCopies(const AVOutputFormat& format) const override;
    // The rates of the video streams, in order (average rate, else base rate).
    std::vector<AVRational> VideoRates() const;

private:
    // A script names the real source and a constant frame rate for it.
    struct Source {
        std::string RequestedName; // as given (a script, or the file itself)
        std::string FileName;      // the file read
        int ScriptFps = 0;         // the script's constant frame rate, 0 without a script
    };
    // One opening's parameters and results.
    struct Opening {
        const JobOptions& Options;
        const EngineSettings& S;
        std::function<bool()> Stop;
        InputFacts& Facts;
        std::string& Error;
    };
    static ff::Dictionary DemuxerOptions(const EngineSettings& s);
    std::unique_ptr<InputFile> OpenDemuxer(Opening& o, const std::string& fileName);
    bool ProbeStreams(Opening& o, InputFile& file);
    bool AddDecoder(Opening& o, InputFile& file, AVStream* st, const Source& source);
    bool SetUpVideoDecoder(Opening& o, InputFile& file, AVStream* st, AVCodecContext& dec,
                           const Source& source);

    std::vector<std::unique_ptr<InputFile>> files_;
};

} // namespace corvina::engine
