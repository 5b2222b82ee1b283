// One tone per speaker, made by the distribution's ffmpeg with the speakers named in the
// file, through entries that write stereo (MP4, AVI, MP3, PS3) and mono (3GP): read back by
// ffmpeg, every source speaker is heard where it belongs (a left one on the left only, a
// centre one in both sides alike), and no output sample clips.
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina {
namespace {

namespace fs = std::filesystem;

enum class Side { Left, Right, Both, Lfe };

struct Layout {
    const char* name;
    std::vector<const char*> names; // the speakers in the layout's order
    std::vector<Side> speakers;     // where each belongs in stereo
};

constexpr Side L = Side::Left, R = Side::Right, C = Side::Both, F = Side::Lfe;
const Layout kLayouts[] = {
    {"3.0", {"FL", "FR", "FC"}, {L, R, C}},
    {"3.0(back)", {"FL", "FR", "BC"}, {L, R, C}},
    {"quad", {"FL", "FR", "BL", "BR"}, {L, R, L, R}},
    {"5.0", {"FL", "FR", "FC", "BL", "BR"}, {L, R, C, L, R}},
    {"5.1", {"FL", "FR", "FC", "LFE", "BL", "BR"}, {L, R, C, F, L, R}},
    {"5.1(side)", {"FL", "FR", "FC", "LFE", "SL", "SR"}, {L, R, C, F, L, R}},
    {"6.1", {"FL", "FR", "FC", "LFE", "BC", "SL", "SR"}, {L, R, C, F, C, L, R}},
    {"7.1", {"FL", "FR", "FC", "LFE", "BL", "BR", "SL", "SR"}, {L, R, C, F, L, R, L, R}},
    {"mono", {"FC"}, {C}},
};
// Below 4 kHz, for the 8 kHz mono entry; none a harmonic of another's.
const double kTones[] = {310, 470, 630, 830, 1070, 1310, 1590, 1870};
constexpr double kNoTone = 2230;

// Two seconds of a small test picture and the tones, each at -6 dBFS, in an AVI whose sound
// header names the speakers.
fs::path MakeSource(const test::TempDir& dir, const Layout& layout) {
    const fs::path file = dir / "source.avi";
    std::string graph, inputs, map;
    for (size_t k = 0; k < layout.names.size(); k++) {
        const std::string n = std::to_string(k);
        graph += "sine=f=" + std::to_string(static_cast<int>(kTones[k])) +
                 ":d=2:r=48000,volume=4[a" + n + "];";
        inputs += "[a" + n + "]";
        map += (k ? "|" : "") + n + ".0-" + layout.names[k];
    }
    graph += inputs + "join=inputs=" + std::to_string(layout.names.size()) +
             ":channel_layout=" + layout.name + ":map=" + map + "[a]";
    test::CommandOutput("ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=25:duration=2 "
                        "-filter_complex '" +
                        graph + "' -map 0:v -map '[a]' -c:v mjpeg -c:a pcm_s16le '" +
                        file.string() + "'");
    return file;
}

struct Sound {
    int channels = 0, rate = 0;
    std::vector<float> samples; // interleaved
};

Sound ReadSound(const fs::path& file) {
    Sound s;
    const std::string probe = test::CommandOutput(
        "ffprobe -v error -select_streams a:0 -show_entries stream=channels,sample_rate "
        "-of csv=p=0 '" +
        file.string() + "'");
    if (std::sscanf(probe.c_str(), "%d,%d", &s.rate, &s.channels) != 2)
        return s;
    const std::string raw =
        test::CommandOutput("ffmpeg -v error -i '" + file.string() + "' -map 0:a:0 -f f32le -");
    s.samples.resize(raw.size() / sizeof(float));
    std::memcpy(s.samples.data(), raw.data(), s.samples.size() * sizeof(float));
    return s;
}

// The level (dBFS) at `frequency` in one channel, over the second from 0.4 s on (past any
// encoder's start).
double LevelAt(const Sound& s, int channel, double frequency) {
    const size_t from = static_cast<size_t>(0.4 * s.rate);
    const size_t count = static_cast<size_t>(s.rate);
    const double w = 2 * M_PI * frequency / s.rate;
    double q1 = 0, q2 = 0;
    for (size_t k = 0; k < count; k++) {
        const size_t at = (from + k) * s.channels + channel;
        const double x = at < s.samples.size() ? s.samples[at] : 0.0;
        const double q0 = 2 * std::cos(w) * q1 - q2 + x;
        q2 = q1;
        q1 = q0;
    }
    const double power = q1 * q1 + q2 * q2 - 2 * std::cos(w) * q1 * q2;
    return 20 * std::log10(2 * std::sqrt(std::max(power, 1e-30)) / count);
}

struct Entry {
    const char* index;
    const char* name;
};
const Entry kEntries[] = {{"8", "MP4"}, {"3", "AVI"}, {"19", "MP3"}, {"39", "PS3"}, {"0", "3GP"}};

TEST(ChannelLayouts, EverySpeakerIsHeardWhereItBelongsAndNothingClips) {
    for (const Layout& layout : kLayouts) {
        test::TempDir dir;
        const fs::path source = MakeSource(dir, layout);
        ASSERT_TRUE(fs::exists(source)) << layout.name;
        for (const Entry& entry : kEntries) {
            const fs::path folder = dir / entry.name;
            fs::create_directory(folder);
            const test::RunResult r =
                test::RunCli({"-f", entry.index, "-o", folder.string(), source.string()});
            ASSERT_EQ(r.exitCode, 0) << layout.name << " to " << entry.name << ": " << r.err;
            fs::path output;
            for (const auto& file : fs::directory_iterator(folder))
                output = file.path();
            const Sound s = ReadSound(output);
            const std::string what = std::string(layout.name) + " to " + entry.name;
            ASSERT_GE(s.channels, 1) << what;
            ASSERT_LE(s.channels, 2) << what;
            ASSERT_GT(s.samples.size(), static_cast<size_t>(1.5 * s.rate * s.channels)) << what;
            size_t clipped = 0;
            for (float x : s.samples)
                clipped += std::fabs(x) >= 0.999f;
            EXPECT_EQ(clipped, 0u) << what;
            for (size_t k = 0; k < layout.speakers.size(); k++) {
                const Side side = layout.speakers[k];
                if (side == Side::Lfe)
                    continue; // left out or mixed in as the libraries do
                const std::string speaker = what + ", speaker " + std::to_string(k);
                if (s.channels == 1) {
                    // The mono entry's speech codec keeps tones less well: heard is well
                    // above what it makes at a frequency no speaker has.
                    EXPECT_GT(LevelAt(s, 0, kTones[k]), LevelAt(s, 0, kNoTone) + 20) << speaker;
                    continue;
                }
                const double left = LevelAt(s, 0, kTones[k]);
                const double right = LevelAt(s, 1, kTones[k]);
                EXPECT_GT(std::max(left, right), -30) << speaker;
                if (side == Side::Both)
                    EXPECT_NEAR(left, right, 1.0) << speaker;
                else if (side == Side::Left)
                    EXPECT_GT(left - right, 20) << speaker;
                else
                    EXPECT_GT(right - left, 20) << speaker;
            }
        }
    }
}

} // namespace
} // namespace corvina
