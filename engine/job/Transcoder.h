// The engine core: one conversion job, a small facade over its parts. The options fill the
// option state (options/), OpenInput and OpenOutput open the files (input/, output/), Start
// runs the job (on its own thread or the caller's) under the run's control (run/).
#pragma once

#include "binding/FrameHook.h"
#include "binding/Handles.h"
#include "engine/CodecLock.h"
#include "engine/LogLevels.h"
#include "engine/TranscodeError.h"
#include "engine/hooks/HookBitmap.h"
#include "engine/input/JobInputs.h"
#include "engine/options/EngineSettings.h"
#include "engine/options/JobOptions.h"
#include "engine/output/JobOutputs.h"
#include "engine/run/JobControl.h"
#include "engine/run/JobEvents.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvina::engine {

// The job's events (JobEvents) are its public members: OnLog, OnProgress, OnTerminate,
// OnBeforeHook, OnCustomHook, OnThreadStart, and the ProgressInterval.
class TCustomTranscoder : public JobEvents, private OptionHost {
public:
    TCustomTranscoder();
    virtual ~TCustomTranscoder(); // stops the job and waits for its thread
    TCustomTranscoder(const TCustomTranscoder&) = delete;
    TCustomTranscoder& operator=(const TCustomTranscoder&) = delete;

    // --- Options (options/JobOptions.h) ---
    // Frees a previous job's state and sets every setting to its default. Does nothing
    // until the libraries are bound.
    void ResetSettings();
    // Frees the option state and closes the files.
    void ReleaseSettings();
    void ApplyOptionText(const std::string& text) { options_.ApplyText(text); }
    // Applies one option; raises ETranscodeError when the value is refused.
    void SetOption(const std::string& name, const std::string& value) { options_.Set(name, value); }
    bool SetGenericOption(const std::string& name, const std::string& value) {
        return options_.SetGeneric(name, value);
    }
    // The `target` preset for a type ("vcd", "svcd", "dvd", "dv", "dv50") and a norm ("pal",
    // "ntsc", "film"; anything else guesses it, falling back to `defaultNorm`).
    void ApplyTargetPreset(const std::string& type, const std::string& norm,
                           const std::string& defaultNorm) {
        options_.ApplyTargetPreset(type, norm, defaultNorm);
    }
    // The direct setters for the component's records.
    void SetInputFormat(const std::string& name) { options_.SetInputFormat(name); }
    void SetOutputFormat(const std::string& name) { options_.SetOutputFormat(name); }
    void SetStartTime(int64_t us) { options_.SetStartTime(us); }
    void SetProgramId(int id) { options_.SetProgramId(id); }
    void SetVolume(int volume) { options_.SetVolume(volume); }
    void SetAudioSyncMethod(int method) { options_.SetAudioSyncMethod(method); }
    void SetVideoSyncMethod(int method) { options_.SetVideoSyncMethod(method); }
    void SetMuxMaxDelay(float seconds) { options_.SetMuxMaxDelay(seconds); }
    void SetMuxPreload(float seconds) { options_.SetMuxPreload(seconds); }
    void SetTitle(const std::string& s) { options_.SetTitle(s); }
    void SetAuthor(const std::string& s) { options_.SetAuthor(s); }
    void SetCopyright(const std::string& s) { options_.SetCopyright(s); }
    void SetComment(const std::string& s) { options_.SetComment(s); }
    void SetGenre(const std::string& s) { options_.SetGenre(s); }
    void SetAlbum(const std::string& s) { options_.SetAlbum(s); }
    void SetYear(int year) { options_.SetYear(year); }
    void SetTrack(int track) { options_.SetTrack(track); }
    // Everything else the option state offers: its settings (read only), private options,
    // the setters of the fields no option names.
    JobOptions& Options() { return options_; }
    const JobOptions& Options() const { return options_; }
    const EngineSettings& Settings() const { return options_.Settings(); }
    // Threads each decoder and encoder of the job may use (frame or slice threading, as the
    // codec allows), from 1 to 16; set before the files are opened.
    void SetThreadCount(int count) { options_.SetThreadCount(count); }
    void SetVerbosity(int level) { options_.SetVerbosity(level); }
    // Time ranges (µs of input pts, start and end included) in which the video hooks run when
    // neither hook event is installed; kept sorted by end. Set before Start.
    void SetHookRanges(std::vector<std::pair<int64_t, int64_t>> ranges) {
        options_.SetHookRanges(std::move(ranges));
    }
    const std::vector<std::pair<int64_t, int64_t>>& HookRanges() const {
        return options_.HookRanges();
    }
    const std::vector<std::string>& GenericOptionNames() const {
        return options_.GenericOptionNames();
    }
    const ff::Dictionary& MuxerPrivateOptions() const { return options_.MuxerPrivateOptions(); }
    const ff::Dictionary& EncoderPrivateOptions(int mediaType) const {
        return options_.EncoderPrivateOptions(mediaType);
    }

    // --- Files (input/JobInputs.h, output/JobOutputs.h) ---
    bool OpenInput(const std::string& fileName);
    bool OpenOutput(const std::string& fileName);
    const std::string& LastError() const { return lastError_; }
    int InputFileCount() const { return inputs_.Count(); }
    int OutputFileCount() const { return outputs_.Count(); }
    const InputFile& Input(int i) const { return inputs_.File(i); }
    const OutputFile& Output(int i) const { return outputs_.File(i); }
    // Raises "invalid codec_type of input file" for a stream of no known kind.
    void HasInputStreams(bool& hasVideo, bool& hasAudio, bool& hasSubtitle) const {
        const StreamKinds kinds = inputs_.Kinds();
        hasVideo = kinds.Video;
        hasAudio = kinds.Audio;
        hasSubtitle = kinds.Subtitle;
    }
    // The names the outputs took when the run ended, in output order (a free "-n" name where
    // the given one was taken meanwhile); kept after the run's files are released.
    const std::vector<std::string>& TakenOutputNames() const { return takenOutputNames_; }

    // --- Run (run/JobControl.h) ---
    // Starts the job: on a new thread (true) or synchronously. Returns false when nothing
    // was started (already running or terminated, or refused for missing files).
    bool Start(bool useThread, int priority = 0);
    void RequestStop() { control_.RequestStop(); }
    void Cancel();
    void Pause() { control_.Pause(); }
    void Resume() { control_.Resume(); }
    // Waits for the worker thread, if any, to end.
    void Wait() { control_.Wait(); }

    bool Running() const { return control_.Running(); }
    bool StopRequested() const { return control_.StopRequested(); }
    bool Finished() const { return control_.Finished(); }
    bool Terminated() const { return control_.Terminated(); }
    bool ExceptionRaised() const { return control_.ExceptionRaised(); }
    std::string ExceptionMessage() const { return control_.ExceptionMessage(); }

protected:
    void* CodecOptionContext(int mediaType) const { return options_.CodecOptionContext(mediaType); }
    void* FormatOptionContext() const { return options_.FormatOptionContext(); }
    void* ScalerOptionContext() const { return options_.ScalerOptionContext(); }
    void CopyGenericOptions(void* source, void* target, int flags) const {
        options_.CopyGenericOptions(source, target, flags);
    }

private:
    // OptionHost: what the options reach beyond their state.
    void LogLine(int level, const std::string& text) const override { Log(level, text); }
    bool Logging() const override { return static_cast<bool>(OnLog); }
    int InputCount() const override { return inputs_.Count(); }
    std::vector<AVRational> InputVideoRates() const override { return inputs_.VideoRates(); }
    void NewStreamOnLastOutput(AVMediaType type) override {
        outputs_.NewStreamOnLast(type, options_);
    }

    void RunJob();
    void Terminate();

    JobOptions options_{*this};
    JobInputs inputs_;
    JobOutputs outputs_;
    std::string lastError_;
    std::vector<std::string> takenOutputNames_; // written by the run, read after its end
    // The custom hook's bitmap, made on its first picture. It lives as long as the job, so
    // that a handler may keep the pointer and draw from it later (under its lock).
    std::unique_ptr<HookBitmap> hookBitmap_;
    JobControl control_; // last: its threads end before the parts go
};

} // namespace corvina::engine
