// corvina: the window program. Files and folders named on the command line (as a file
// manager's "Open with" passes them) join the list as a drop does.
#include "app/window/StartUp.h"
#include "preview/QtMediaPlayer.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>

namespace {

constexpr const char* kUsage =
    "Usage: corvina [FILE|FOLDER]...\n"
    "Converts video and audio files for other players and devices, in a window.\n"
    "\n"
    "Files and folders named here are added to the list once the window shows, as if\n"
    "dropped on it (a folder adds the .mov, .qt, .m4v, .mp4 and .m4a files under it).\n"
    "Conversions without a window: corvina-convert --help.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -v, --version  the program's version\n";

} // namespace

int main(int argc, char* argv[]) {
    // The arguments are read before any window system is needed, so --help and --version
    // work anywhere.
    QStringList arguments;
    for (int i = 0; i < argc; i++)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    const QCommandLineOption help({"h", "help"}, "");
    const QCommandLineOption version({"v", "version"}, "");
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument("paths", "");
    if (!parser.parse(arguments)) {
        std::fprintf(stderr, "corvina: %s\n\n%s", qPrintable(parser.errorText()), kUsage);
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("corvina %s\n", CORVINA_VERSION);
        return 0;
    }
    corvina::window::StartOptions options;
    for (const QString& path : parser.positionalArguments())
        options.paths.push_back(path.toStdString());

    corvina::preview::PreferPlaybackBackend();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvina");
    QApplication::setOrganizationName("Harlowe");
    QGuiApplication::setDesktopFileName("org.harlowe.Corvina");
    return corvina::window::RunCorvina(std::move(options));
}
