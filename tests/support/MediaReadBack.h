// Reads a media file back with the libraries, to verify what was written independently of
// whatever wrote it: streams, codecs, sizes, rates, durations, and a full decode of every
// packet (flush included) with its error count.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvina::test {

struct Ratio {
    int num = 0;
    int den = 1;
    double value() const { return den != 0 ? static_cast<double>(num) / den : 0.0; }
    bool known() const { return num != 0 && den != 0; }
};

// A cover is a still picture the container marks as attached (a song's artwork): players show
// it beside the sound and never play it, as ffprobe reports it (DISPOSITION:attached_pic=1), so
// it is not counted as video.
enum class StreamKind { Video, Audio, Subtitle, Data, Cover, Other };
const char* StreamKindName(StreamKind kind); // "video", "audio", ..., "cover"

struct StreamInfo {
    int index = -1;
    StreamKind kind = StreamKind::Other;
    std::string codec; // the codec's short name, e.g. "h264", "aac", "mov_text"
    int width = 0, height = 0;
    Ratio avgFrameRate; // as the container states it; 0/1 when unknown
    Ratio sampleAspect; // 0/1 when unknown
    int sampleRate = 0;
    int channels = 0;
    double duration = -1.0; // the stream's own duration in seconds, -1 when not stated
    // Timeline seen in the packets: first pts and the end (pts + duration) of the last one,
    // in seconds; -1 when no packet carried a timestamp.
    double firstTime = -1.0;
    double endTime = -1.0;
    // The first decoded frame's time, seconds (after what the decoder skips at the start, as
    // players start); only with ReadBackOptions::pictureTimes.
    std::optional<double> firstFrameTime;
    int64_t packets = 0;
    int64_t frames = 0;  // decoded frames (video, audio) or subtitles
    int64_t samples = 0; // decoded audio samples per channel
    int64_t decodeErrors = 0;
    bool decoderOpened = false;
    std::string firstDecodeError;   // text of the first decode error, empty when none
    bool displayMatrix = false;     // the stream tells players to turn or mirror its pictures
    int profile = -99, level = -99; // as the stream's headers announce them; -99 unknown
    std::string pixelFormat;        // e.g. "yuv420p"
    // The colour the stream says it carries, by the libraries' names ("bt709", "tv", ...);
    // "unknown" when it does not say.
    std::string matrix, range, primaries, transfer;
    // The first decoded picture (ReadBackOptions::pictureIndex) as a player shows it, as 24-bit
    // RGB rows (width * 3 bytes each), stored size: decoded by its own colour description,
    // else BT.601 below 720 lines and BT.709 from 720 up. Only with keepFirstPicture.
    std::vector<uint8_t> firstPictureRgb;
    // The colour of a pixel of that picture, x and y as shares of its width and height.
    std::array<int, 3> RgbAt(double x, double y) const;
    // Each decoded picture's time (seconds, as the stream times it) and mean luma (0..255), in
    // display order; only with ReadBackOptions::pictureTimes.
    std::vector<std::pair<double, double>> pictures;
    // Where sound starts after a quiet spell (seconds; the first channel over a quarter of
    // full scale after 50 ms below it); only with ReadBackOptions::pictureTimes.
    std::vector<double> soundOnsets;
    // The time of the first picture at or after `from` whose mean luma is over `threshold`;
    // -1 when none.
    double FirstBrightAfter(double from, double threshold = 128) const;
    // The decoded samples as seconds (audio); 0 for other kinds.
    double decodedSeconds() const { return sampleRate > 0 ? double(samples) / sampleRate : 0.0; }
};

struct MediaInfo {
    bool opened = false;
    std::string error;      // why the file could not be opened; empty when opened
    std::string container;  // the demuxer's name, e.g. "mov,mp4,m4a,3gp,3g2,mj2", "rm"
    double duration = -1.0; // container duration in seconds, -1 when not stated
    std::vector<StreamInfo> streams;
    // Reading stopped on an error other than the end of the file (e.g. cut data).
    std::string readError;

    int Count(StreamKind kind) const;
    // The first stream of a kind, or nullptr.
    const StreamInfo* First(StreamKind kind) const;
    const StreamInfo* Video() const { return First(StreamKind::Video); }
    const StreamInfo* Audio() const { return First(StreamKind::Audio); }
    const StreamInfo* Subtitle() const { return First(StreamKind::Subtitle); }
    const StreamInfo* Cover() const { return First(StreamKind::Cover); }
    int64_t TotalDecodeErrors() const;
    // Opened, read to its end without a read error, every stream's decoder opened and not
    // one decode error.
    bool DecodesCleanly() const;
};

// The types of a QuickTime-family file's top-level boxes ("ftyp", "moov", "mdat", ...), in
// file order.
std::vector<std::string> TopLevelBoxes(const std::filesystem::path& file);
// Whether a QuickTime-family file has its index ("moov") before its media data ("mdat").
bool IndexBeforeMediaData(const std::filesystem::path& file);

struct ReadBackOptions {
    bool decode = true; // false: only open, read packets and count them
    // Decoders report bitstream damage as errors instead of concealing it; turn off only for
    // codecs whose decoders flag sound streams.
    bool strict = true;
    bool keepFirstPicture = false; // keep each video stream's first picture as RGB
    int pictureIndex = 0;          // ... or its picture of this number (0 the first)
    bool pictureTimes = false;     // note every picture's time and light, and where sound starts
};

// RGB rows of one size scaled to another (bicubic), for comparing pictures.
std::vector<uint8_t> ScaleRgb(const std::vector<uint8_t>& rgb, int width, int height, int toWidth,
                              int toHeight);
// Peak signal-to-noise ratio of two RGB pictures of the same size, dB; 99 when identical.
double RgbPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Binds the libraries if needed. Never throws for a bad file: a file that can't be opened
// comes back with opened=false and the reason in error.
MediaInfo ReadBack(const std::filesystem::path& file, const ReadBackOptions& options = {});

// A one-paragraph summary for failure messages.
std::string Describe(const MediaInfo& info);

} // namespace corvina::test
