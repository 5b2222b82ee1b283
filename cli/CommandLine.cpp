#include "cli/CommandLine.h"

namespace corvina::cli {

namespace {

constexpr char kDescription[] =
    "Converts media files with Corvina's engine, without a window.\n\n"
    "  corvina-convert [-f NAME|INDEX | --preset FILE] -o DIR [--overwrite]\n"
    "                  [--video-quality L] [--audio-quality L] [--size ITEM]\n"
    "                  [--frame-rate ITEM] [--channels Stereo|Mono] [--aspect ITEM]\n"
    "                  [--letterbox] [--volume 0..10]\n"
    "                  [--jobs N|auto] [--threads N] [--json] [--print-job]\n"
    "                  [--log-level LEVEL] INPUT...\n"
    "  corvina-convert --list-formats | --list-choices [-f NAME|INDEX | --preset FILE]\n"
    "  corvina-convert --raw [--jobs N] [--threads N] -i IN -o OUT [-i IN -o OUT ...]\n"
    "                  [--input-options TEXT] [--output-options TEXT]\n"
    "  corvina-convert --version | --help\n\n"
    "An INPUT is a file, a folder (the .mov, .qt, .m4v, .mp4 and .m4a files under it, in\n"
    "path order) or - (paths on standard input, one per line). Names are taken byte for\n"
    "byte: blanks at either end belong to the name. Option texts are name=value lines\n"
    "(e.g. \"vcodec=copy\\nacodec=copy\").\n\n"
    "The format list ends with the presets: the built-in ones, then the files in\n"
    "$XDG_CONFIG_HOME/corvina/presets/, then those given with --preset.\n\n"
    "Exit status: 0 every file Done, 1 one was not, 2 a wrong command line, 130 Ctrl-C.\n\n"
    "With --json, stdout carries one JSON object per line and nothing else:\n"
    "  {\"event\":\"file_started\",\"index\":0,\"input\":\"a.mov\",\"output\":\"out/a.mp4\"}\n"
    "  {\"bytes\":524288,\"event\":\"progress\",\"fps\":250,\"frame\":120,\"index\":0,\n"
    "   \"percent\":40,\"speed\":9.6,\"time_ms\":4800}\n"
    "  {\"event\":\"file_ended\",\"index\":1,\"input\":\"b.mov\",\"output\":\"out/b.mp4\",\n"
    "   \"reason\":\"b.mov: Unknown format\",\"status\":\"Fail\"}\n"
    "  {\"aborted\":0,\"done\":1,\"elapsed_ms\":5230,\"event\":\"batch_ended\",\"failed\":1}\n"
    "index is the file's place among the inputs; status is Done, Fail, Abort or Error;\n"
    "reason comes with Fail; speed is output time per second of wall time. A name that is\n"
    "not UTF-8 comes with its bytes in base64 beside it (input_base64, output_base64); the\n"
    "text then shows each such byte as U+FFFD.";

// Stands in for an argument that is not UTF-8; no real argument starts with these bytes.
constexpr char16_t kStandIn[] = u"\uFDD0corvina-argument-";

bool IsUtf8(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toUtf8() ==
           QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

CommandLine::CommandLine(int argc, char* argv[]) {
    for (int i = 0; i < argc; i++) {
        std::string bytes = argv[i];
        arguments_ << (IsUtf8(bytes) ? QString::fromStdString(bytes)
                                     : QString::fromUtf16(kStandIn) + QString::number(i));
        bytes_.push_back(std::move(bytes));
    }
    parser_.setApplicationDescription(kDescription);
    help = parser_.addHelpOption();
    for (const QCommandLineOption* o :
         {&version,     &raw,         &input,    &output,    &inputOptions, &outputOptions,
          &jobs,        &logLevel,    &format,   &overwrite, &videoQuality, &audioQuality,
          &size,        &frameRate,   &channels, &aspect,    &volume,       &printJob,
          &listFormats, &listChoices, &json,     &threads,   &preset,       &letterbox})
        parser_.addOption(*o);
}

bool CommandLine::Parse() {
    return parser_.parse(arguments_);
}

std::string CommandLine::Bytes(const QString& argument) const {
    const QString standIn = QString::fromUtf16(kStandIn);
    if (argument.startsWith(standIn)) {
        bool ok = false;
        const int index = argument.mid(standIn.size()).toInt(&ok);
        if (ok && index >= 0 && static_cast<size_t>(index) < bytes_.size())
            return bytes_[static_cast<size_t>(index)];
    }
    return argument.toStdString();
}

std::string CommandLine::Value(const QCommandLineOption& option) const {
    return Bytes(parser_.value(option));
}

std::vector<std::string> CommandLine::Values(const QCommandLineOption& option) const {
    std::vector<std::string> values;
    for (const QString& value : parser_.values(option))
        values.push_back(Bytes(value));
    return values;
}

std::vector<std::string> CommandLine::Positional() const {
    std::vector<std::string> values;
    for (const QString& value : parser_.positionalArguments())
        values.push_back(Bytes(value));
    return values;
}

} // namespace corvina::cli
