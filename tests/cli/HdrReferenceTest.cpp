// HLG and PQ clips made by an independent implementation (zimg, through the distribution's
// ffmpeg and its zscale filter) from SDR originals, SDR white at 203 cd/m², come back from the
// MP4 entry as those originals: 75% colour bars, and a natural scene (gradients, a skin tone,
// a woven texture, grain) made by ffmpeg's own sources. ffmpeg makes the clips and reads the
// outputs back; our generator and our libraries play no part in the check.
#include "tests/cli/CliRun.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace corvina::test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kMp4Entry = 8; // keeps the source's size
constexpr int kPicture = 4;  // the scene's grain differs from picture to picture

struct Shell {
    std::string out;
    int status = -1;
};

Shell RunShell(const std::string& command) {
    Shell r;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            r.out.append(buffer, n);
        r.status = pclose(pipe);
    }
    return r;
}

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

bool HaveZscale() {
    const Shell r = RunShell("ffmpeg -hide_banner -filters 2>/dev/null");
    return r.status == 0 && r.out.find(" zscale ") != std::string::npos;
}

// SDR originals as drawn in R'G'B', then made BT.709 limited-range video.
const std::string kBars =
    "color=black:s=1280x720:r=25:d=0.4,format=gbrp,"
    "geq=r='191*(1-mod(floor(floor(X*8/W)/2)\\,2))':g='191*(1-floor(floor(X*8/W)/4))'"
    ":b='191*(1-mod(floor(X*8/W)\\,2))'";
// Sky, wall and foliage in gradients; an oval of shaded skin; a weave over the rest; grain.
const std::string kFace = "lte(pow((X-0.62*W)/(0.15*W)\\,2)+pow((Y-0.5*H)/(0.32*H)\\,2)\\,1)";
const std::string kShade =
    "(0.45+0.55*clip(1-pow((X-0.57*W)/(0.2*W)\\,2)-pow((Y-0.42*H)/(0.45*H)\\,2)\\,0\\,1))";
const std::string kWeave = "(0.92+0.08*sin(X*0.9)*sin(Y*0.7))";
std::string Channel(const char* name, int skin) {
    return std::string(name) + "='if(" + kFace + "\\," + std::to_string(skin) + "*" + kShade +
           "\\," + name + "(X\\,Y)*" + kWeave + ")'";
}
const std::string kScene =
    "gradients=s=1280x720:r=25:d=0.4:n=4:c0=0x1F3A26:c1=0x7A9A5C:c2=0xD9C3A0:c3=0x6E8FB8"
    ":seed=11:speed=0.00001,format=gbrp,geq=" +
    Channel("r", 226) + ":" + Channel("g", 168) + ":" + Channel("b", 136) + ",noise=alls=3:allf=t";
const std::string kToSdr =
    ",zscale=min=gbr:tin=709:pin=709:rin=full:m=709:t=709:p=709:r=limited,format=yuv420p";

// zscale's default approximates HLG's system gamma on each channel; BT.2100 applies it on
// the luminance, as zimg does when asked to be exact (agamma=0).
std::string ToHdr(const std::string& transfer) {
    return "zscale=tin=709:pin=709:min=709:rin=limited:t=" + transfer +
           ":p=2020:m=2020_ncl:r=limited:npl=203:agamma=0,format=yuv420p10le";
}

struct Clips {
    fs::path sdr, hdr, zimg, out;
};

// The SDR original, the HDR clip made from it, zimg's own way back to SDR, and the engine's.
Clips Make(const TempDir& dir, const std::string& source, const std::string& name,
           const std::string& transfer) {
    Clips c{dir / (name + "_sdr.mkv"), dir / (name + ".mkv"), dir / (name + "_zimg.mkv"),
            dir / "out" / (name + ".mp4")};
    const std::string ffmpeg = "ffmpeg -nostdin -v error -y ";
    EXPECT_EQ(RunShell(ffmpeg + "-f lavfi -i \"" + source + kToSdr + "\" -c:v ffv1 " +
                       Quoted(c.sdr) + " 2>&1")
                  .status,
              0);
    EXPECT_EQ(RunShell(ffmpeg + "-i " + Quoted(c.sdr) + " -vf '" + ToHdr(transfer) +
                       "' -c:v ffv1 -color_primaries bt2020 -color_trc " + transfer +
                       " -colorspace bt2020nc -color_range tv " + Quoted(c.hdr) + " 2>&1")
                  .status,
              0);
    EXPECT_EQ(RunShell(ffmpeg + "-i " + Quoted(c.hdr) +
                       " -vf 'zscale=t=709:p=709:m=709:npl=203:agamma=0,format=yuv420p'"
                       " -c:v ffv1 " +
                       Quoted(c.zimg) + " 2>&1")
                  .status,
              0);
    fs::create_directories(c.out.parent_path());
    const RunResult r = RunCli(
        {"-f", std::to_string(kMp4Entry), "-o", c.out.parent_path().string(), c.hdr.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return c;
}

// One picture as R'G'B' bytes, read as BT.709 limited range (what every file here says).
std::vector<unsigned char> Picture(const fs::path& file) {
    const Shell r = RunShell("ffmpeg -nostdin -v error -i " + Quoted(file) +
                             " -vf 'select=eq(n\\," + std::to_string(kPicture) +
                             "),scale=in_color_matrix=bt709:in_range=tv,format=rgb24'"
                             " -frames:v 1 -f rawvideo -");
    std::vector<unsigned char> rgb(r.out.begin(), r.out.end());
    EXPECT_EQ(rgb.size(), static_cast<size_t>(kWidth) * kHeight * 3) << file;
    return rgb;
}

double Psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    if (a.size() != b.size() || a.empty())
        return 0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++)
        sum += (a[i] - b[i]) * (a[i] - b[i]);
    return 10 * std::log10(255.0 * 255.0 / (sum / static_cast<double>(a.size()) + 1e-9));
}

// A bar's colour: the mean of each channel over its inner half.
std::vector<double> Bar(const std::vector<unsigned char>& rgb, int bar) {
    std::vector<double> mean(3);
    if (rgb.size() != static_cast<size_t>(kWidth) * kHeight * 3)
        return mean;
    int n = 0;
    for (int y = kHeight / 4; y < kHeight * 3 / 4; y++)
        for (int x = (4 * bar + 1) * kWidth / 32; x < (4 * bar + 3) * kWidth / 32; x++, n++)
            for (int c = 0; c < 3; c++)
                mean[c] += rgb[(static_cast<size_t>(y) * kWidth + x) * 3 + c];
    for (double& m : mean)
        m /= n;
    return mean;
}

void ExpectBt709Sdr(const fs::path& file) {
    const Shell r = RunShell("ffprobe -v error -select_streams v:0 -show_entries "
                             "stream=pix_fmt,color_space,color_transfer,color_primaries "
                             "-of default=nw=1 " +
                             Quoted(file));
    for (const char* tag :
         {"pix_fmt=yuv420p", "color_space=bt709", "color_transfer=bt709", "color_primaries=bt709"})
        EXPECT_NE(r.out.find(tag), std::string::npos) << tag << " in\n" << r.out;
}

class HdrReference : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (!HaveZscale())
            GTEST_SKIP() << "needs the distribution's ffmpeg with its zscale filter (zimg) to "
                            "make the HDR clips: apt-get install ffmpeg";
    }
};

TEST_P(HdrReference, BarsComeBackAsTheirSdrOriginal) {
    TempDir dir;
    const Clips c = Make(dir, kBars, "bars", GetParam());
    ExpectBt709Sdr(c.out);
    const auto original = Picture(c.sdr), zimg = Picture(c.zimg), ours = Picture(c.out);
    EXPECT_GE(Psnr(original, ours), 33.0) << "zimg's own: " << Psnr(original, zimg);
    // Each 75% bar within 4 codes of its original, save where the source's 10-bit codes
    // carry it further (a channel a bar lacks is steep in BT.1886 light): there within 2 of
    // zimg's own way back.
    const char* const names[] = {"white",   "yellow", "cyan", "green",
                                 "magenta", "red",    "blue", "black"};
    for (int b = 0; b < 8; b++) {
        const auto want = Bar(original, b), got = Bar(ours, b), theirs = Bar(zimg, b);
        for (int k = 0; k < 3; k++)
            EXPECT_TRUE(std::abs(got[k] - want[k]) <= 4 || std::abs(got[k] - theirs[k]) <= 2)
                << names[b] << " channel " << k << ": " << got[k] << ", original " << want[k]
                << ", zimg " << theirs[k];
    }
}

TEST_P(HdrReference, ANaturalSceneComesBackAsItsSdrOriginal) {
    TempDir dir;
    const Clips c = Make(dir, kScene, "scene", GetParam());
    ExpectBt709Sdr(c.out);
    const auto original = Picture(c.sdr), zimg = Picture(c.zimg), ours = Picture(c.out);
    EXPECT_GE(Psnr(original, ours), 38.0) << "zimg's own: " << Psnr(original, zimg);
}

INSTANTIATE_TEST_SUITE_P(Zimg, HdrReference, ::testing::Values("arib-std-b67", "smpte2084"),
                         [](const auto& info) {
                             return std::string(info.param) == "arib-std-b67" ? "Hlg" : "Pq";
                         });

} // namespace
} // namespace corvina::test
