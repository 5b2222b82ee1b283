#include "engine/run/JobControl.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvina::engine {

namespace {

// Best effort: a lower priority for the calling thread only.
void SetThreadNice(int niceValue) {
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), niceValue);
}

} // namespace

void JobControl::Begin() {
    running_ = true;
    stopRequested_ = false;
    finished_ = false;
    terminated_ = false;
}

void JobControl::Launch(std::function<void()> first, int niceValue, std::function<void()> body) {
    worker_ = std::thread([first = std::move(first), niceValue, body = std::move(body)] {
        first();
        if (niceValue != 0)
            SetThreadNice(niceValue);
        body();
    });
}

void JobControl::LaunchEndReport(std::function<void()> report) {
    endReport_ = std::thread([report = std::move(report)] {
        SetThreadNice(19);
        report();
    });
}

void JobControl::Wait() {
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id())
        worker_.join();
    if (endReport_.joinable() && endReport_.get_id() != std::this_thread::get_id())
        endReport_.join();
}

void JobControl::RequestStop() {
    stopRequested_ = true;
    Resume(); // a paused job must see the request
}

void JobControl::Pause() {
    std::lock_guard lock(pauseMutex_);
    paused_ = true;
}

void JobControl::Resume() {
    {
        std::lock_guard lock(pauseMutex_);
        paused_ = false;
    }
    pauseCv_.notify_all();
}

void JobControl::WaitWhilePaused() {
    std::unique_lock lock(pauseMutex_);
    pauseCv_.wait(lock, [this] { return !paused_ || stopRequested_; });
}

void JobControl::Fail(const std::string& message) {
    {
        std::lock_guard lock(messageMutex_);
        exceptionMessage_ = message;
    }
    exceptionRaised_ = true;
}

std::string JobControl::ExceptionMessage() const {
    std::lock_guard lock(messageMutex_);
    return exceptionMessage_;
}

} // namespace corvina::engine
