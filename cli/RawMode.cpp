#include "cli/RawMode.h"

#include "app/qt/QtScheduler.h"
#include "cli/InterruptWatch.h"
#include "cli/Terminal.h"
#include "hosting/TranscodeEngine.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

namespace corvina::cli {

namespace {

using hosting::TLogLevel;

// Options the output record always assigns, so that given in the option text they would be
// overridden by the record's reset values: the text's value goes into the record instead.
using FieldSetter = void (*)(hosting::TOutputOptions&, const std::string&);
struct RecordOption {
    std::string_view name;
    FieldSetter set;
};
constexpr RecordOption kRecordOptions[] = {
    {"alang", [](hosting::TOutputOptions& o, const std::string& v) { o.AudioLanguage = v; }},
    {"async",
     [](hosting::TOutputOptions& o, const std::string& v) { o.AudioSyncMethod = std::stoi(v); }},
    {"padcolor",
     [](hosting::TOutputOptions& o, const std::string& v) {
         o.PadColor = static_cast<std::uint32_t>(std::stoul(v));
     }},
    {"vsync",
     [](hosting::TOutputOptions& o, const std::string& v) { o.VideoSyncMethod = std::stoi(v); }},
    {"slang", [](hosting::TOutputOptions& o, const std::string& v) { o.SubtitleLanguage = v; }},
    {"copyts", [](hosting::TOutputOptions& o, const std::string&) { o.CopyTimestamps = true; }},
};

// The output record of the option text: the always-assigned options become fields, the
// rest stays text, in its order. False with a message when a field's value is no number.
bool OutputRecord(const std::string& text, hosting::TOutputOptions& record, std::string& error) {
    hosting::InitOutputOptions(record);
    for (const auto& [name, value] : hosting::SplitExtOptions(text)) {
        const RecordOption* field = nullptr;
        for (const RecordOption& r : kRecordOptions)
            if (r.name == name)
                field = &r;
        if (!field) {
            record.ExtOptions += name + "=" + value + "\n";
            continue;
        }
        try {
            field->set(record, value);
        } catch (const std::exception&) {
            error = "invalid value for " + name + ": " + value;
            return false;
        }
    }
    return true;
}

const char* OutcomeText(bool finished, bool exception) {
    if (exception)
        return "Fail";
    return finished ? "Done" : "Abort";
}

// Everything the events touch; only the main thread uses it. At most Parallel jobs are
// tasks at a time: the next job is opened when one ends, and an ended task is freed.
struct RawState {
    RawState(const RawOptions& o, hosting::TTranscodeEngine& e)
        : options(o), engine(e), tty(isatty(STDOUT_FILENO) != 0) {}

    const RawOptions& options;
    hosting::TTranscodeEngine& engine;
    const bool tty;
    hosting::TInputOptions input;
    hosting::TOutputOptions output;
    std::vector<size_t> jobOfTask;                          // task index -> job
    std::vector<std::unique_ptr<ProgressPrinter>> printers; // by task index
    size_t nextJob = 0;
    int running = 0;
    bool barShown = false;
    bool allDone = true;
    bool interrupted = false;

    // Removes a bar in progress so a whole line can be written.
    void ClearBar() {
        if (tty && barShown) {
            std::fputs("\r\033[K", stdout);
            std::fflush(stdout);
            barShown = false;
        }
    }
    void Result(const RawJob& job, const char* outcome, const std::string& error) {
        ClearBar();
        if (!error.empty())
            std::fprintf(stderr, "%s\n", error.c_str());
        std::printf("%s -> %s: %s\n", job.Input.c_str(), job.Output.c_str(), outcome);
        std::fflush(stdout);
        allDone = allDone && std::string_view(outcome) == "Done";
    }
    void Progress(int task, int frame, int currentMs, int totalMs) {
        if (task < 0 || static_cast<size_t>(task) >= printers.size() ||
            !printers[static_cast<size_t>(task)])
            return;
        const int percent =
            totalMs > 0 ? std::min(100, static_cast<int>(int64_t{currentMs} * 100 / totalMs)) : -1;
        if (tty) {
            std::fputs("\r\033[K", stdout); // several tasks share the one bar line
            barShown = true;
        }
        printers[static_cast<size_t>(task)]->Update(percent, currentMs, frame);
    }
    // Opens jobs as tasks and starts them while places are free; false when none is left
    // running or waiting.
    bool LaunchWaiting() {
        while (!interrupted && running < options.Parallel && nextJob < options.Jobs.size()) {
            const size_t k = nextJob++;
            const RawJob& job = options.Jobs[k];
            const int task = engine.AddTask(job.Input, &input);
            if (task < 0) {
                Result(job, "Fail", engine.LastError());
                continue;
            }
            if (!engine.SetOutputFile(task, job.Output, &output)) {
                Result(job, "Fail", engine.LastError());
                engine.RemoveTask(task);
                continue;
            }
            const auto place = static_cast<size_t>(task);
            jobOfTask.resize(std::max(jobOfTask.size(), place + 1));
            printers.resize(std::max(printers.size(), place + 1));
            jobOfTask[place] = k;
            printers[place] = std::make_unique<ProgressPrinter>(job.Input);
            running++;
            engine.Launch(task);
        }
        return running > 0;
    }
    void Ended(int task, bool finished, bool exception, const std::string& message) {
        // "All done" comes whenever the running tasks drain: the end is known here.
        if (task < 0 || static_cast<size_t>(task) >= jobOfTask.size() ||
            !printers[static_cast<size_t>(task)])
            return;
        Result(options.Jobs[jobOfTask[static_cast<size_t>(task)]], OutcomeText(finished, exception),
               exception ? message : "");
        printers[static_cast<size_t>(task)].reset();
        engine.ReleaseTask(task);
        running--;
        if (!LaunchWaiting())
            QCoreApplication::quit();
    }
};

// The engine ready for the jobs: libraries, levels, the option records, the log lines.
// Returns an exit status when it cannot be, else -1.
int PrepareEngine(RawState& state, app::QtScheduler& scheduler) {
    const RawOptions& options = state.options;
    hosting::TTranscodeEngine& engine = state.engine;
    engine.SetLogLevel(static_cast<TLogLevel>(options.LogLevel + 1));
    engine.SetThreadCount(options.Threads);
    if (!engine.LoadLibraries(hosting::ProgramFolder() + "Common", true)) {
        std::fprintf(stderr, "%s\n", engine.LastError().c_str());
        return kExitFailed;
    }
    engine.SetProgressInterval(200);
    hosting::InitInputOptions(state.input);
    state.input.ExtOptions = options.InputOptions;
    std::string recordError;
    if (!OutputRecord(options.OutputOptions, state.output, recordError)) {
        std::fprintf(stderr, "corvina-convert: %s\n", recordError.c_str());
        return kExitUsage;
    }
    // Log lines, from the opening of the files on (they print once the loop runs).
    const int logLevel = options.LogLevel;
    engine.OnLog = [&scheduler, logLevel](int, TLogLevel level, const std::string& text) {
        const int engineLevel = static_cast<int>(level) - 1;
        // Level -1 is the text that ended a task: it comes with the task's result.
        if (engineLevel < 0 || engineLevel > logLevel)
            return;
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        scheduler.Post([line] { std::fprintf(stderr, "%s\n", line.c_str()); });
    };
    return -1;
}

// The events come from the workers: each is handed to this thread as it is.
void RouteEvents(RawState& state, app::QtScheduler& scheduler) {
    state.engine.OnProgress = [&scheduler, &state](int task, int frame, int, int currentMs, float,
                                                   float, int64_t, int totalMs) {
        scheduler.Post([&state, task, frame, currentMs, totalMs] {
            state.Progress(task, frame, currentMs, totalMs);
        });
    };
    state.engine.OnTerminate = [&scheduler, &state](int task, bool finished, bool exception,
                                                    const std::string& message) {
        scheduler.Post([&state, task, finished, exception, message] {
            state.Ended(task, finished, exception, message);
        });
    };
}

} // namespace

int RunRaw(const RawOptions& options) {
    InstallInterruptHandler();
    app::QtScheduler scheduler;
    hosting::TTranscodeEngine engine(&scheduler);
    RawState state(options, engine);
    if (const int status = PrepareEngine(state, scheduler); status >= 0)
        return status;
    RouteEvents(state, scheduler);
    // Ctrl-C stops every task; the stopped ones still write their trailers.
    InterruptWatch interrupt([&] {
        state.interrupted = true;
        engine.Stop();
    });
    engine.Start(options.Parallel); // no task yet: each is launched when a place is free
    if (state.LaunchWaiting())
        QCoreApplication::exec();
    else
        QCoreApplication::processEvents(); // the log lines posted so far
    state.ClearBar();
    engine.ClearTasks();

    if (state.interrupted || Interrupted())
        return kExitInterrupted;
    return state.allDone ? kExitOk : kExitFailed;
}

} // namespace corvina::cli
