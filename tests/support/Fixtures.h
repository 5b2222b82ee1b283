// The generated test media (tools/make_fixtures.cpp writes them into $CORVINA_FIXTURES):
// one row per file, as the libraries report it when read back.
#pragma once

#include <array>
#include <string_view>

namespace corvina::test {

enum FixtureFlags : unsigned {
    kOpensCleanly = 1u << 0, // opens, and every packet decodes without error
    kTruncated = 1u << 1,    // opens (index intact) but its data ends early
    kGarbage = 1u << 2,      // not a media file at all: must not open
};

struct FixtureSpec {
    std::string_view name;
    std::string_view container;     // muxer short name it was written with ("mov", "ipod", "rm")
    std::string_view demuxer;       // demuxer name reported when read back
    std::string_view videoCodec;    // empty: no video stream
    std::string_view audioCodec;    // empty: no audio stream
    std::string_view subtitleCodec; // empty: no subtitle stream
    int width, height;
    int fpsNum, fpsDen;
    int sampleRate, channels;
    int durationMs; // nominal duration
    unsigned flags;
    int turn = 0; // degrees clockwise players turn the stored picture (its display matrix)

    bool Has(FixtureFlags f) const { return (flags & f) != 0; }
    double fps() const { return fpsDen ? static_cast<double>(fpsNum) / fpsDen : 0.0; }
    double seconds() const { return durationMs / 1000.0; }
};

inline constexpr std::string_view kIsoDemuxer = "mov,mp4,m4a,3gp,3g2,mj2";

// clang-format off
inline constexpr std::array<FixtureSpec, 12> kFixtures = {{
    // name                                container demuxer      video      audio  subtitle    w    h  fps          rate ch  ms    flags
    {"h264_aac_640x480_25.mov",           "mov",  kIsoDemuxer, "h264",  "aac", "",         640, 480, 25, 1,       44100, 2, 3000, kOpensCleanly},
    {"mpeg4_aac_854x480_30000_1001.mp4",  "mp4",  kIsoDemuxer, "mpeg4", "aac", "",         854, 480, 30000, 1001, 48000, 2, 3000, kOpensCleanly},
    {"h264_aac_640x480_24000_1001.m4v",   "ipod", kIsoDemuxer, "h264",  "aac", "",         640, 480, 24000, 1001, 44100, 2, 3000, kOpensCleanly},
    {"aac_44100_stereo.m4a",              "ipod", kIsoDemuxer, "",      "aac", "",           0,   0, 0, 1,        44100, 2, 3000, kOpensCleanly},
    {"h264_aac_mono_176x144_15.mov",      "mov",  kIsoDemuxer, "h264",  "aac", "",         176, 144, 15, 1,       22050, 1, 2000, kOpensCleanly},
    {"h264_aac_mov_text.mov",             "mov",  kIsoDemuxer, "h264",  "aac", "mov_text", 640, 480, 25, 1,       44100, 2, 3000, kOpensCleanly},
    {"rv20_ac3.rmvb",                     "rm",   "rm",        "rv20",  "ac3", "",         352, 288, 25, 1,       44100, 2, 3000, kOpensCleanly},
    {"truncated.mov",                     "mov",  kIsoDemuxer, "h264",  "aac", "",         640, 480, 25, 1,       44100, 2, 3000, kTruncated},
    {"portrait_turn90.mov",               "mov",  kIsoDemuxer, "h264",  "aac", "",         320, 176, 25, 1,       44100, 2, 2000, kOpensCleanly, 90},
    {"portrait_turn270.mov",              "mov",  kIsoDemuxer, "h264",  "aac", "",         320, 176, 25, 1,       44100, 2, 2000, kOpensCleanly, 270},
    {"upside_down_turn180.mov",           "mov",  kIsoDemuxer, "h264",  "aac", "",         320, 176, 25, 1,       44100, 2, 2000, kOpensCleanly, 180},
    {"garbage.mov",                       "",     "",          "",      "",    "",           0,   0, 0, 1,            0, 0,    0, kGarbage},
}};

// Written only with --bench.
inline constexpr FixtureSpec kBenchFixture =
    {"bench_720p_20s.mov",                "mov",  kIsoDemuxer, "h264",  "aac", "",        1280, 720, 25, 1,       44100, 2, 20000, kOpensCleanly};
// clang-format on

// Subtitle events in h264_aac_mov_text.mov, and where the last one ends.
inline constexpr int kMovTextEvents = 3;
inline constexpr int kMovTextEndMs = 2800;
// truncated.mov keeps this share of the full file's bytes.
inline constexpr double kTruncatedFraction = 0.4;

// Stills of known colour and shape, one second without sound, as phones and cameras write
// them: the colour each declares, and its pixels' shape.
struct PictureFixture {
    std::string_view name;
    std::string_view codec, pixelFormat;
    int width, height;
    std::string_view matrix, range, transfer; // "unknown": not declared
    int sarNum, sarDen;
};

// clang-format off
inline constexpr std::array<PictureFixture, 8> kPictureFixtures = {{
    // name                                   codec         pixel format   w     h     matrix      range      transfer       sar
    {"bars_bt709_1920x1080.mov",             "h264",       "yuv420p",     1920, 1080, "bt709",     "tv",      "bt709",        1, 1},
    {"scene_full_range_mjpeg_640x480.mov",   "mjpeg",      "yuvj422p",     640,  480, "bt470bg",   "pc",      "unknown",      1, 1},
    {"scene_sdr_1280x720.mov",               "h264",       "yuv444p",     1280,  720, "bt709",     "tv",      "bt709",        1, 1},
    {"scene_hlg_hevc10_1280x720.mov",        "hevc",       "yuv420p10le", 1280,  720, "bt2020nc",  "tv",      "arib-std-b67", 1, 1},
    {"scene_pq_hevc10_1280x720.mov",         "hevc",       "yuv420p10le", 1280,  720, "bt2020nc",  "tv",      "smpte2084",    1, 1},
    {"scene_prores_422_10bit_640x480.mov",   "prores",     "yuv422p10le",  640,  480, "unknown",   "tv",      "unknown",      1, 1},
    {"hdv_mpeg2_1440x1080.m2t",              "mpeg2video", "yuv420p",     1440, 1080, "unknown",   "tv",      "unknown",      4, 3},
    {"dv_pal_wide_720x576.dv",               "dvvideo",    "yuv420p",      720,  576, "unknown",   "unknown", "unknown",     64, 45},
}};
// clang-format on

// Streams as music libraries and phones write them: an MP3 (3 s) with its cover as an
// attached picture; 2 s 320x240 .movs whose first of two sound tracks no decoder knows, or
// is damaged (nothing of it decodes), and one with that damaged track alone.
inline constexpr std::array<std::string_view, 4> kStreamFixtures = {
    "mp3_cover_art.mp3", "unknown_first_sound.mov", "damaged_first_sound.mov", "damaged_sound.mov"};
// Short RealMedia files told apart by their tone (330 Hz, 1.2 kHz), and crafted files: an edit
// list of a million one-tick entries, 1,200 copies of one track.
inline constexpr std::array<std::string_view, 4> kBatchFixtures = {
    "rv20_ac3_330hz.rmvb", "rv20_ac3_1200hz.rmvb", "edit_list_flood.mp4", "many_tracks.mp4"};
// Dark 320x240 pictures with white flashes: 30 fps for 3 s (flashes at 1 s and 2 s); one
// picture a second for 5 s (1 s, 3 s); 30 fps for 2 s then 24 fps to 4 s (1 s, 3 s).
// And the 30 fps one with sound beeping (1 kHz, 0.1 s) on its flashes, in each kind of sound
// recordings carry, and in MPEG-TS (streams start after 0).
inline constexpr std::array<std::string_view, 10> kTimingFixtures = {
    "flashes_30fps.mov",  "flashes_vfr_1fps.mov", "flashes_vfr_30_24.mov", "flac_flash_beep.mkv",
    "aac_flash_beep.mp4", "mp3_flash_beep.mkv",   "opus_flash_beep.mkv",   "ac3_flash_beep.mkv",
    "pcm_flash_beep.mov", "aac_flash_beep.ts"};

// The row of a fixture, or nullptr.
constexpr const FixtureSpec* FindFixture(std::string_view name) {
    for (const FixtureSpec& f : kFixtures)
        if (f.name == name)
            return &f;
    return name == kBenchFixture.name ? &kBenchFixture : nullptr;
}

} // namespace corvina::test
