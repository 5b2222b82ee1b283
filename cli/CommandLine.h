// The front end's command line: its options, its help text and its parser. Arguments are
// bytes: one that is not UTF-8 (a file name from another system, say) is handed to the
// parser as a stand-in and given back byte for byte, so no name changes on the way.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>

#include <string>
#include <vector>

namespace corvina::cli {

inline constexpr int kJobsAuto = 0;

class CommandLine {
public:
    CommandLine(int argc, char* argv[]);
    bool Parse();
    const QCommandLineParser& Parser() const { return parser_; }

    // Values as the bytes given.
    std::string Value(const QCommandLineOption& option) const;
    std::vector<std::string> Values(const QCommandLineOption& option) const;
    std::vector<std::string> Positional() const;

    QCommandLineOption help{"help"}; // the parser's own, set by the constructor
    const QCommandLineOption version{
        QStringList{"V", "version"},
        "Prints the program's version and the versions of the libraries it bound."};
    const QCommandLineOption raw{"raw", "One engine task per -i/-o pair; no catalogue."};
    const QCommandLineOption input{"i", "An input file (--raw).", "IN"};
    const QCommandLineOption output{QStringList{"o", "output"},
                                    "The output of the preceding -i (--raw).", "OUT"};
    const QCommandLineOption inputOptions{
        "input-options", "Engine options applied before each input is opened (--raw).", "TEXT"};
    const QCommandLineOption outputOptions{
        "output-options", "Engine options applied before each output is opened (--raw).", "TEXT"};
    const QCommandLineOption jobs{
        "jobs",
        "Files converted at once. auto: one per core where one job cannot fill the cores "
        "(sound only; FLV, WMV, MSMPEG4 video), else one (--raw: one).",
        "N|auto", "auto"};
    const QCommandLineOption threads{
        "threads", "Threads per decoder and encoder, 1 to 16 (default: the number of cores).", "N"};
    const QCommandLineOption format{QStringList{"f", "format"},
                                    "The output format: its name or its index in --list-formats.",
                                    "NAME|INDEX"};
    const QCommandLineOption overwrite{"overwrite", "Replace existing output files."};
    const QCommandLineOption videoQuality{
        "video-quality", "Highest, Higher, Normal, Lower or Lowest.", "L", "Normal"};
    const QCommandLineOption audioQuality{
        "audio-quality", "Highest, Higher, Normal, Lower or Lowest.", "L", "Normal"};
    const QCommandLineOption size{"size", "A video size item of the format.", "ITEM"};
    const QCommandLineOption frameRate{"frame-rate", "A frame rate item of the format.", "ITEM"};
    const QCommandLineOption channels{"channels", "Stereo or Mono.", "ITEM"};
    const QCommandLineOption aspect{
        "aspect", "Original, \"4:3 (Standard\" or \"16:9 (Wide Screen)\".", "ITEM"};
    const QCommandLineOption letterbox{
        "letterbox", "Video Zoom \"LetterBox\": the picture at its shape, black borders."};
    const QCommandLineOption volume{"volume", "Volume slider position, 5 = 100%.", "0..10", "5"};
    const QCommandLineOption printJob{"print-job",
                                      "Prints each file's engine job instead of converting."};
    const QCommandLineOption json{"json",
                                  "Progress and results as JSON lines on stdout (schema below)."};
    const QCommandLineOption preset{
        "preset", "A preset file: joins the format list, and is the format unless -f is given.",
        "FILE"};
    const QCommandLineOption listFormats{"list-formats", "Lists the output formats."};
    const QCommandLineOption listChoices{"list-choices", "Lists the choices of a format (-f)."};
    const QCommandLineOption logLevel{
        "log-level", "quiet, error, info, debug or all (default: error).", "LEVEL", "error"};

private:
    std::string Bytes(const QString& argument) const;

    QCommandLineParser parser_;
    QStringList arguments_;          // as the parser sees them
    std::vector<std::string> bytes_; // as given, by the same index
};

} // namespace corvina::cli
