// One task of the engine component: the engine core with its place in the component's list,
// the thread that runs it and the option records it was built from. Hosting only: the rest
// of the program sees the component (EngineComponent.h), which names no engine type.
#pragma once

#include "engine/job/Transcoder.h"
#include "hosting/TranscodeOptions.h"

#include <atomic>
#include <thread>

namespace corvina::hosting {

class TTranscodeEngine;

// One task: the engine core with its place in the list, the thread that runs it and the
// option records it was built from. Destroying a task stops it and waits for its worker.
class TTranscoder : public engine::TCustomTranscoder {
public:
    TTranscoder();
    ~TTranscoder() override;

    int Index = -1; // position in the task list; guarded by the owning component's lock
    // The thread that runs the task; a default id when none does (before the start, after
    // the end). Written by that thread or the component, read by the log router.
    std::atomic<std::thread::id> ThreadID{};
    TInputOptions InputOptions;   // written by the main thread before the start
    TOutputOptions OutputOptions; // likewise

private:
    friend class TTranscodeEngine;
    // All three guarded by the owning component's lock.
    bool launched_ = false;  // started, or stopped before it could start
    bool detached_ = false;  // removed from the list: its events no longer reach anyone
    bool hasWorker_ = false; // runs on a thread of its own (Pause applies)
};

} // namespace corvina::hosting
