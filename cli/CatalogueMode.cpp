#include "cli/CatalogueMode.h"

#include "app/core/JobText.h"
#include "app/core/RowTexts.h"
#include "app/core/Workflow.h"
#include "app/qt/QtScheduler.h"
#include "cli/BatchReport.h"
#include "cli/CommandLine.h"
#include "cli/InterruptWatch.h"
#include "cli/Terminal.h"
#include "hosting/TranscodeEngine.h"
#include "profiles/Catalogue.h"
#include "profiles/Presets.h"
#include "profiles/QualityPresets.h"

#include <QCoreApplication>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <thread>

namespace corvina::cli {

namespace {

using profiles::ChoiceBox;
using profiles::MainWindowBoxes;

// The dialogs on a terminal: messages go to stderr until the batch has completed (the
// completion itself is the summary's business), the stop question is answered Yes (Ctrl-C
// asked already), no folder can be browsed for, files come from the command line.
class TerminalDialogs : public app::IDialogs {
public:
    bool Silent = false;

    void ShowMessage(const std::string& text, const std::string&) override {
        if (!Silent)
            std::fprintf(stderr, "%s\n", text.c_str());
    }
    bool AskYesNo(const std::string&, const std::string&) override { return true; }
    bool BrowseForFolder(const std::string&, std::string&) override { return false; }
    std::vector<std::string> OpenFiles(const std::string&) override { return {}; }
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "corvina-convert: %s\n", message.c_str());
    return kExitUsage;
}

// The presets the list holds; the bound libraries tell which encoders exist. Each file
// left out is said on stderr when `tell`.
std::shared_ptr<const profiles::PresetList> ListedPresets(const std::vector<std::string>& files,
                                                          bool tell) {
    std::string error;
    hosting::BindLibraries(hosting::ProgramFolder() + "Common", error);
    std::vector<std::string> faults;
    auto presets = app::LoadPresetList(hosting::ProgramFolder(), files, faults);
    for (const std::string& fault : faults)
        if (tell)
            std::fprintf(stderr, "corvina-convert: %s\n", fault.c_str());
    return presets;
}

// The item of the preset read from `file`, or -1 when it was left out.
int PresetItem(const MainWindowBoxes& boxes, const std::string& file) {
    if (!boxes.Presets)
        return -1;
    for (const profiles::Preset& preset : *boxes.Presets)
        if (preset.File == file)
            return boxes.ComboOutputFormat.IndexOf(preset.Name);
    return -1;
}

// Selects the entry named by text or index; false for an unknown entry, a separator or a
// preset the libraries cannot make.
bool SelectFormat(MainWindowBoxes& boxes, const std::string& format,
                  const std::vector<std::string>& presetFiles) {
    const ChoiceBox& list = boxes.ComboOutputFormat;
    int index = -1;
    if (format.empty() && !presetFiles.empty()) {
        index = PresetItem(boxes, presetFiles.front());
    } else if (format.empty()) {
        index = 0;
    } else {
        index = list.IndexOf(format);
        if (index < 0 && format.find_first_not_of("0123456789") == std::string::npos &&
            format.size() < 4)
            index = std::stoi(format);
    }
    if (index < 0 || index >= list.Count() ||
        (!profiles::FindProfile(list.Items()[index]) &&
         !profiles::FindPreset(boxes, list.Items()[index])) ||
        !list.DisabledReason(index).empty())
        return false;
    boxes.ComboOutputFormat.Select(index);
    return true;
}

std::string ItemList(const ChoiceBox& box) {
    std::string text;
    for (const std::string& item : box.Items())
        text += "\n  \"" + item + "\"";
    return text;
}

// A choice option selects an item by its exact text.
bool SelectChoice(ChoiceBox& box, const char* option, const std::optional<std::string>& text,
                  std::string& error) {
    if (!text)
        return true;
    const int index = box.IndexOf(*text);
    if (index < 0) {
        error = std::string(option) + ": \"" + *text + "\" is not one of the items:" +
                (box.Count() ? ItemList(box) : std::string("\n  (none for this format)"));
        return false;
    }
    box.Select(index);
    return true;
}

// What the settings would restore: the entry and the two quality levels.
bool SelectStoredChoices(MainWindowBoxes& boxes, const CatalogueOptions& o, std::string& error) {
    if (!SelectFormat(boxes, o.Format, o.PresetFiles)) {
        const int index = boxes.ComboOutputFormat.IndexOf(o.Format);
        if (index >= 0 && !boxes.ComboOutputFormat.DisabledReason(index).empty())
            error = "\"" + o.Format +
                    "\" cannot be made here: " + boxes.ComboOutputFormat.DisabledReason(index);
        else if (o.Format.empty())
            error = "the preset " + o.PresetFiles.front() + " was left out";
        else
            error = "unknown output format: \"" + o.Format + "\" (see --list-formats)";
        return false;
    }
    return SelectChoice(boxes.ComboVideoQuality, "--video-quality", o.VideoQuality, error) &&
           SelectChoice(boxes.ComboAudioQuality, "--audio-quality", o.AudioQuality, error);
}

// What the user picks after the window is shown.
bool SelectUserChoices(MainWindowBoxes& boxes, const CatalogueOptions& o, std::string& error) {
    if (o.Letterbox)
        boxes.ComboLetterBox.Select(1);
    return SelectChoice(boxes.ComboVideoSize, "--size", o.Size, error) &&
           SelectChoice(boxes.ComboVideoFramerate, "--frame-rate", o.FrameRate, error) &&
           SelectChoice(boxes.ComboAudioChannels, "--channels", o.Channels, error) &&
           SelectChoice(boxes.ComboAspectRatio, "--aspect", o.Aspect, error);
}

// The window's start state for the chosen entry without an engine: one fill, then the
// quality presets.
bool PrepareBoxes(MainWindowBoxes& boxes, const CatalogueOptions& o, std::string& error,
                  bool tellFaults = false) {
    boxes.Presets = ListedPresets(o.PresetFiles, tellFaults);
    app::InitialiseBoxes(boxes);
    if (!SelectStoredChoices(boxes, o, error))
        return false;
    profiles::SelectOutputFormat(boxes);
    profiles::ApplyQualityPreset(boxes);
    return SelectUserChoices(boxes, o, error);
}

} // namespace

int ListFormats(const std::vector<std::string>& presetFiles) {
    MainWindowBoxes boxes;
    boxes.Presets = ListedPresets(presetFiles, true);
    profiles::FillOutputFormatList(boxes);
    const ChoiceBox& list = boxes.ComboOutputFormat;
    for (int i = 0; i < list.Count(); i++) {
        // A preset that cannot be made here says why after one more tab.
        const std::string reason = list.DisabledReason(i);
        std::printf("%d\t%s%s\n", i, list.Items()[static_cast<size_t>(i)].c_str(),
                    reason.empty() ? "" : ("\tunavailable: " + reason).c_str());
    }
    return kExitOk;
}

int ListChoices(const std::string& format, const std::vector<std::string>& presetFiles) {
    MainWindowBoxes boxes;
    CatalogueOptions o;
    o.Format = format;
    o.PresetFiles = presetFiles;
    std::string error;
    if (!PrepareBoxes(boxes, o, error, true))
        return UsageError(error);
    const std::pair<const char*, const ChoiceBox*> boxList[] = {
        {"--size", &boxes.ComboVideoSize},
        {"--frame-rate", &boxes.ComboVideoFramerate},
        {"--channels", &boxes.ComboAudioChannels},
        {"--aspect", &boxes.ComboAspectRatio},
        {"--video-quality", &boxes.ComboVideoQuality},
        {"--audio-quality", &boxes.ComboAudioQuality},
        {"video codec", &boxes.ComboVideoCodec},
        {"video bitrate", &boxes.ComboVideoBitrate},
        {"audio codec", &boxes.ComboAudioCodec},
        {"audio bitrate", &boxes.ComboAudioBitrate},
        {"sampling rate", &boxes.ComboSamplingRate},
    };
    std::printf("%s\n", boxes.ComboOutputFormat.Text().c_str());
    for (const auto& [name, box] : boxList) {
        std::printf("%s:%s\n", name, box->enabled ? "" : " (disabled)");
        for (int i = 0; i < box->Count(); i++)
            std::printf("  %s\"%s\"\n", i == box->ItemIndex() ? "* " : "  ",
                        box->Items()[i].c_str());
    }
    return kExitOk;
}

namespace {

// Encoders that code on one thread whatever they are given.
constexpr std::string_view kSingleThreadEncoders[] = {"flv",     "wmv1",      "wmv2",
                                                      "msmpeg4", "msmpeg4v2", "libmp3lame"};

// Whether one job leaves cores idle: sound only (by the entry or by every input), or video
// through an encoder that codes on one thread.
bool JobsLeaveCoresIdle(const app::ConversionWorkflow& workflow) {
    hosting::TOutputOptions output;
    hosting::InitOutputOptions(output);
    profiles::ApplyProfileOptions(workflow.Boxes(), 0, output);
    const bool anyVideo =
        std::any_of(workflow.Rows.begin(), workflow.Rows.end(), [](const auto& r) {
            return r.Checked && r.State != app::RowState::Error &&
                   r.Cells[app::kCellVideoSize] != " ";
        });
    if (output.DisableVideo || !anyVideo)
        return true;
    return std::find(std::begin(kSingleThreadEncoders), std::end(kSingleThreadEncoders),
                     output.VideoCodec) != std::end(kSingleThreadEncoders);
}

int JobsAtOnce(const CatalogueOptions& o, const app::ConversionWorkflow& workflow) {
    if (o.PrintJob)
        return 1;
    if (o.Jobs != kJobsAuto)
        return o.Jobs;
    const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    return JobsLeaveCoresIdle(workflow) ? cores : 1;
}

void RouteLog(hosting::TTranscodeEngine& engine, int logLevel) {
    engine.SetLogLevel(static_cast<hosting::TLogLevel>(logLevel + 1));
    engine.OnLog = [logLevel](int, hosting::TLogLevel l, const std::string& text) {
        const int engineLevel = static_cast<int>(l) - 1;
        if (engineLevel >= 0 && engineLevel <= logLevel)
            std::fprintf(stderr, "%s\n", text.c_str());
    };
}

// The window's start: its initial state, the stored choices, the window shown; then what
// the user picks.
void StartAsTheWindow(app::ConversionWorkflow& workflow, MainWindowBoxes& boxes,
                      const CatalogueOptions& o) {
    // Files left out of the presets were told when the list was read.
    workflow.LoadPresets(o.PresetFiles);
    workflow.Initialise();
    std::string error;
    SelectStoredChoices(boxes, o, error);
    workflow.WindowShown();
    SelectUserChoices(boxes, o, error);
    workflow.SetOutputFolder(o.OutputDir);
    workflow.SetOverwrite(o.Overwrite);
    workflow.SetVolumePosition(o.Volume);
    // No window waits on a timer here: each job starts as soon as the last one ended (the
    // window's timer only when a test asks for a gap between jobs).
    workflow.SequenceAtOnce = std::getenv("CORVINA_SEQUENCE_TIMER") == nullptr;
}

// --print-job: the job's fields instead of the conversion.
bool PrintJob(const app::EngineJob& job) {
    std::printf("job: %s -> %s\n", job.InputPath.c_str(), job.OutputPath.c_str());
    for (const std::string& line : app::ChangedInputFields(job.Input))
        std::printf("%s\n", line.c_str());
    for (const std::string& line : app::ChangedOutputFields(job.Output))
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return false;
}

ReportMode ModeOf(const CatalogueOptions& o) {
    return o.Json                  ? ReportMode::Json
           : o.PrintJob            ? ReportMode::None
           : isatty(STDOUT_FILENO) ? ReportMode::Terminal
                                   : ReportMode::Plain;
}

// Runs the batch to its end (or Ctrl-C); true when Ctrl-C stopped it.
bool ConvertBatch(app::ConversionWorkflow& workflow, hosting::TTranscodeEngine& engine,
                  const BatchReport& report, int jobs) {
    InstallInterruptHandler();
    InterruptWatch interrupt([&] {
        workflow.Stop();
        QCoreApplication::quit();
    });
    if (jobs > 1)
        workflow.StartParallel(jobs);
    else
        workflow.Start();
    if (report.Started && (workflow.Batch.Converting || workflow.TimerEnabled()))
        QCoreApplication::exec();
    // Ending the engine's tasks writes the trailers of stopped jobs.
    engine.Stop();
    engine.ClearTasks();
    return interrupt.Fired();
}

} // namespace

int RunCatalogue(const CatalogueOptions& o) {
    {
        // The choices are checked before anything is loaded.
        MainWindowBoxes check;
        std::string error;
        if (!PrepareBoxes(check, o, error, true))
            return UsageError(error);
    }
    if (o.Volume < 0 || o.Volume > 10)
        return UsageError("--volume takes a position from 0 to 10");

    app::QtScheduler scheduler;
    hosting::TTranscodeEngine engine(&scheduler);
    TerminalDialogs dialogs;
    MainWindowBoxes boxes;
    app::ConversionWorkflow workflow(engine, boxes, dialogs, scheduler);
    if (!workflow.LoadLibraries()) {
        std::fprintf(stderr, "%s\n", engine.LastError().c_str());
        return kExitFailed;
    }
    RouteLog(engine, o.LogLevel);
    engine.SetThreadCount(o.Threads);
    StartAsTheWindow(workflow, boxes, o);

    BatchReport report(workflow, ModeOf(o));
    report.OnCompleted = [&dialogs] {
        dialogs.Silent = true;
        QCoreApplication::quit();
    };
    workflow.OnJobBuilt = [&o](const app::EngineJob& job) { return !o.PrintJob || PrintJob(job); };
    workflow.AddObserver(&report);
    workflow.AddFiles(o.Files);

    const bool interrupted = ConvertBatch(workflow, engine, report, JobsAtOnce(o, workflow));
    workflow.RemoveObserver(&report);
    if (o.PrintJob)
        return report.Started ? kExitOk : kExitFailed;
    const bool allDone = report.Finish(interrupted, o.OutputDir);
    if (interrupted)
        return kExitInterrupted;
    return allDone ? kExitOk : kExitFailed;
}

} // namespace corvina::cli
