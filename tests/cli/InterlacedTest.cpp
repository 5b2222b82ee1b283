// Interlaced camcorder, broadcast and DVD material, made by the distribution's ffmpeg (not by
// our generator): a white bar sweeps across black, so each field catches it elsewhere. What
// comes out must be whole progressive pictures: ffmpeg's idet finds them progressive, and in
// each decoded picture the bar stands in one place on every line, not in two.
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina {
namespace {

namespace fs = std::filesystem;

// The sweeping bar, interlaced by ffmpeg's own filters and coded with interlaced tools.
struct InterlacedClip {
    const char* name;
    const char* size;    // of the progressive pictures the fields are cut from
    int barWidth, speed; // pixels a second: 4% of the width or more from field to field
    const char* coding;
};
const InterlacedClip kClips[] = {
    {"1080i50.mp4", "1920x1080:r=50", 64, 3840,
     "-c:v libx264 -preset ultrafast -flags +ildct+ilme -x264opts tff=1 -r 25"},
    {"pal-dv.dv", "720x576:r=50", 32, 1440, "-target pal-dv -an"},
    {"480i.mpg", "720x480:r=60000/1001", 32, 1440,
     "-c:v mpeg2video -b:v 6M -flags +ildct+ilme -top 1 -r 30000/1001"},
};

fs::path MakeClip(const fs::path& dir, const InterlacedClip& clip) {
    const fs::path file = dir / clip.name;
    const std::string graph =
        std::string("color=c=black:s=") + clip.size +
        ",format=yuv420p[b];color=c=white:s=" + std::to_string(clip.barWidth) +
        "x1080:r=50,format=yuv420p[w];" + "[b][w]overlay=x='mod(t*" + std::to_string(clip.speed) +
        ",W-w)':y=0:shortest=1,tinterlace=interleave_top";
    test::CommandOutput("ffmpeg -v error -y -f lavfi -i \"" + graph + "\" -t 1 " + clip.coding +
                        " '" + file.string() + "' 2>&1");
    return file;
}

// Percent of pictures idet (multi-frame) calls progressive.
double ProgressivePercent(const fs::path& file) {
    const std::string log = test::CommandOutput("ffmpeg -hide_banner -nostats -i '" +
                                                file.string() + "' -vf idet -f null - 2>&1");
    const size_t at = log.find("Multi frame detection:");
    int tff = 0, bff = 0, progressive = 0, undetermined = 0;
    if (at == std::string::npos ||
        std::sscanf(log.c_str() + at,
                    "Multi frame detection: TFF: %d BFF: %d Progressive: %d Undetermined: %d", &tff,
                    &bff, &progressive, &undetermined) != 4)
        return -1;
    const int all = tff + bff + progressive + undetermined;
    return all ? 100.0 * progressive / all : -1;
}

// Over every decoded picture: the share of neighbouring line pairs, both crossing the bar,
// whose bar centres differ by more than 1% of the width (the bar shows twice: combed or
// ghosted), and how many line pairs crossed it at all.
struct EdgeCount {
    double splitShare = 1;
    long pairs = 0;
};
EdgeCount MeasureEdge(const fs::path& file) {
    int width = 0, height = 0;
    std::sscanf(test::CommandOutput(
                    "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
                    "-of csv=p=0 '" +
                    file.string() + "'")
                    .c_str(),
                "%d,%d", &width, &height);
    EdgeCount count;
    if (width <= 0 || height <= 0)
        return count;
    const std::string gray = test::CommandOutput("ffmpeg -v error -i '" + file.string() +
                                                 "' -vf format=gray -f rawvideo -");
    const size_t frameBytes = static_cast<size_t>(width) * height;
    long split = 0;
    for (size_t f = 0; f + frameBytes <= gray.size(); f += frameBytes) {
        double previous = -1;
        for (int y = 0; y < height; ++y) {
            const auto* line = reinterpret_cast<const unsigned char*>(gray.data() + f) +
                               static_cast<size_t>(y) * width;
            long sum = 0, n = 0;
            for (int x = 0; x < width; ++x)
                if (line[x] > 128) {
                    sum += x;
                    ++n;
                }
            // The bar cut by an edge of the picture moves its centre: skip those lines.
            const double centre =
                n && line[0] <= 128 && line[width - 1] <= 128 ? static_cast<double>(sum) / n : -1;
            if (centre >= 0 && previous >= 0) {
                ++count.pairs;
                split += std::abs(centre - previous) > 0.01 * width;
            }
            previous = centre;
        }
    }
    count.splitShare = count.pairs ? static_cast<double>(split) / count.pairs : 1;
    return count;
}

TEST(Interlaced, SourcesComeOutWholeOnEveryKindOfEntry) {
    if (!fs::exists("/usr/bin/ffmpeg") || !fs::exists("/usr/bin/ffprobe"))
        GTEST_SKIP() << "the distribution's ffmpeg and ffprobe (scripts/install-deps.sh) are "
                        "missing: no independent maker and reader of interlaced clips";
    test::TempDir dir;
    for (const InterlacedClip& clip : kClips) {
        const fs::path source = MakeClip(dir.path(), clip);
        ASSERT_TRUE(fs::exists(source)) << clip.name;
        // The measures see the fault where it is: the source is combed.
        EXPECT_LT(ProgressivePercent(source), 50) << clip.name;
        EXPECT_GT(MeasureEdge(source).splitShare, 0.8) << clip.name;

        // MP4 (MPEG-4), PS3 (H.264), iPhone (H.264, scaled), AVI (MPEG-4 in AVI).
        for (const char* entry : {"8", "39", "25", "3"}) {
            const fs::path folder = dir / (std::string(clip.name) + "-" + entry);
            fs::create_directory(folder);
            const test::RunResult r = test::RunCli(
                {"-f", entry, "-o", folder.string(), "--log-level", "info", source.string()});
            ASSERT_EQ(r.exitCode, 0) << clip.name << " " << entry << ": " << r.out << r.err;
            EXPECT_NE((r.out + r.err).find("deinterlace: on"), std::string::npos)
                << clip.name << " " << entry;
            fs::path output;
            for (const auto& file : fs::directory_iterator(folder))
                output = file.path();
            EXPECT_GE(ProgressivePercent(output), 95) << clip.name << " " << entry;
            const EdgeCount edge = MeasureEdge(output);
            EXPECT_GT(edge.pairs, 1000) << clip.name << " " << entry;
            EXPECT_LT(edge.splitShare, 0.01) << clip.name << " " << entry;
        }
    }
}

} // namespace
} // namespace corvina
