// The job's events, as the host sets them and the run raises them: called only when set, on
// the thread that runs the job.
#pragma once

#include "engine/hooks/HookBitmap.h"

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

namespace corvina::engine {

// One progress report (all of what the component's OnProgress carries).
struct ProgressInfo {
    int FrameNumber = -1;  // of the first video output stream, -1 without one
    int DurationMs = -1;   // total duration the job expects
    int64_t TotalSize = 0; // bytes written to the first output file
    float Bitrate = 0;     // kbit/s
    float Quality = 0;
    int TimeMs = 0; // output position
    int Fps = 0;
};

enum class HookAction { Continue, Ignore, Stop };

struct JobEvents {
    std::function<void(int level, const std::string& text)> OnLog;
    std::function<void(const ProgressInfo&)> OnProgress;
    std::function<void()> OnTerminate;
    std::function<void(int64_t pts, HookAction& action)> OnBeforeHook;
    // The picture as a 24-bit bitmap, once per decoded picture (frameNumber counts from 1,
    // pts in µs of input time). update (true on entry): the bitmap goes back into the
    // picture; stopHook (false on entry): no further calls for this job. A handler that
    // raises leaves its picture unchanged. While it is set, the video-hook plug-ins stay off.
    std::function<void(HookBitmap* bitmap, int frameNumber, int64_t pts, bool& update,
                       bool& stopHook)>
        OnCustomHook;
    // Called first on the job's own thread, before anything of the run: the host notes which
    // thread runs the job there, so every log line of the run can be told apart.
    std::function<void()> OnThreadStart;

    int64_t ProgressInterval = 500000; // µs between progress reports

    bool OnCustomHookAssigned() const { return static_cast<bool>(OnCustomHook); }
    // A line of the job's log (the OnLog event, when set).
    void Log(int level, const std::string& text) const;
    void LogF(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
};

} // namespace corvina::engine
