// corvina-make-fixtures DIR [--bench]: writes the synthetic media the tests read.
// Everything is encoded with the bound libraries from a moving test pattern and a sine tone,
// so the set is the same on every run and nothing has to be downloaded.
#include "binding/Binding.h"
#include "binding/Handles.h"
#include "fixture_stills.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using namespace corvina;

namespace {

// ---- recipes --------------------------------------------------------------------------------

struct VideoRecipe {
    const char* encoder = nullptr; // none: audio-only file
    int width = 0, height = 0;
    int fpsNum = 0, fpsDen = 1;
    int64_t bitRate = 0; // 0: the encoder's own rate control (x264: constant quality)
    int gop = 0;
    // Stored turned, as phones store portrait recordings: players turn the picture this many
    // degrees clockwise (the stream's display matrix), and the markers land at the top.
    int turn = 0;
    const char* pixFmt = nullptr; // none: yuv420p
    AVRational sar{1, 1};         // the shape of the stored pixels
    fixtures::Look look = fixtures::Look::Pattern;
    fixtures::Light light = fixtures::Light::Untagged;
    // The still pans across and carries grain, as a recording does: decoders and encoders
    // then work as hard as on one (for the benchmarks).
    bool moving = false;
};

struct AudioRecipe {
    const char* encoder = nullptr;
    int sampleRate = 0;
    int channels = 0;
    int64_t bitRate = 0;
    // Silence but for 1 kHz beeps on the flashes of a Timing::Fps30 picture track (1.0 to 1.1 s
    // and 2.0 to 2.1 s), instead of the steady tone.
    bool beeps = false;
    double toneHz = 440.0; // the first channel's tone; each further one half of it higher
};

// After writing: cut the file short, or give its first sound track a sample-entry code no
// decoder knows (as phones add tracks of their own).
// Or give the first track an edit list of a million one-tick entries, each starting
// between two keyframes (a crafted file that makes the demuxer's index and the run grow).
// Or repeat its first track until it has 1,200 (more than the libraries take).
enum class Post { None, Truncate, UnknownFirstSound, EditListFlood, ManyTracks };
// Beside the tracks of the recipe: a cover picture (an attached picture, as music libraries
// store it), or a second sound track like the first.
// Or a second sound track after a first one whose packets are garbled (as a damaged recording
// has it: the track opens, then nothing of it decodes), or that damaged track alone.
enum class Extra { None, CoverArt, SecondSound, DamagedFirstSound, DamagedSound };
// Pictures timed as phones and cameras record them, dark but for white flashes at known
// times (the recipe's video then only gives the size): 30 fps with flashes at 1 s and 2 s;
// one picture a second (flashes at 1 s and 3 s); 30 fps for 2 s, then 24 fps (flashes at
// 1 s and 3 s). A flash lasts 0.1 s, or one picture when pictures come further apart.
enum class Timing { None, Fps30, OneFps, Mixed30Then24 };

struct Recipe {
    const char* name;
    const char* muxer;
    VideoRecipe video;
    AudioRecipe audio;
    bool subtitles;
    int durationMs;
    const char* movflags; // muxer option, or nullptr
    Post post;
    bool benchOnly;
    Extra extra = Extra::None;
    Timing timing = Timing::None;
};

constexpr AudioRecipe kAac44Stereo{"aac", 44100, 2, 128000};
constexpr AudioRecipe kNoAudio{};

using fixtures::Light;
using fixtures::Look;

// A still of known colour: one second, no sound.
constexpr Recipe Still(const char* name, const char* muxer, VideoRecipe video, int ms = 1000,
                       bool benchOnly = false) {
    return Recipe{name, muxer, video, kNoAudio, false, ms, nullptr, Post::None, benchOnly};
}

// A 30 fps picture track flashing at 1 s and 2 s, with sound beeping on the flashes.
constexpr Recipe FlashBeep(const char* name, const char* muxer, AudioRecipe audio) {
    audio.beeps = true;
    return Recipe{name,        muxer,        {"libx264", 320, 240, 30, 1},
                  audio,       false,        3000,
                  nullptr,     Post::None,   false,
                  Extra::None, Timing::Fps30};
}

constexpr Recipe kRecipes[] = {
    {"h264_aac_640x480_25.mov",
     "mov",
     {"libx264", 640, 480, 25, 1, 0, 25},
     kAac44Stereo,
     false,
     3000,
     nullptr,
     Post::None,
     false},
    {"mpeg4_aac_854x480_30000_1001.mp4",
     "mp4",
     {"mpeg4", 854, 480, 30000, 1001, 1500000, 30},
     {"aac", 48000, 2, 128000},
     false,
     3000,
     nullptr,
     Post::None,
     false},
    {"h264_aac_640x480_24000_1001.m4v",
     "ipod",
     {"libx264", 640, 480, 24000, 1001, 0, 24},
     kAac44Stereo,
     false,
     3000,
     nullptr,
     Post::None,
     false},
    {"aac_44100_stereo.m4a", "ipod", {}, kAac44Stereo, false, 3000, nullptr, Post::None, false},
    {"h264_aac_mono_176x144_15.mov",
     "mov",
     {"libx264", 176, 144, 15, 1, 0, 15},
     {"aac", 22050, 1, 64000},
     false,
     2000,
     nullptr,
     Post::None,
     false},
    {"h264_aac_mov_text.mov",
     "mov",
     {"libx264", 640, 480, 25, 1, 0, 25},
     kAac44Stereo,
     true,
     3000,
     nullptr,
     Post::None,
     false},
    {"rv20_ac3.rmvb",
     "rm",
     {"rv20", 352, 288, 25, 1, 600000, 25},
     {"ac3", 44100, 2, 192000},
     false,
     3000,
     nullptr,
     Post::None,
     false},
    // Short RealMedia files told apart by their tone alone (330 Hz and 1.2 kHz, mono).
    {"rv20_ac3_330hz.rmvb",
     "rm",
     {"rv20", 176, 144, 25, 1, 200000, 25},
     {"ac3", 44100, 1, 96000, false, 330.0},
     false,
     1000,
     nullptr,
     Post::None,
     false},
    {"rv20_ac3_1200hz.rmvb",
     "rm",
     {"rv20", 176, 144, 25, 1, 200000, 25},
     {"ac3", 44100, 1, 96000, false, 1200.0},
     false,
     1000,
     nullptr,
     Post::None,
     false},
    // Index at the front, so the cut file still opens and only its data ends early.
    {"truncated.mov",
     "mov",
     {"libx264", 640, 480, 25, 1, 0, 25},
     kAac44Stereo,
     false,
     3000,
     "+faststart",
     Post::Truncate,
     false},
    // Portrait phone recordings, stored landscape and turned by the player, and one held
    // upside down.
    {"portrait_turn90.mov",
     "mov",
     {"libx264", 320, 176, 25, 1, 0, 25, 90},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::None,
     false},
    {"portrait_turn270.mov",
     "mov",
     {"libx264", 320, 176, 25, 1, 0, 25, 270},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::None,
     false},
    {"upside_down_turn180.mov",
     "mov",
     {"libx264", 320, 176, 25, 1, 0, 25, 180},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::None,
     false},
    // What phones and cameras record: colour described in the stream, HDR made from a known
    // SDR picture, pixels that are not square, 4:2:2 and 10-bit sampling.
    Still("bars_bt709_1920x1080.mov", "mov",
          {.encoder = "libx264",
           .width = 1920,
           .height = 1080,
           .fpsNum = 25,
           .gop = 25,
           .look = Look::Bars,
           .light = Light::Bt709}),
    Still("scene_full_range_mjpeg_640x480.mov", "mov",
          {.encoder = "mjpeg",
           .width = 640,
           .height = 480,
           .fpsNum = 25,
           .bitRate = 30000000,
           .pixFmt = "yuvj422p",
           .look = Look::Scene,
           .light = Light::FullRange}),
    Still("scene_sdr_1280x720.mov", "mov",
          {.encoder = "libx264",
           .width = 1280,
           .height = 720,
           .fpsNum = 25,
           .gop = 25,
           .pixFmt = "yuv444p",
           .look = Look::Scene,
           .light = Light::Bt709}),
    Still("scene_hlg_hevc10_1280x720.mov", "mov",
          {.encoder = "libx265",
           .width = 1280,
           .height = 720,
           .fpsNum = 25,
           .gop = 25,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Hlg}),
    Still("scene_pq_hevc10_1280x720.mov", "mov",
          {.encoder = "libx265",
           .width = 1280,
           .height = 720,
           .fpsNum = 25,
           .gop = 25,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Pq}),
    Still("scene_prores_422_10bit_640x480.mov", "mov",
          {.encoder = "prores_ks",
           .width = 640,
           .height = 480,
           .fpsNum = 25,
           .gop = 25,
           .pixFmt = "yuv422p10le",
           .look = Look::Scene}),
    Still("hdv_mpeg2_1440x1080.m2t", "mpegts",
          {.encoder = "mpeg2video",
           .width = 1440,
           .height = 1080,
           .fpsNum = 25,
           .bitRate = 15000000,
           .gop = 12,
           .sar = {4, 3}}),
    Still("dv_pal_wide_720x576.dv", "dv",
          {.encoder = "dvvideo", .width = 720, .height = 576, .fpsNum = 25, .sar = {64, 45}}),
    // Streams of real recordings: a song with its cover, and a phone clip whose first sound
    // track no decoder knows.
    {"mp3_cover_art.mp3",
     "mp3",
     {},
     {"libmp3lame", 44100, 2, 128000},
     false,
     3000,
     nullptr,
     Post::None,
     false,
     Extra::CoverArt},
    // The moov box goes last (no faststart), so the chunk offsets stay right after the edit
    // list is added.
    {"edit_list_flood.mp4",
     "mp4",
     {"libx264", 176, 144, 25, 1, 0, 50},
     kNoAudio,
     false,
     2000,
     nullptr,
     Post::EditListFlood,
     false},
    {"many_tracks.mp4",
     "mp4",
     {},
     {"aac", 22050, 1, 32000},
     false,
     500,
     nullptr,
     Post::ManyTracks,
     false},
    {"unknown_first_sound.mov",
     "mov",
     {"libx264", 320, 240, 25, 1, 0, 25},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::UnknownFirstSound,
     false,
     Extra::SecondSound},
    {"damaged_first_sound.mov",
     "mov",
     {"libx264", 320, 240, 25, 1, 0, 25},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::None,
     false,
     Extra::DamagedFirstSound},
    {"damaged_sound.mov",
     "mov",
     {"libx264", 320, 240, 25, 1, 0, 25},
     kAac44Stereo,
     false,
     2000,
     nullptr,
     Post::None,
     false,
     Extra::DamagedSound},
    // Pictures on time: flashes at known times, at constant and variable rates.
    {"flashes_30fps.mov",
     "mov",
     {"libx264", 320, 240, 30, 1},
     kNoAudio,
     false,
     3000,
     nullptr,
     Post::None,
     false,
     Extra::None,
     Timing::Fps30},
    // Sound in place: beeps on the flashes, in each kind of sound recordings carry (each
    // decoder and encoder has a delay of its own; FLAC's decoder can run frame threads), and
    // in MPEG-TS, whose streams start well after 0.
    FlashBeep("flac_flash_beep.mkv", "matroska", {"flac", 44100, 2}),
    FlashBeep("aac_flash_beep.mp4", "mp4", {"aac", 48000, 2, 128000}),
    FlashBeep("mp3_flash_beep.mkv", "matroska", {"libmp3lame", 44100, 2, 128000}),
    FlashBeep("opus_flash_beep.mkv", "matroska", {"libopus", 48000, 2, 96000}),
    FlashBeep("ac3_flash_beep.mkv", "matroska", {"ac3", 48000, 2, 192000}),
    FlashBeep("pcm_flash_beep.mov", "mov", {"pcm_s16le", 44100, 2}),
    FlashBeep("aac_flash_beep.ts", "mpegts", {"aac", 48000, 2, 128000}),
    {"flashes_vfr_1fps.mov",
     "mov",
     {"libx264", 320, 240, 1, 1},
     kNoAudio,
     false,
     5000,
     nullptr,
     Post::None,
     false,
     Extra::None,
     Timing::OneFps},
    {"flashes_vfr_30_24.mov",
     "mov",
     {"libx264", 320, 240, 30, 1},
     kNoAudio,
     false,
     4000,
     nullptr,
     Post::None,
     false,
     Extra::None,
     Timing::Mixed30Then24},
    {"bench_720p_20s.mov",
     "mov",
     {"libx264", 1280, 720, 25, 1, 0, 50},
     kAac44Stereo,
     false,
     20000,
     nullptr,
     Post::None,
     true},
    // What a phone or camera records today, for the preview's start-up time.
    {"bench_1080p_10s.mov",
     "mov",
     {"libx264", 1920, 1080, 25, 1, 0, 50},
     kAac44Stereo,
     false,
     10000,
     nullptr,
     Post::None,
     true},
    // HDR against SDR of the same size and codec, for what the light mapping costs: a
    // phone's 1080p HLG, and a faster 720p50 PQ pair at a lower rate.
    Still("bench_hlg_hevc10_1080p_5s.mov", "mov",
          {.encoder = "libx265",
           .width = 1920,
           .height = 1080,
           .fpsNum = 25,
           .gop = 50,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Hlg,
           .moving = true},
          5000, true),
    Still("bench_sdr_hevc10_1080p_5s.mov", "mov",
          {.encoder = "libx265",
           .width = 1920,
           .height = 1080,
           .fpsNum = 25,
           .gop = 50,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Bt709,
           .moving = true},
          5000, true),
    Still("bench_pq_hevc10_720p50_4s.mov", "mov",
          {.encoder = "libx265",
           .width = 1280,
           .height = 720,
           .fpsNum = 50,
           .bitRate = 6000000,
           .gop = 100,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Pq,
           .moving = true},
          4000, true),
    Still("bench_sdr_hevc10_720p50_4s.mov", "mov",
          {.encoder = "libx265",
           .width = 1280,
           .height = 720,
           .fpsNum = 50,
           .bitRate = 6000000,
           .gop = 100,
           .pixFmt = "yuv420p10le",
           .look = Look::Scene,
           .light = Light::Bt709,
           .moving = true},
          4000, true),
    // The largest pictures users bring (phones record 4K), for the engine's per-picture
    // costs.
    {"bench_2160p_3s.mov",
     "mov",
     {"libx264", 3840, 2160, 25, 1, 0, 50},
     kAac44Stereo,
     false,
     3000,
     nullptr,
     Post::None,
     true},
};

constexpr double kTruncateFraction = 0.4;
constexpr const char* kGarbageName = "garbage.mov";
constexpr size_t kGarbageBytes = 64 * 1024;
constexpr uint32_t kGarbageSeed = 0xC0FF1E5u;

// Subtitle events of the subtitle fixture: start, end (ms) and text.
struct SubtitleEvent {
    int startMs, endMs;
    const char* text;
};
constexpr SubtitleEvent kSubtitleEvents[] = {
    {200, 1000, "First line"},
    {1200, 2000, "Second line"},
    {2200, 2800, "Third line"},
};

// A minimal ASS header: the text encoder takes its default style from here.
constexpr const char kAssHeader[] =
    "[Script Info]\r\n"
    "ScriptType: v4.00+\r\n"
    "PlayResX: 384\r\n"
    "PlayResY: 288\r\n"
    "\r\n"
    "[V4+ Styles]\r\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
    "BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, "
    "BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\r\n"
    "Style: Default,Sans,16,&Hffffff,&Hffffff,&H0,&H0,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,0\r\n"
    "\r\n"
    "[Events]\r\n"
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\r\n";

// ---- errors and handles ---------------------------------------------------------------------

class FixtureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string ErrorString(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (ff::util.av_strerror(code, buf, sizeof buf) < 0)
        std::snprintf(buf, sizeof buf, "error %d", code);
    return buf;
}

// Names the file being written in every failure.
struct Where {
    std::string file;
    [[noreturn]] void Fail(const std::string& step) const {
        throw FixtureError(file + ": " + step + " failed");
    }
    [[noreturn]] void Fail(const std::string& step, int code) const {
        throw FixtureError(file + ": " + step + " failed: " + ErrorString(code));
    }
    int Check(int ret, const std::string& step) const {
        if (ret < 0)
            Fail(step, ret);
        return ret;
    }
};

using ff::CodecContextPtr;
using ff::FramePtr;
using ff::PacketPtr;

void SetOption(const Where& w, ff::Dictionary& d, const char* key, const char* value) {
    w.Check(d.Set(key, value), std::string("setting ") + key);
}

// Options still in the dictionary after an open were recognised by nobody.
void CheckConsumed(const Where& w, const ff::Dictionary& d, const std::string& step) {
    if (const AVDictionaryEntry* e =
            ff::util.av_dict_get(d.Raw(), "", nullptr, AV_DICT_IGNORE_SUFFIX))
        w.Fail(step + " (option " + e->key + " not recognised)");
}

// The output file: the muxer context and its opened I/O.
class OutputFile {
public:
    OutputFile(const Where& w, const char* muxer, const fs::path& path) {
        w.Check(ff::format.avformat_alloc_output_context2(&ctx_, nullptr, muxer, path.c_str()),
                std::string("creating the ") + muxer + " muxer");
        if (!ctx_)
            w.Fail(std::string("creating the ") + muxer + " muxer");
        if (!(ctx_->oformat->flags & AVFMT_NOFILE))
            w.Check(
                ff::format.avio_open2(&ctx_->pb, path.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr),
                "opening the file for writing");
    }
    ~OutputFile() {
        if (ctx_ && !(ctx_->oformat->flags & AVFMT_NOFILE))
            ff::format.avio_closep(&ctx_->pb);
        ff::format.avformat_free_context(ctx_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    AVFormatContext* get() const { return ctx_; }

private:
    AVFormatContext* ctx_ = nullptr;
};

// ---- synthetic content ----------------------------------------------------------------------

// Moving diagonal gradient with a sweeping vertical and horizontal bar; every frame differs,
// so an encoder cannot reduce the clip to repeats.
void DrawPattern(AVFrame* f, int64_t index) {
    const int w = f->width, h = f->height;
    const int barWidth = std::max(4, w / 10);
    const int barX = static_cast<int>((index * 8) % w);
    const int barY = static_cast<int>((index * 4) % h);
    for (int y = 0; y < h; ++y) {
        uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        const bool inHBar = y >= barY && y < barY + barWidth / 2;
        for (int x = 0; x < w; ++x) {
            const int dx = (x - barX + w) % w;
            if (dx < barWidth)
                row[x] = 235;
            else if (inHBar)
                row[x] = 16;
            else
                row[x] = static_cast<uint8_t>(16 + ((x + y + index * 3) % 220));
        }
    }
    for (int y = 0; y < (h + 1) / 2; ++y) {
        uint8_t* u = f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1];
        uint8_t* v = f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2];
        for (int x = 0; x < (w + 1) / 2; ++x) {
            u[x] = static_cast<uint8_t>(64 + ((x * 2 + index * 2) % 128));
            v[x] = static_cast<uint8_t>(64 + ((y * 2 + index) % 128));
        }
    }
}

// Marker colours (BT.601, limited range): red at the top left of the picture as seen, blue
// at the top right, grey elsewhere. Which corner of the stored picture each goes to follows
// from the turn a player makes: for 90 degrees clockwise, the stored bottom-left corner ends
// up at the top left.
struct Yuv {
    uint8_t y, u, v;
};
constexpr Yuv kMarkerRed{81, 90, 240};
constexpr Yuv kMarkerBlue{41, 240, 110};
constexpr Yuv kMarkerGrey{128, 128, 128};

enum Corner { kTopLeft, kTopRight, kBottomLeft, kBottomRight };

void FillBlock(AVFrame* f, int x0, int y0, int w, int h, Yuv c) {
    for (int y = y0; y < y0 + h; ++y)
        std::memset(f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0] + x0, c.y,
                    static_cast<size_t>(w));
    for (int y = y0 / 2; y < (y0 + h) / 2; ++y) {
        std::memset(f->data[1] + static_cast<ptrdiff_t>(y) * f->linesize[1] + x0 / 2, c.u,
                    static_cast<size_t>(w / 2));
        std::memset(f->data[2] + static_cast<ptrdiff_t>(y) * f->linesize[2] + x0 / 2, c.v,
                    static_cast<size_t>(w / 2));
    }
}

void DrawMarkers(AVFrame* f, int turn) {
    const int w = f->width, h = f->height;
    FillBlock(f, 0, 0, w, h, kMarkerGrey);
    // Stored corners of the seen top-left and top-right, per clockwise turn.
    Corner red = kTopLeft, blue = kTopRight;
    switch (turn) {
    case 90:
        red = kBottomLeft, blue = kTopLeft;
        break;
    case 180:
        red = kBottomRight, blue = kBottomLeft;
        break;
    case 270:
        red = kTopRight, blue = kBottomRight;
        break;
    default:
        break;
    }
    const int side = std::min(w, h) / 4 & ~1;
    for (auto [corner, colour] : {std::pair{red, kMarkerRed}, std::pair{blue, kMarkerBlue}}) {
        const int x = (corner == kTopRight || corner == kBottomRight) ? w - side : 0;
        const int y = (corner == kBottomLeft || corner == kBottomRight) ? h - side : 0;
        FillBlock(f, x, y, side, side, colour);
    }
}

// The display matrix of a clockwise turn (16.16, last entry 2.30): a stored point (x, y)
// is seen at (a*x + c*y, b*x + d*y) plus a shift into the picture.
std::array<int32_t, 9> TurnMatrix(int turn, int w, int h) {
    constexpr int32_t one = 1 << 16;
    switch (turn) {
    case 90:
        return {0, one, 0, -one, 0, 0, h * one, 0, 1 << 30};
    case 180:
        return {-one, 0, 0, 0, -one, 0, w * one, h * one, 1 << 30};
    case 270:
        return {0, -one, 0, one, 0, 0, 0, w * one, 1 << 30};
    default:
        return {one, 0, 0, 0, one, 0, 0, 0, 1 << 30};
    }
}

// A tone per channel (440 Hz, 660 Hz, ... by default), from the absolute sample position.
float ToneSample(int64_t sample, int channel, int rate, double toneHz) {
    const double freq = toneHz * (1.0 + 0.5 * channel);
    return static_cast<float>(
        0.3 * std::sin(2.0 * std::numbers::pi * freq * static_cast<double>(sample) / rate));
}

// Room noise about 40 dB below the tone, the same for a sample whatever frame it falls in.
// A recording always has some; a pure tone would let encoders skip work no real clip lets
// them skip, which would skew the benchmarks.
float NoiseSample(int64_t sample, int channel) {
    uint64_t x = static_cast<uint64_t>(sample) * 2 + static_cast<uint64_t>(channel);
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<float>(static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5) * 0.006f;
}

// A beep on each flash of the 30 fps flash track: 1 kHz from 1.0 to 1.1 s and 2.0 to 2.1 s.
float BeepSample(int64_t sample, int rate) {
    const int64_t second = sample / rate, within = sample % rate;
    if ((second != 1 && second != 2) || within >= rate / 10)
        return 0.0f;
    return static_cast<float>(
        0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(sample) / rate));
}

void FillTone(const Where& w, AVFrame* f, int64_t first, int64_t valid, int rate, bool noise,
              bool beeps, double toneHz) {
    const int channels = f->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(f->format);
    for (int i = 0; i < f->nb_samples; ++i) {
        for (int c = 0; c < channels; ++c) {
            const float s = i >= valid ? 0.0f
                            : beeps    ? BeepSample(first + i, rate)
                            : noise
                                ? ToneSample(first + i, c, rate, toneHz) + NoiseSample(first + i, c)
                                : ToneSample(first + i, c, rate, toneHz);
            const int16_t s16 = static_cast<int16_t>(std::lrint(s * 32767.0f));
            switch (format) {
            case AV_SAMPLE_FMT_FLTP:
                reinterpret_cast<float*>(f->data[c])[i] = s;
                break;
            case AV_SAMPLE_FMT_FLT:
                reinterpret_cast<float*>(f->data[0])[i * channels + c] = s;
                break;
            case AV_SAMPLE_FMT_S16P:
                reinterpret_cast<int16_t*>(f->data[c])[i] = s16;
                break;
            case AV_SAMPLE_FMT_S16:
                reinterpret_cast<int16_t*>(f->data[0])[i * channels + c] = s16;
                break;
            default:
                w.Fail("filling audio (sample format not handled)");
            }
        }
    }
}

// ---- one track ------------------------------------------------------------------------------

// An encoder feeding one output stream. Tracks are advanced in order of their next timestamp,
// which keeps the file interleaved without a large muxing queue.
class Track {
public:
    virtual ~Track() = default;
    bool Done() const { return done_; }
    // The next timestamp this track will produce, in NextTimeBase() units.
    virtual int64_t NextTime() const = 0;
    virtual AVRational NextTimeBase() const = 0;
    // Encodes the next unit (or the flush) and writes what the encoder gives back.
    virtual void Step() = 0;

protected:
    bool done_ = false;
};

class EncodedTrack : public Track {
public:
    EncodedTrack(const Where& w, AVFormatContext* oc, const char* encoderName) : w_(w), oc_(oc) {
        codec_ = ff::codec.avcodec_find_encoder_by_name(encoderName);
        if (!codec_)
            w_.Fail(std::string("finding the encoder ") + encoderName);
        ctx_.reset(ff::codec.avcodec_alloc_context3(codec_));
        if (!ctx_)
            w_.Fail("allocating the codec context");
        stream_ = ff::format.avformat_new_stream(oc, nullptr);
        if (!stream_)
            w_.Fail("adding a stream");
        packet_ = ff::MakePacket();
        if (!packet_)
            w_.Fail("allocating a packet");
        if (oc->oformat->flags & AVFMT_GLOBALHEADER)
            ctx_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }

    // Opens the encoder with its private options and hands its parameters to the stream.
    void Open(ff::Dictionary& options) {
        w_.Check(ff::codec.avcodec_open2(ctx_.get(), codec_, options.Address()),
                 std::string("opening the encoder ") + codec_->name);
        CheckConsumed(w_, options, std::string("opening the encoder ") + codec_->name);
        w_.Check(ff::codec.avcodec_parameters_from_context(stream_->codecpar, ctx_.get()),
                 "copying the stream parameters");
        stream_->time_base = ctx_->time_base;
    }

    // Every packet written as noise (a damaged track).
    void GarblePackets() { garbled_ = true; }

protected:
    void SendAndWrite(const AVFrame* frame) {
        const int sent = ff::codec.avcodec_send_frame(ctx_.get(), frame);
        if (sent < 0)
            w_.Fail(std::string("encoding with ") + codec_->name, sent);
        for (;;) {
            const int ret = ff::codec.avcodec_receive_packet(ctx_.get(), packet_.get());
            if (ret == AVERROR(EAGAIN))
                return;
            if (ret == AVERROR_EOF) {
                done_ = true;
                return;
            }
            w_.Check(ret, std::string("encoding with ") + codec_->name);
            ff::codec.av_packet_rescale_ts(packet_.get(), ctx_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            if (garbled_)
                Garble();
            w_.Check(ff::format.av_interleaved_write_frame(oc_, packet_.get()), "writing a packet");
        }
    }

    // The packet's bytes replaced with noise of the same length, in a buffer of its own (the
    // encoder's may be shared).
    void Garble() {
        PacketPtr noise = ff::MakePacket();
        if (!noise)
            w_.Fail("allocating a packet");
        w_.Check(ff::codec.av_new_packet(noise.get(), packet_->size), "allocating a packet");
        uint32_t seed = 0x5eed0000u + static_cast<uint32_t>(packet_->size);
        for (int i = 0; i < noise->size; i++) {
            seed = seed * 1664525u + 1013904223u;
            noise->data[i] = static_cast<uint8_t>(seed >> 24);
        }
        noise->pts = packet_->pts;
        noise->dts = packet_->dts;
        noise->duration = packet_->duration;
        noise->flags = packet_->flags;
        noise->stream_index = packet_->stream_index;
        ff::codec.av_packet_unref(packet_.get());
        packet_ = std::move(noise);
    }

    bool garbled_ = false;
    Where w_;
    AVFormatContext* oc_;
    const AVCodec* codec_ = nullptr;
    CodecContextPtr ctx_;
    AVStream* stream_ = nullptr;
    PacketPtr packet_;
    FramePtr frame_;
};

class VideoTrack : public EncodedTrack {
public:
    VideoTrack(const Where& w, AVFormatContext* oc, const VideoRecipe& r, int durationMs)
        : EncodedTrack(w, oc, r.encoder) {
        total_ = ff::util.av_rescale(durationMs, r.fpsNum, static_cast<int64_t>(r.fpsDen) * 1000);
        ctx_->width = r.width;
        ctx_->height = r.height;
        ctx_->time_base = AVRational{r.fpsDen, r.fpsNum};
        ctx_->framerate = AVRational{r.fpsNum, r.fpsDen};
        ctx_->sample_aspect_ratio = r.sar;
        ctx_->pix_fmt = r.pixFmt ? ff::util.av_get_pix_fmt(r.pixFmt) : AV_PIX_FMT_YUV420P;
        fixtures::TagColour(ctx_.get(), r.light);
        look_ = r.look;
        light_ = r.light;
        moving_ = r.moving;
        ctx_->gop_size = r.gop;
        if (r.bitRate > 0)
            ctx_->bit_rate = r.bitRate;
        stream_->avg_frame_rate = ctx_->framerate;
        stream_->sample_aspect_ratio = ctx_->sample_aspect_ratio;
        turn_ = r.turn;
        if (turn_ != 0) {
            const std::array<int32_t, 9> matrix = TurnMatrix(turn_, r.width, r.height);
            uint8_t* side = ff::format.av_stream_new_side_data(stream_, AV_PKT_DATA_DISPLAYMATRIX,
                                                               sizeof matrix);
            if (!side)
                w.Fail("adding the display matrix");
            std::memcpy(side, matrix.data(), sizeof matrix);
        }

        ff::Dictionary options;
        if (std::strcmp(r.encoder, "libx264") == 0)
            SetOption(w, options, "preset", "ultrafast");
        if (std::strcmp(r.encoder, "libx265") == 0) {
            SetOption(w, options, "preset", "ultrafast");
            SetOption(w, options, "x265-params", "log-level=error");
            // Stills kept close to exact; moving clips at a phone's rate.
            SetOption(w, options, "crf", r.moving ? "12" : "4");
        }
        if (r.look != Look::Pattern && std::strcmp(r.encoder, "libx264") == 0)
            SetOption(w, options, "qp", "0"); // the reference pictures are kept exactly
        Open(options);

        frame_ = ff::MakeFrame();
        if (!frame_)
            w_.Fail("allocating a video frame");
        frame_->format = ctx_->pix_fmt;
        frame_->width = r.width;
        frame_->height = r.height;
        w_.Check(ff::util.av_frame_get_buffer(frame_.get(), 0), "allocating a picture");
    }

    int64_t NextTime() const override { return next_; }
    AVRational NextTimeBase() const override { return ctx_->time_base; }

    void Step() override {
        if (next_ >= total_) {
            SendAndWrite(nullptr);
            return;
        }
        // The encoder may still hold the previous picture.
        w_.Check(ff::util.av_frame_make_writable(frame_.get()), "making the picture writable");
        if (moving_) {
            DrawMoving();
        } else if (look_ != Look::Pattern) {
            if (next_ == 0) // a still: drawn once, kept by make_writable's copy
                fixtures::DrawStill(frame_.get(), look_, light_);
        } else if (turn_ != 0)
            DrawMarkers(frame_.get(), turn_);
        else
            DrawPattern(frame_.get(), next_);
        frame_->pts = next_++;
        SendAndWrite(frame_.get());
    }

private:
    int64_t total_ = 0;
    int64_t next_ = 0;
    int turn_ = 0;
    Look look_ = Look::Pattern;
    Light light_ = Light::Untagged;
    bool moving_ = false;
    FramePtr wide_; // the still, wider than the picture by kPan, drawn once

    static constexpr int kPan = 256;

    // The picture's window onto the wide still, two pixels further right each frame, with
    // grain of a few codes on the luma.
    void DrawMoving() {
        AVFrame* f = frame_.get();
        if (!wide_) {
            wide_ = ff::MakeFrame();
            if (!wide_)
                w_.Fail("allocating the wide still");
            wide_->format = f->format;
            wide_->width = f->width + kPan;
            wide_->height = f->height;
            w_.Check(ff::util.av_frame_get_buffer(wide_.get(), 0), "allocating the wide still");
            fixtures::DrawStill(wide_.get(), look_, light_);
        }
        const AVPixFmtDescriptor* d =
            ff::util.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
        const int bytes = d->comp[0].depth > 8 ? 2 : 1;
        const int shift = static_cast<int>((next_ * 2) % kPan);
        for (int p = 0; p < 3; p++) {
            const int hs = p ? d->log2_chroma_w : 0, vs = p ? d->log2_chroma_h : 0;
            const int rows = -((-f->height) >> vs), width = -((-f->width) >> hs);
            for (int y = 0; y < rows; y++)
                std::memcpy(f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p],
                            wide_->data[p] + static_cast<ptrdiff_t>(y) * wide_->linesize[p] +
                                static_cast<ptrdiff_t>(shift >> hs) * bytes,
                            static_cast<size_t>(width) * bytes);
        }
        uint32_t seed = static_cast<uint32_t>(next_) * 2654435761u + 1;
        for (int y = 0; y < f->height; y++)
            for (int x = 0; x < f->width; x++) {
                seed = seed * 1664525u + 1013904223u;
                const int grain = static_cast<int>(seed >> 29) - 3; // -3..4 codes of 8 bits
                uint8_t* row = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
                if (bytes == 2) {
                    auto* v = reinterpret_cast<uint16_t*>(row) + x;
                    *v = static_cast<uint16_t>(std::clamp(*v + grain * 4, 0, 1023));
                } else {
                    row[x] = static_cast<uint8_t>(std::clamp(row[x] + grain, 0, 255));
                }
            }
    }
};

class AudioTrack : public EncodedTrack {
public:
    AudioTrack(const Where& w, AVFormatContext* oc, const AudioRecipe& r, int durationMs,
               bool noise)
        : EncodedTrack(w, oc, r.encoder), noise_(noise), beeps_(r.beeps), toneHz_(r.toneHz) {
        total_ = ff::util.av_rescale(durationMs, r.sampleRate, 1000);
        ctx_->sample_rate = r.sampleRate;
        ctx_->time_base = AVRational{1, r.sampleRate};
        ctx_->bit_rate = r.bitRate;
        // The first of the encoder's formats that FillTone writes.
        ctx_->sample_fmt = AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = codec_->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; f++)
            if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT || *f == AV_SAMPLE_FMT_S16P ||
                *f == AV_SAMPLE_FMT_S16) {
                ctx_->sample_fmt = *f;
                break;
            }
        ff::util.av_channel_layout_default(&ctx_->ch_layout, r.channels);

        ff::Dictionary options;
        Open(options);

        const bool variable = codec_->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE;
        frameSize_ = (variable || ctx_->frame_size <= 0) ? 1024 : ctx_->frame_size;
        smallLast_ = variable || (codec_->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME);

        frame_ = ff::MakeFrame();
        if (!frame_)
            w_.Fail("allocating an audio frame");
        frame_->format = ctx_->sample_fmt;
        frame_->sample_rate = ctx_->sample_rate;
        frame_->nb_samples = frameSize_;
        w_.Check(ff::util.av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout),
                 "copying the channel layout");
        w_.Check(ff::util.av_frame_get_buffer(frame_.get(), 0), "allocating audio samples");
    }

    int64_t NextTime() const override { return next_; }
    AVRational NextTimeBase() const override { return ctx_->time_base; }

    void Step() override {
        if (next_ >= total_) {
            SendAndWrite(nullptr);
            return;
        }
        const int64_t left = total_ - next_;
        w_.Check(ff::util.av_frame_make_writable(frame_.get()), "making the samples writable");
        // Encoders without a short last frame get the tail padded with silence.
        frame_->nb_samples =
            (left < frameSize_ && smallLast_) ? static_cast<int>(left) : frameSize_;
        FillTone(w_, frame_.get(), next_, left, ctx_->sample_rate, noise_, beeps_, toneHz_);
        frame_->pts = next_;
        next_ += frame_->nb_samples;
        SendAndWrite(frame_.get());
    }

private:
    int64_t total_ = 0;
    int64_t next_ = 0;
    int frameSize_ = 1024;
    bool smallLast_ = false;
    bool noise_ = false;
    bool beeps_ = false;
    double toneHz_ = 440.0;
};

class SubtitleTrack : public EncodedTrack {
public:
    SubtitleTrack(const Where& w, AVFormatContext* oc) : EncodedTrack(w, oc, "mov_text") {
        ctx_->time_base = AVRational{1, 1000};
        // The context frees its header with the libraries' allocator, so it is made with it.
        ctx_->subtitle_header = static_cast<uint8_t*>(ff::util.av_mallocz(sizeof kAssHeader));
        if (!ctx_->subtitle_header)
            w_.Fail("allocating the subtitle header");
        std::memcpy(ctx_->subtitle_header, kAssHeader, sizeof kAssHeader);
        ctx_->subtitle_header_size = static_cast<int>(sizeof kAssHeader - 1);
        ff::Dictionary options;
        Open(options);
    }

    int64_t NextTime() const override { return kSubtitleEvents[next_].startMs; }
    AVRational NextTimeBase() const override { return AVRational{1, 1000}; }

    void Step() override {
        const SubtitleEvent& e = kSubtitleEvents[next_++];
        // ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text
        std::string line = std::to_string(next_) + ",0,Default,,0,0,0,," + e.text;
        AVSubtitleRect rect{};
        rect.type = SUBTITLE_ASS;
        rect.ass = line.data();
        AVSubtitleRect* rects[] = {&rect};
        AVSubtitle sub{};
        sub.start_display_time = 0;
        sub.end_display_time = static_cast<uint32_t>(e.endMs - e.startMs);
        sub.num_rects = 1;
        sub.rects = rects;
        sub.pts = ff::util.av_rescale(e.startMs, AV_TIME_BASE, 1000);

        std::vector<uint8_t> buffer(1024);
        const int size =
            w_.Check(ff::codec.avcodec_encode_subtitle(ctx_.get(), buffer.data(),
                                                       static_cast<int>(buffer.size()), &sub),
                     "encoding a subtitle");
        w_.Check(ff::codec.av_new_packet(packet_.get(), size), "allocating a subtitle packet");
        std::memcpy(packet_->data, buffer.data(), static_cast<size_t>(size));
        const AVRational ms{1, 1000};
        packet_->pts = packet_->dts = ff::util.av_rescale_q(e.startMs, ms, stream_->time_base);
        packet_->duration = ff::util.av_rescale_q(e.endMs - e.startMs, ms, stream_->time_base);
        packet_->stream_index = stream_->index;
        w_.Check(ff::format.av_interleaved_write_frame(oc_, packet_.get()),
                 "writing a subtitle packet");
        done_ = next_ >= std::size(kSubtitleEvents);
    }

private:
    size_t next_ = 0;
};

// Dark pictures with white flashes, each at its own time (see Timing), in 1/120 s.
class FlashTrack : public EncodedTrack {
public:
    static constexpr int kTicks = 120; // per second: whole numbers for 30, 24 and 1 fps

    FlashTrack(const Where& w, AVFormatContext* oc, const VideoRecipe& r, Timing timing,
               int durationMs)
        : EncodedTrack(w, oc, r.encoder), timing_(timing) {
        end_ = static_cast<int64_t>(durationMs) * kTicks / 1000;
        ctx_->width = r.width;
        ctx_->height = r.height;
        ctx_->time_base = AVRational{1, kTicks};
        ctx_->framerate = AVRational{r.fpsNum, r.fpsDen};
        ctx_->sample_aspect_ratio = AVRational{1, 1};
        ctx_->pix_fmt = AV_PIX_FMT_YUV420P;
        ctx_->gop_size = 30;
        stream_->avg_frame_rate = ctx_->framerate;
        ff::Dictionary options;
        SetOption(w, options, "preset", "ultrafast");
        Open(options);
        frame_ = ff::MakeFrame();
        if (!frame_)
            w_.Fail("allocating a video frame");
        frame_->format = ctx_->pix_fmt;
        frame_->width = r.width;
        frame_->height = r.height;
        w_.Check(ff::util.av_frame_get_buffer(frame_.get(), 0), "allocating a picture");
    }

    int64_t NextTime() const override { return TimeOf(index_); }
    AVRational NextTimeBase() const override { return ctx_->time_base; }

    void Step() override {
        const int64_t t = TimeOf(index_);
        if (t >= end_) {
            SendAndWrite(nullptr);
            return;
        }
        w_.Check(ff::util.av_frame_make_writable(frame_.get()), "making the picture writable");
        const uint8_t luma = IsFlash(t) ? 235 : 40;
        for (int p = 0; p < 3; p++) {
            const int rows = p ? (frame_->height + 1) / 2 : frame_->height;
            const int width = p ? (frame_->width + 1) / 2 : frame_->width;
            for (int y = 0; y < rows; y++)
                std::memset(frame_->data[p] + static_cast<ptrdiff_t>(y) * frame_->linesize[p],
                            p ? 128 : luma, static_cast<size_t>(width));
        }
        frame_->pts = t;
        frame_->pkt_duration = TimeOf(index_ + 1) - t;
        index_++;
        SendAndWrite(frame_.get());
    }

private:
    int64_t TimeOf(int64_t index) const {
        switch (timing_) {
        case Timing::OneFps:
            return index * kTicks;
        case Timing::Mixed30Then24:
            return index < 60 ? index * 4 : 240 + (index - 60) * 5;
        default:
            return index * 4;
        }
    }
    bool IsFlash(int64_t t) const {
        const int64_t second = t / kTicks, within = t % kTicks;
        const bool flashSecond =
            timing_ == Timing::Fps30 ? (second == 1 || second == 2) : (second == 1 || second == 3);
        return flashSecond && within < kTicks / 10;
    }

    Timing timing_;
    int64_t end_ = 0;
    int64_t index_ = 0;
};

// A cover picture: one JPEG, written once, marked as an attached picture.
class CoverTrack : public EncodedTrack {
public:
    CoverTrack(const Where& w, AVFormatContext* oc) : EncodedTrack(w, oc, "mjpeg") {
        ctx_->width = ctx_->height = 320;
        ctx_->pix_fmt = AV_PIX_FMT_YUVJ420P;
        ctx_->time_base = AVRational{1, 25};
        stream_->disposition |= AV_DISPOSITION_ATTACHED_PIC;
        ff::Dictionary options;
        Open(options);
        frame_ = ff::MakeFrame();
        if (!frame_)
            w_.Fail("allocating the cover");
        frame_->format = ctx_->pix_fmt;
        frame_->width = frame_->height = 320;
        w_.Check(ff::util.av_frame_get_buffer(frame_.get(), 0), "allocating the cover");
        fixtures::DrawStill(frame_.get(), Look::Scene, Light::FullRange);
    }
    int64_t NextTime() const override { return 0; }
    AVRational NextTimeBase() const override { return AVRational{1, 25}; }
    void Step() override {
        frame_->pts = 0;
        SendAndWrite(frame_.get());
        SendAndWrite(nullptr);
        done_ = true;
    }
};

// ---- files ----------------------------------------------------------------------------------

void Encode(const Recipe& r, const fs::path& path, const Where& w) {
    OutputFile out(w, r.muxer, path);
    AVFormatContext* oc = out.get();

    std::vector<std::unique_ptr<Track>> tracks;
    if (r.extra == Extra::CoverArt)
        tracks.push_back(std::make_unique<CoverTrack>(w, oc));
    if (r.timing != Timing::None)
        tracks.push_back(std::make_unique<FlashTrack>(w, oc, r.video, r.timing, r.durationMs));
    else if (r.video.encoder)
        tracks.push_back(std::make_unique<VideoTrack>(w, oc, r.video, r.durationMs));
    if (r.audio.encoder) {
        tracks.push_back(std::make_unique<AudioTrack>(w, oc, r.audio, r.durationMs, r.benchOnly));
        if (r.extra == Extra::DamagedFirstSound || r.extra == Extra::DamagedSound)
            static_cast<AudioTrack&>(*tracks.back()).GarblePackets();
    }
    if (r.extra == Extra::SecondSound || r.extra == Extra::DamagedFirstSound)
        tracks.push_back(std::make_unique<AudioTrack>(w, oc, r.audio, r.durationMs, false));
    if (r.subtitles)
        tracks.push_back(std::make_unique<SubtitleTrack>(w, oc));

    ff::Dictionary muxOptions;
    if (r.movflags)
        SetOption(w, muxOptions, "movflags", r.movflags);
    // Camera streams start wherever the camera's clock stood.
    if (std::string_view(r.muxer) == "mpegts")
        SetOption(w, muxOptions, "output_ts_offset", "10");
    w.Check(ff::format.avformat_write_header(oc, muxOptions.Address()), "writing the header");
    CheckConsumed(w, muxOptions, "writing the header");

    for (;;) {
        Track* next = nullptr;
        for (auto& t : tracks) {
            if (t->Done())
                continue;
            if (!next || ff::util.av_compare_ts(t->NextTime(), t->NextTimeBase(), next->NextTime(),
                                                next->NextTimeBase()) < 0)
                next = t.get();
        }
        if (!next)
            break;
        next->Step();
    }
    w.Check(ff::format.av_write_trailer(oc), "writing the trailer");
}

// Keeps the first part of a finished file: it opens, but its data ends early.
void CutFile(const fs::path& from, const fs::path& to, double fraction, const Where& w) {
    std::ifstream in(from, std::ios::binary);
    if (!in)
        w.Fail("reading back the full file");
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto keep = static_cast<size_t>(static_cast<double>(bytes.size()) * fraction);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(keep));
    out.close();
    if (!out)
        w.Fail("writing the cut file");
}

// The first "mp4a" sample entry in the index becomes a code no decoder knows.
void HideFirstSoundCodec(const fs::path& file, const Where& w) {
    std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The index box among the top-level boxes (size, type), then the entry inside it.
    size_t pos = 0, moov = std::string::npos;
    while (pos + 8 <= bytes.size()) {
        const auto* b = reinterpret_cast<const unsigned char*>(&bytes[pos]);
        const size_t size =
            (size_t{b[0]} << 24) | (size_t{b[1]} << 16) | (size_t{b[2]} << 8) | b[3];
        if (std::memcmp(&bytes[pos + 4], "moov", 4) == 0)
            moov = pos;
        if (size < 8)
            break;
        pos += size;
    }
    const std::string code = "mp4a";
    const auto at = moov == std::string::npos
                        ? bytes.end()
                        : std::search(bytes.begin() + static_cast<ptrdiff_t>(moov), bytes.end(),
                                      code.begin(), code.end());
    if (at == bytes.end())
        w.Fail("finding the first sound track's sample entry");
    f.seekp(at - bytes.begin());
    f.write("qzxq", 4);
    // Its decoder description too, which would otherwise still name the codec.
    const std::string esds = "esds";
    const auto desc = std::search(at, std::min(at + 128, bytes.end()), esds.begin(), esds.end());
    if (desc != std::min(at + 128, bytes.end())) {
        f.seekp(desc - bytes.begin());
        f.write("qzxd", 4);
    }
    f.close();
    if (!f)
        w.Fail("rewriting the sample entry");
}

uint32_t ReadBe32(const std::vector<char>& b, size_t at) {
    return (uint32_t{static_cast<uint8_t>(b[at])} << 24) |
           (uint32_t{static_cast<uint8_t>(b[at + 1])} << 16) |
           (uint32_t{static_cast<uint8_t>(b[at + 2])} << 8) |
           uint32_t{static_cast<uint8_t>(b[at + 3])};
}

void PutBe32(std::vector<char>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; k++)
        b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (24 - 8 * k)) & 0xFF);
}

// The first box of `type` among the boxes in [from, to): its offset, or `to`.
size_t FindBox(const std::vector<char>& b, size_t from, size_t to, const char* type) {
    while (from + 8 <= to) {
        const uint32_t size = ReadBe32(b, from);
        if (std::memcmp(&b[from + 4], type, 4) == 0)
            return from;
        if (size < 8)
            break;
        from += size;
    }
    return to;
}

void FloodEditList(const fs::path& path, const Where& w) {
    constexpr uint32_t kEntries = 1000000;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t moov = FindBox(b, 0, b.size(), "moov");
    if (moov == b.size())
        w.Fail("finding the movie box");
    const size_t moovEnd = moov + ReadBe32(b, moov);
    const size_t trak = FindBox(b, moov + 8, moovEnd, "trak");
    if (trak == moovEnd)
        w.Fail("finding the first track");
    const size_t trakEnd = trak + ReadBe32(b, trak);
    const size_t tkhd = FindBox(b, trak + 8, trakEnd, "tkhd");
    const size_t at = tkhd + ReadBe32(b, tkhd); // the edit box goes right after the header
    // The muxer's own edit list (for the encoder's delay) goes.
    if (const size_t old = FindBox(b, trak + 8, trakEnd, "edts"); old != trakEnd) {
        const uint32_t oldSize = ReadBe32(b, old);
        PutBe32(b, moov, ReadBe32(b, moov) - oldSize);
        PutBe32(b, trak, ReadBe32(b, trak) - oldSize);
        b.erase(b.begin() + static_cast<std::ptrdiff_t>(old),
                b.begin() + static_cast<std::ptrdiff_t>(old + oldSize));
    }
    // edts > elst (version 0): one tick of the movie each, media times 1..49 frames of 512
    // ticks in (a 25 fps track in 12800ths), so every entry starts between keyframes.
    const uint32_t elstSize = 16 + 12 * kEntries;
    std::vector<char> edts(8 + elstSize, 0);
    PutBe32(edts, 0, 8 + elstSize);
    std::memcpy(&edts[4], "edts", 4);
    PutBe32(edts, 8, elstSize);
    std::memcpy(&edts[12], "elst", 4);
    PutBe32(edts, 20, kEntries);
    for (uint32_t i = 0; i < kEntries; i++) {
        const size_t e = 24 + 12 * size_t{i};
        PutBe32(edts, e, 1);
        PutBe32(edts, e + 4, (1 + i % 49) * 512);
        PutBe32(edts, e + 8, 0x00010000);
    }
    PutBe32(b, moov, ReadBe32(b, moov) + static_cast<uint32_t>(edts.size()));
    PutBe32(b, trak, ReadBe32(b, trak) + static_cast<uint32_t>(edts.size()));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), edts.begin(), edts.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    out.close();
    if (!out)
        w.Fail("writing the edit list");
}

void RepeatFirstTrack(const fs::path& path, const Where& w) {
    constexpr int kTracks = 1200;
    std::ifstream in(path, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t moov = FindBox(b, 0, b.size(), "moov");
    if (moov == b.size())
        w.Fail("finding the movie box");
    const size_t moovEnd = moov + ReadBe32(b, moov);
    const size_t trak = FindBox(b, moov + 8, moovEnd, "trak");
    if (trak == moovEnd)
        w.Fail("finding the first track");
    const std::vector<char> track(b.begin() + static_cast<std::ptrdiff_t>(trak),
                                  b.begin() +
                                      static_cast<std::ptrdiff_t>(trak + ReadBe32(b, trak)));
    std::vector<char> copies;
    for (int k = 1; k < kTracks; k++)
        copies.insert(copies.end(), track.begin(), track.end());
    PutBe32(b, moov, ReadBe32(b, moov) + static_cast<uint32_t>(copies.size()));
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(moovEnd), copies.begin(), copies.end());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(b.data(), static_cast<std::streamsize>(b.size()));
    out.close();
    if (!out)
        w.Fail("writing the tracks");
}

void WriteGarbage(const fs::path& to, const Where& w) {
    std::mt19937 rng(kGarbageSeed);
    std::vector<char> bytes(kGarbageBytes);
    for (char& b : bytes)
        b = static_cast<char>(rng() & 0xFF);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        w.Fail("writing the file");
}

// A partial file never carries the final name: written aside, then renamed into place.
class PartFile {
public:
    explicit PartFile(fs::path finalPath) : final_(std::move(finalPath)) {
        part_ = final_;
        part_ += ".part";
    }
    ~PartFile() {
        std::error_code ec;
        fs::remove(part_, ec);
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;
    const fs::path& path() const { return part_; }
    void Commit(const Where& w) {
        std::error_code ec;
        fs::rename(part_, final_, ec);
        if (ec)
            w.Fail("renaming into place (" + ec.message() + ")");
    }

private:
    fs::path final_, part_;
};

void Make(const Recipe& r, const fs::path& dir) {
    const Where w{(dir / r.name).string()};
    PartFile target(dir / r.name);
    if (r.post == Post::Truncate) {
        PartFile full(dir / (std::string(r.name) + ".full"));
        Encode(r, full.path(), w);
        CutFile(full.path(), target.path(), kTruncateFraction, w);
    } else {
        Encode(r, target.path(), w);
        if (r.post == Post::UnknownFirstSound)
            HideFirstSoundCodec(target.path(), w);
        if (r.post == Post::EditListFlood)
            FloodEditList(target.path(), w);
        if (r.post == Post::ManyTracks)
            RepeatFirstTrack(target.path(), w);
    }
    target.Commit(w);
}

int Usage() {
    std::fprintf(stderr, "usage: corvina-make-fixtures DIR [--bench]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3)
        return Usage();
    const fs::path dir = argv[1];
    bool bench = false;
    if (argc == 3) {
        if (std::strcmp(argv[2], "--bench") != 0)
            return Usage();
        bench = true;
    }

    if (!binding::LoadAll("", true)) {
        std::fprintf(stderr, "corvina-make-fixtures: cannot bind the libraries: %s\n",
                     binding::LoaderErrorText().c_str());
        return 1;
    }
    // Encoder statistics would drown the real messages.
    ff::util.av_log_set_level(AV_LOG_ERROR);

    try {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec)
            throw FixtureError(dir.string() + ": creating the folder failed: " + ec.message());
        for (const Recipe& r : kRecipes)
            if (bench || !r.benchOnly)
                Make(r, dir);
        const Where w{(dir / kGarbageName).string()};
        PartFile garbage(dir / kGarbageName);
        WriteGarbage(garbage.path(), w);
        garbage.Commit(w);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "corvina-make-fixtures: %s\n", e.what());
        return 1;
    }
    return 0;
}
