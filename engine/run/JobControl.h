// The run's control: the thread that runs the job, pause and stop, and how the job ended.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace corvina::engine {

class JobControl {
public:
    JobControl() = default;
    ~JobControl() { Wait(); }
    JobControl(const JobControl&) = delete;
    JobControl& operator=(const JobControl&) = delete;

    // A new run begins: running, nothing asked, nothing ended.
    void Begin();
    // Runs `body` on a thread of its own: `first` on that thread, then (best effort) the
    // thread's nice value, then the body.
    void Launch(std::function<void()> first, int niceValue, std::function<void()> body);
    // Reports the end of a job that never started from a thread of its own, as a running
    // job would; once.
    void LaunchEndReport(std::function<void()> report);
    bool EndReportLaunched() const { return endReport_.joinable(); }
    // Waits for the job's threads, if any, to end (not from one of them).
    void Wait();

    void RequestStop();
    void Pause();
    void Resume();
    // Where the run pauses: returns once the job is resumed or asked to stop.
    void WaitWhilePaused();

    // The job failed with this message.
    void Fail(const std::string& message);
    void SetFinished(bool finished) { finished_ = finished; }
    void SetTerminated() {
        running_ = false;
        terminated_ = true;
    }

    bool Running() const { return running_; }
    bool StopRequested() const { return stopRequested_; }
    bool Finished() const { return finished_; }
    bool Terminated() const { return terminated_; }
    bool ExceptionRaised() const { return exceptionRaised_; }
    std::string ExceptionMessage() const;

private:
    // Written by the job's thread, read by any.
    std::atomic<bool> running_{false}, stopRequested_{false}, finished_{false}, terminated_{false},
        exceptionRaised_{false};
    mutable std::mutex messageMutex_; // guards exceptionMessage_
    std::string exceptionMessage_;

    std::mutex pauseMutex_; // guards paused_; the run waits on pauseCv_ at packet boundaries
    std::condition_variable pauseCv_;
    bool paused_ = false;

    std::thread worker_;
    std::thread endReport_; // reports the end of a job that never started
};

} // namespace corvina::engine
