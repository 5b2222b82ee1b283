// The layers' arrows point down: a file may include headers of its own layer and of the
// layers below it, never above; and only the layers that bind the libraries include their
// headers. A violation names the file, the line and both layers.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace corvina::test {
namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* folder;                  // relative to the source root, with a trailing slash
    std::vector<const char*> mayInclude; // other layers' folders
    bool libraryHeaders;                 // may include the FFmpeg headers
};

// From the bottom up.
const std::vector<Layer>& Layers() {
    static const std::vector<Layer> layers = {
        {"binding/", {}, true},
        {"engine/", {"binding/"}, true},
        {"hosting/", {"engine/", "binding/"}, true},
        {"profiles/", {"hosting/"}, false},
        {"app/core/", {"profiles/", "hosting/"}, false},
        {"app/qt/", {"app/core/", "profiles/", "hosting/"}, false},
        {"preview/", {"app/qt/", "app/core/", "profiles/", "hosting/"}, false},
        {"app/window/", {"preview/", "app/qt/", "app/core/", "profiles/", "hosting/"}, false},
        {"cli/", {"app/qt/", "app/core/", "profiles/", "hosting/"}, false},
    };
    return layers;
}

const Layer* LayerOf(const std::string& path) {
    const Layer* found = nullptr;
    for (const Layer& layer : Layers())
        if (path.rfind(layer.folder, 0) == 0 &&
            (!found || std::string(layer.folder).size() > std::string(found->folder).size()))
            found = &layer;
    return found;
}

bool IsLibraryHeader(const std::string& header) {
    static const char* const kPrefixes[] = {"libavcodec/", "libavformat/",   "libavutil/",
                                            "libswscale/", "libswresample/", "libavdevice/",
                                            "libavfilter/"};
    return std::any_of(std::begin(kPrefixes), std::end(kPrefixes),
                       [&](const char* p) { return header.rfind(p, 0) == 0; });
}

// Every include of every source file under `root` that goes against the arrows.
std::vector<std::string> Violations(const fs::path& root) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
    std::vector<std::string> found;
    std::vector<fs::path> files;
    for (const Layer& layer : Layers()) {
        const fs::path dir = root / layer.folder;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c"))
                files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, root).generic_string();
        const Layer* own = LayerOf(relative);
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); number++) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude))
                continue;
            const std::string header = m[2];
            const std::string where = relative + ":" + std::to_string(number) + ": ";
            if (m[1] == "<") {
                if (IsLibraryHeader(header) && !own->libraryHeaders)
                    found.push_back(where + own->folder + " includes the library header " + header);
                continue;
            }
            const Layer* target = LayerOf(header);
            if (!target || target == own)
                continue;
            const bool allowed =
                std::any_of(own->mayInclude.begin(), own->mayInclude.end(),
                            [&](const char* f) { return std::string(f) == target->folder; });
            if (!allowed)
                found.push_back(where + own->folder + " includes " + target->folder + " (" +
                                header + ")");
        }
    }
    return found;
}

// Inside the engine, the files of its concerns follow an order too, sources as well as
// headers: the option state at the bottom; pictures, sound, hooks and outputs on it, none on
// another; the inputs on those they open into (options, outputs, pictures); the run on all of
// them; the job's facade (engine/job/) on top. The shared texts, the error type, the log
// levels, the codec lock and the stages' contract at the top level serve everyone and rest on
// the option state alone.
std::vector<std::string> EngineIncludeViolations(const fs::path& root) {
    static const std::regex kInclude(R"re(^\s*#\s*include\s*"engine/([a-z]+/)?([^/"]+)")re");
    static const std::vector<std::string> kShared = {
        "TranscodeError.h", "StrFormat.h", "LibraryErrors.h", "StageChain.h",
        "StageContext.h",   "LogLevels.h", "CodecLock.h"};
    // A concern's folder, and the folders its files may include besides its own.
    static const std::vector<std::pair<std::string, std::vector<std::string>>> kOrder = {
        {"options/", {}},
        {"video/", {"options/"}},
        {"audio/", {"options/"}},
        {"hooks/", {"options/"}},
        {"output/", {"options/"}},
        {"input/", {"options/", "output/", "video/"}},
        {"run/", {"options/", "input/", "output/", "video/", "audio/", "hooks/"}},
        {"job/", {"options/", "input/", "output/", "video/", "audio/", "hooks/", "run/"}},
        {"", {"options/"}},
    };
    std::vector<std::string> found;
    if (!fs::is_directory(root / "engine"))
        return found;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root / "engine")) {
        const fs::path ext = entry.path().extension();
        if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, root / "engine").generic_string();
        const size_t slash = relative.find('/');
        const std::string own = slash == std::string::npos ? "" : relative.substr(0, slash + 1);
        const auto order = std::find_if(kOrder.begin(), kOrder.end(),
                                        [&](const auto& row) { return row.first == own; });
        if (order == kOrder.end()) {
            found.push_back("engine/" + relative + ": a folder of no known place");
            continue;
        }
        std::ifstream in(file);
        std::string line;
        for (int number = 1; std::getline(in, line); number++) {
            std::smatch m;
            if (!std::regex_search(line, m, kInclude))
                continue;
            const std::string folder = m[1], name = m[2];
            const bool shared =
                folder.empty() && std::find(kShared.begin(), kShared.end(), name) != kShared.end();
            const auto& allowed = order->second;
            if (folder == own || shared ||
                std::find(allowed.begin(), allowed.end(), folder) != allowed.end())
                continue;
            found.push_back("engine/" + relative + ":" + std::to_string(number) +
                            ": includes engine/" + folder + name);
        }
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST(IncludeDirection, TheSourceTreeHasNoUpwardInclude) {
    const std::vector<std::string> found = Violations(CORVINA_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Lines(found);
}

TEST(IncludeDirection, TheEnginesConcernsFollowTheirOrder) {
    const std::vector<std::string> found = EngineIncludeViolations(CORVINA_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Lines(found);
    TempDir tree;
    fs::create_directories(tree / "engine" / "video");
    fs::create_directories(tree / "engine" / "options");
    std::ofstream(tree / "engine" / "video" / "Scale.h")
        << "#include \"engine/options/EngineSettings.h\"\n#include \"engine/StrFormat.h\"\n"
           "#include \"engine/audio/AudioSync.h\"\n";
    std::ofstream(tree / "engine" / "options" / "Settings.h")
        << "#include \"engine/Transcoder.h\"\n";
    std::ofstream(tree / "engine" / "Transcoder.h") << "#include \"engine/run/TranscodeRun.h\"\n";
    EXPECT_EQ(
        EngineIncludeViolations(tree.path()),
        (std::vector<std::string>{"engine/Transcoder.h:1: includes engine/run/TranscodeRun.h",
                                  "engine/options/Settings.h:1: includes engine/Transcoder.h",
                                  "engine/video/Scale.h:3: includes engine/audio/AudioSync.h"}));
}

// Sources have no exemption: a concern's source that reaches up to the job or the run, or
// across to a concern beside it, is named by file and line like a header.
TEST(IncludeDirection, TheEnginesSourcesFollowTheOrderToo) {
    TempDir tree;
    auto write = [&tree](const std::string& path, const std::string& text) {
        fs::create_directories((tree.path() / path).parent_path());
        std::ofstream(tree.path() / path) << text;
    };
    write("engine/input/Open.cpp", "#include \"engine/input/Open.h\"\n"
                                   "#include \"engine/output/JobOutputs.h\"\n"
                                   "#include \"engine/job/Transcoder.h\"\n");
    write("engine/video/Scale.cpp", "#include \"engine/StageContext.h\"\n"
                                    "#include \"engine/input/JobInputs.h\"\n");
    write("engine/run/Loop.cpp", "#include \"engine/audio/AudioItem.h\"\n\n"
                                 "  # include \"engine/job/Transcoder.h\"\n");
    write("engine/job/Transcoder.cpp", "#include \"engine/run/Loop.h\"\n");
    write("engine/StrFormat.cpp", "#include \"engine/video/Scale.h\"\n");
    EXPECT_EQ(EngineIncludeViolations(tree.path()),
              (std::vector<std::string>{
                  "engine/StrFormat.cpp:1: includes engine/video/Scale.h",
                  "engine/input/Open.cpp:3: includes engine/job/Transcoder.h",
                  "engine/run/Loop.cpp:3: includes engine/job/Transcoder.h",
                  "engine/video/Scale.cpp:2: includes engine/input/JobInputs.h",
              }));
}

TEST(IncludeDirection, PlantedViolationsAreNamedByFileAndLine) {
    TempDir tree;
    auto write = [&tree](const std::string& path, const std::string& text) {
        fs::create_directories((tree.path() / path).parent_path());
        std::ofstream(tree.path() / path) << text;
    };
    write("engine/Run.cpp", "#include \"engine/Run.h\"\n#include \"binding/Binding.h\"\n"
                            "#include \"hosting/TranscodeEngine.h\"\n");
    write("profiles/Catalogue.cpp", "#include <string>\n#include <libavcodec/avcodec.h>\n");
    write("app/core/Workflow.h", "#pragma once\n#include \"hosting/TranscodeEngine.h\"\n"
                                 "  #  include \"app/window/MainWindow.h\"\n");
    write("cli/main.cpp", "#include \"app/qt/QtScheduler.h\"\n#include \"app/window/X.h\"\n");
    write("app/window/MainWindow.cpp", "#include \"preview/Player.h\"\n#include \"cli/Y.h\"\n");
    write("binding/Binding.cpp", "#include <libavutil/log.h>\n#include \"engine/Z.h\"\n");
    const std::vector<std::string> expected = {
        "app/core/Workflow.h:3: app/core/ includes app/window/ (app/window/MainWindow.h)",
        "app/window/MainWindow.cpp:2: app/window/ includes cli/ (cli/Y.h)",
        "binding/Binding.cpp:2: binding/ includes engine/ (engine/Z.h)",
        "cli/main.cpp:2: cli/ includes app/window/ (app/window/X.h)",
        "engine/Run.cpp:3: engine/ includes hosting/ (hosting/TranscodeEngine.h)",
        "profiles/Catalogue.cpp:2: profiles/ includes the library header libavcodec/avcodec.h",
    };
    EXPECT_EQ(Violations(tree.path()), expected);
}

} // namespace
} // namespace corvina::test
