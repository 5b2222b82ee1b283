// The job's option state: the settings the options fill, the libraries' option contexts that
// hold the generic options, the private options for muxer and encoders, the video-hook
// plug-ins and the hooks' time ranges. The one writer of the settings: every option, setter
// and what an opened file uses up or tells reaches them through this class.
#pragma once

#include "binding/FrameHook.h"
#include "binding/Handles.h"
#include "engine/options/EngineSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corvina::engine {

// What the options reach beyond their own state: the job's log, the files opened so far, the
// output that "newvideo" and its kind add a stream to.
class OptionHost {
public:
    virtual ~OptionHost() = default;
    virtual void LogLine(int level, const std::string& text) const = 0;
    virtual bool Logging() const = 0; // a log line would reach anyone
    virtual int InputCount() const = 0;
    // The rates of the opened inputs' video streams, in order (the average rate, else the
    // base rate; streams with neither left out).
    virtual std::vector<AVRational> InputVideoRates() const = 0;
    // Raises when there is no output yet.
    virtual void NewStreamOnLastOutput(AVMediaType type) = 0;
};

// What opening an input found, for the streams made after it: its pictures' size, shape,
// format and rate (of its last video stream), its sound's channels and rate (of its last
// audio stream), its duration, and whether the start position was used.
// Outside InputFacts: a nested struct with member initialisers is not yet default
// constructible where the enclosing class declares the optional (clang rejects emplace()).
struct InputPicture {
    int Width = 0, Height = 0;
    float AspectRatio = 0;
    int PixFmt = -1;
    AVRational Rate{0, 0};
};

struct InputFacts {
    bool StartUsed = false;
    using Picture = InputPicture;
    std::optional<Picture> Video;
    std::optional<std::pair<int, int>> Audio; // channels, sample rate
    int DurationMs = -1;
};

class JobOptions {
public:
    explicit JobOptions(OptionHost& host) : host_(host) {}
    ~JobOptions() { Release(); }
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;

    // Every setting to its default, with fresh option contexts.
    void Reset();
    void Release();
    // name=value lines, applied in order.
    void ApplyText(const std::string& text);
    // One option; raises ETranscodeError when the value is refused.
    void Set(const std::string& name, const std::string& value);
    bool SetGeneric(const std::string& name, const std::string& value);
    // The `target` preset for a type and a norm (see TCustomTranscoder::ApplyTargetPreset).
    void ApplyTargetPreset(const std::string& type, const std::string& norm,
                           const std::string& defaultNorm);

    // Direct setters for the component's records.
    void SetInputFormat(const std::string& name);
    void SetOutputFormat(const std::string& name);
    void SetStartTime(int64_t us);
    void SetProgramId(int id);
    void SetVolume(int volume);
    void SetAudioSyncMethod(int method);
    void SetVideoSyncMethod(int method);
    void SetMuxMaxDelay(float seconds);
    void SetMuxPreload(float seconds);
    void SetTitle(const std::string& s);
    void SetAuthor(const std::string& s);
    void SetCopyright(const std::string& s);
    void SetComment(const std::string& s);
    void SetGenre(const std::string& s);
    void SetAlbum(const std::string& s);
    void SetYear(int year);
    void SetTrack(int track);
    void SetVerbosity(int level);
    void SetThreadCount(int count);
    // The codec name and the copy flag the next stream of a kind takes.
    void SetStreamCodecName(AVMediaType type, const std::string& name);
    void SetStreamCopy(AVMediaType type, bool copy);
    void SetAudioLanguage(const std::string& language);
    void SetSubtitleLanguage(const std::string& language);
    void SetCopyTimestamps(bool copy);
    // Milliseconds; also the duration the progress reports expect.
    void SetRecordingTime(int ms);
    void SetRecordingTimestamp(int64_t unixSeconds);
    void SetHookRanges(std::vector<std::pair<int64_t, int64_t>> ranges);

    const EngineSettings& Settings() const { return s_; }
    const std::vector<std::pair<int64_t, int64_t>>& HookRanges() const { return hookRanges_; }
    const std::vector<std::string>& GenericOptionNames() const { return genericOptionNames_; }
    const ff::Dictionary& MuxerPrivateOptions() const { return muxerPrivateOptions_; }
    const ff::Dictionary& EncoderPrivateOptions(int mediaType) const {
        return encoderPrivateOptions_[mediaType];
    }
    void* CodecOptionContext(int mediaType) const { return optionCodec_[mediaType].get(); }
    void* FormatOptionContext() const { return optionFormat_.get(); }
    void* ScalerOptionContext() const { return optionScaler_.get(); }
    binding::FrameHookChain& VideoHooks() { return videoHooks_; }

    // Copies every remembered generic option whose flags contain all of `flags` from an
    // option context into a real one.
    void CopyGenericOptions(void* source, void* target, int flags) const;
    // Resolves a codec name for the given direction and media type, with the legacy encoder
    // aliases; false with `error` when it does not fit. `codec`, when given, receives the
    // codec the name selected (none for an empty name or an encoder the library lacks but
    // the engine provides itself).
    bool CheckCodecName(const std::string& name, AVMediaType type, bool encoder, AVCodecID& id,
                        const AVCodec** codec, std::string& error) const;

    // What opened files use up and tell.
    // An input was opened (or tried): its facts become the next streams' defaults, and the
    // per-input options are used up.
    void AdoptInput(const InputFacts& facts);
    // A stream of this kind was made (`made`) or failed: its codec name is used up either
    // way; its disable and copy flags once it is made; a failed subtitle its language too.
    void UseUpStreamOptions(AVMediaType type, bool made);
    // The language for the next stream of this kind, used up.
    std::string TakeLanguage(AVMediaType type);
    // An output was opened: the per-output formats are used up.
    void UseUpOutputFormats();

private:
    void ApplyTarget(const std::string& value);
    void AddVideoHook(const std::string& value);
    std::string PgmyuvRule(const std::string& formatName);
    bool SetPrivateOption(const std::string& name, const std::string& value);
    void BitrateWarning(const std::string& optionName) const;

    OptionHost& host_;
    EngineSettings s_;
    std::vector<std::string> genericOptionNames_;
    // Option contexts: they only hold values set by SetGeneric.
    ff::CodecContextPtr optionCodec_[5];
    ff::FormatContextPtr optionFormat_;
    ff::SwsContextPtr optionScaler_;
    ff::Dictionary muxerPrivateOptions_;
    ff::Dictionary encoderPrivateOptions_[5]; // by media type
    binding::FrameHookChain videoHooks_;
    std::vector<std::pair<int64_t, int64_t>> hookRanges_; // sorted by end
};

} // namespace corvina::engine
