// corvina-convert: the headless front end.
#include "cli/CatalogueMode.h"
#include "cli/CommandLine.h"
#include "cli/Inputs.h"
#include "cli/RawMode.h"
#include "cli/Terminal.h"
#include "hosting/TranscodeEngine.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <thread>

namespace {

using namespace corvina;
using cli::CommandLine;

bool LoadLibraries() {
    std::string error;
    if (hosting::BindLibraries(hosting::ProgramFolder() + "Common", error))
        return true;
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
}

int PrintVersion() {
    std::printf("corvina-convert %s\n", CORVINA_VERSION);
    if (!LoadLibraries())
        return cli::kExitFailed;
    for (const hosting::LibraryVersion& library : hosting::BoundLibraryVersions())
        std::printf("%s %s\n", library.Name.c_str(), library.Version.c_str());
    return cli::kExitOk;
}

// "quiet", "error", "info", "debug", "all" -> the engine's level (-1 .. 3).
bool ParseLogLevel(const QString& text, int& level) {
    static const char* const kNames[] = {"quiet", "error", "info", "debug", "all"};
    for (int i = 0; i < 5; i++)
        if (text == QLatin1String(kNames[i])) {
            level = i - 1;
            return true;
        }
    return false;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "corvina-convert: %s\nTry 'corvina-convert --help'.\n", message.c_str());
    return cli::kExitUsage;
}

// What every mode takes: the log level, the jobs at once (0: auto), threads per coder.
struct CommonChoices {
    int LogLevel = 0;
    int Jobs = cli::kJobsAuto;
    int Threads = 1;
};

bool ParseCommon(const CommandLine& cl, CommonChoices& c, std::string& error) {
    const QCommandLineParser& parser = cl.Parser();
    if (!ParseLogLevel(parser.value(cl.logLevel), c.LogLevel)) {
        error = "unknown log level: " + parser.value(cl.logLevel).toStdString();
        return false;
    }
    const QString jobs = parser.value(cl.jobs);
    bool jobsOk = jobs == QLatin1String("auto");
    c.Jobs = jobsOk ? cli::kJobsAuto : jobs.toInt(&jobsOk);
    if (!jobsOk || c.Jobs < 0 || (c.Jobs == 0 && jobs != QLatin1String("auto"))) {
        error = "--jobs takes a positive number or auto";
        return false;
    }
    c.Threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (parser.isSet(cl.threads)) {
        bool threadsOk = false;
        c.Threads = parser.value(cl.threads).toInt(&threadsOk);
        if (!threadsOk || c.Threads < 1 || c.Threads > 16) {
            error = "--threads takes a number from 1 to 16";
            return false;
        }
    }
    return true;
}

int RunRawMode(const CommandLine& cl, const CommonChoices& c) {
    const QCommandLineParser& parser = cl.Parser();
    const std::vector<std::string> inputs = cl.Values(cl.input);
    const std::vector<std::string> outputs = cl.Values(cl.output);
    if (inputs.empty() || inputs.size() != outputs.size())
        return UsageError("--raw needs one -o OUT for every -i IN");
    if (!parser.positionalArguments().isEmpty())
        return UsageError("--raw takes its files with -i and -o");
    cli::RawOptions options;
    for (size_t k = 0; k < inputs.size(); k++)
        options.Jobs.push_back({inputs[k], outputs[k]});
    options.InputOptions = cl.Value(cl.inputOptions);
    options.OutputOptions = cl.Value(cl.outputOptions);
    options.LogLevel = c.LogLevel;
    options.Parallel = c.Jobs == cli::kJobsAuto ? 1 : c.Jobs; // the jobs' costs are unknown
    options.Threads = c.Threads;
    return cli::RunRaw(options); // the engine component loads the libraries
}

// The catalogue choices of the command line; false with `error` for a wrong value.
bool CatalogueChoices(const CommandLine& cl, cli::CatalogueOptions& options, std::string& error) {
    const QCommandLineParser& parser = cl.Parser();
    options.Format = cl.Value(cl.format);
    options.PresetFiles = cl.Values(cl.preset);
    options.Overwrite = parser.isSet(cl.overwrite);
    options.VideoQuality = cl.Value(cl.videoQuality);
    options.AudioQuality = cl.Value(cl.audioQuality);
    auto optional = [&](const QCommandLineOption& o) -> std::optional<std::string> {
        return parser.isSet(o) ? std::optional(cl.Value(o)) : std::nullopt;
    };
    options.Size = optional(cl.size);
    options.FrameRate = optional(cl.frameRate);
    options.Channels = optional(cl.channels);
    options.Aspect = optional(cl.aspect);
    options.Letterbox = parser.isSet(cl.letterbox);
    bool volumeOk = false;
    options.Volume = parser.value(cl.volume).toInt(&volumeOk);
    if (!volumeOk || options.Volume < 0 || options.Volume > 10) {
        error = "--volume takes a position from 0 to 10";
        return false;
    }
    options.PrintJob = parser.isSet(cl.printJob);
    options.Json = parser.isSet(cl.json);
    return true;
}

bool IsFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int RunCatalogueMode(const CommandLine& cl, const CommonChoices& c) {
    const std::vector<std::string> outputs = cl.Values(cl.output);
    if (outputs.size() != 1)
        return UsageError("give the output folder once with -o DIR");
    if (!cl.Parser().values(cl.input).isEmpty())
        return UsageError("-i belongs to --raw; give the files as arguments");
    cli::CatalogueOptions options;
    options.OutputDir = outputs[0];
    std::string error;
    if (!CatalogueChoices(cl, options, error))
        return UsageError(error);
    options.Jobs = c.Jobs;
    options.Threads = c.Threads;
    options.LogLevel = c.LogLevel;
    const std::vector<std::string> arguments = cl.Positional();
    if (arguments.empty())
        return UsageError("no input files");
    if (!cli::ExpandInputs(arguments, std::cin, options.Files, error))
        return UsageError(error);
    // Like a missing input, a missing folder is known before anything converts.
    if (!IsFolder(outputs[0]))
        return UsageError("the output folder does not exist: " + outputs[0]);
    return cli::RunCatalogue(options);
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("corvina-convert");
    QCoreApplication::setApplicationVersion(CORVINA_VERSION);

    CommandLine cl(argc, argv);
    if (!cl.Parse())
        return UsageError(cl.Parser().errorText().toStdString());
    if (cl.Parser().isSet(cl.help)) {
        std::fputs(qPrintable(cl.Parser().helpText()), stdout);
        return cli::kExitOk;
    }
    if (cl.Parser().isSet(cl.version))
        return PrintVersion();
    CommonChoices common;
    std::string error;
    if (!ParseCommon(cl, common, error))
        return UsageError(error);
    if (cl.Parser().isSet(cl.raw))
        return RunRawMode(cl, common);
    if (cl.Parser().isSet(cl.listFormats))
        return cli::ListFormats(cl.Values(cl.preset));
    if (cl.Parser().isSet(cl.listChoices))
        return cli::ListChoices(cl.Value(cl.format), cl.Values(cl.preset));
    return RunCatalogueMode(cl, common);
}
