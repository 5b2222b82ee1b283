#include "engine/job/Transcoder.h"

#include "engine/StrFormat.h"
#include "engine/run/JobRun.h"

namespace corvina::engine {

std::mutex& CodecLock() {
    static std::mutex lock;
    return lock;
}

void JobEvents::Log(int level, const std::string& text) const {
    if (OnLog)
        OnLog(level, text);
}

void JobEvents::LogF(int level, const char* fmt, ...) const {
    if (!OnLog)
        return;
    va_list args;
    va_start(args, fmt);
    std::string text = StrFormatV(fmt, args);
    va_end(args);
    OnLog(level, text);
}

TCustomTranscoder::TCustomTranscoder() {
    ResetSettings();
}

TCustomTranscoder::~TCustomTranscoder() {
    RequestStop();
    Wait();
    ReleaseSettings();
}

void TCustomTranscoder::ResetSettings() {
    if (!binding::AllLoaded())
        return;
    ReleaseSettings();
    options_.Reset();
}

void TCustomTranscoder::ReleaseSettings() {
    options_.Release();
    // A job stopped before a single packet reached a file left no result there, though some
    // containers still write something (an MP4 index without tracks opens as nothing).
    if (control_.StopRequested())
        outputs_.DiscardUnwritten();
    // Their destructors close the files.
    inputs_.Clear();
    outputs_.Clear();
}

bool TCustomTranscoder::OpenInput(const std::string& fileName) {
    InputFacts facts;
    const bool opened = inputs_.Open(
        fileName, options_, [this] { return StopRequested(); }, facts, lastError_);
    // What the file holds becomes the next outputs' defaults; the per-input options are used
    // up, whether the file opened or not.
    options_.AdoptInput(facts);
    return opened;
}

bool TCustomTranscoder::OpenOutput(const std::string& fileName) {
    return outputs_.Open(fileName, options_, inputs_, lastError_);
}

bool TCustomTranscoder::Start(bool useThread, int niceValue) {
    if (control_.Running() || control_.Terminated())
        return false;
    const char* refusal = nullptr;
    if (outputs_.Empty())
        refusal = "Must supply at least one output file";
    else if (inputs_.Empty())
        refusal = "Must supply at least one input file";
    if (refusal) {
        ReleaseSettings();
        JobEvents::Log(kLevelEnd, refusal);
        control_.Fail(refusal);
        Terminate();
        return false;
    }
    control_.Begin();
    if (!useThread) {
        RunJob();
        return true;
    }
    control_.Launch(
        [this] {
            if (OnThreadStart)
                OnThreadStart();
        },
        niceValue, [this] { RunJob(); });
    return true;
}

void TCustomTranscoder::Cancel() {
    if (control_.Running()) {
        RequestStop();
        return;
    }
    if (control_.Terminated() || control_.EndReportLaunched())
        return;
    // A job that never started still reports its end, from a thread of its own as a
    // running job would.
    control_.LaunchEndReport([this] { Terminate(); });
}

void TCustomTranscoder::RunJob() {
    control_.SetFinished(false);
    try {
        JobRun run(*this, control_,
                   JobParts{options_, inputs_, outputs_, hookBitmap_, takenOutputNames_});
        run.Execute();
        control_.SetFinished(!control_.StopRequested());
    } catch (const std::exception& e) {
        JobEvents::Log(kLevelEnd, e.what());
        control_.Fail(e.what());
        outputs_.DiscardAll();
    }
    ReleaseSettings();
    Terminate();
}

void TCustomTranscoder::Terminate() {
    control_.SetTerminated();
    if (OnTerminate)
        OnTerminate();
}

} // namespace corvina::engine
