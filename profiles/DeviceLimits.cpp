#include "profiles/DeviceLimits.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace corvina::profiles {

namespace {

// Levels: MPEG-4 Part 2 Simple Profile levels as ISO/IEC 14496-2 annex N defines them (the
// lowest that covers the device's largest frame at its rate and its peak rate); H.264 level
// times ten. A row whose figures come from a page other than the maker's says "medium
// confidence". Where a device takes both 720x480 at 30 and 720x576 at 25, the frame is the
// larger one, the rate the higher one, and the level the pair's (the level's macroblock rate
// keeps the two apart).
constexpr DeviceLimits kDevices[] = {
    // 3GP: 3GPP TS 26.235 (Release 6) "Packet switched conversational multimedia
    // applications; Default codecs", 6.2 Video: MPEG-4 Visual Simple Profile at Level 3, at
    // most 352x288 and 30 frames per second (H.263 Profile 0 Level 45 for the H.263 choice).
    // (medium confidence: read from a third-party copy of the document, itectec.com).
    {0, "mpeg4", "Simple", 3, 352, 288, 30, 384, 0},
    // 3G2: 3GPP2 phones follow the same video profile (medium confidence: the 3GPP2 file's
    // codec list was not found; 3GPP's limits above are used).
    {1, "mpeg4", "Simple", 3, 352, 288, 30, 384, 0},
    // AVI DivX: no device; the level announced covers the stream (Simple Profile, up to 6).
    {23, "mpeg4", "Simple", 6, 0, 0, 0, 0, 0},
    // AVI XviD: no device; the level announced covers the stream (libxvid writes Simple
    // Profile pictures here: no B-frames, no quarter-pel).
    {24, "libxvid", "Simple", 6, 0, 0, 0, 0, 0},
    // iPhone: Apple, "iPhone OS Technology Overview", Media Player framework: "MPEG-4 video,
    // up to 2.5 Mbps, 640 by 480 pixels, 30 frames per second, Simple Profile with AAC-LC
    // audio up to 160 Kbps". Quoted at
    // https://newbetuts.com/1535836-video-file-formats-supported-in-iphone
    // (medium confidence: a quotation). 640x480 at 30 needs level 4a.
    {18, "mpeg4", "Simple", 4, 640, 480, 30, 2500, 160},
    // iPod (fifth generation): Apple's iPod technical data, MPEG-4 "up to 2.5 Mbps, 480 x 480
    // pixels, 30 frames per second, Simple Profile", AAC-LC up to 160 Kbps. Quoted in "What
    // Format Do Videos Have to be for the iPod?",
    // https://itstillworks.com/format-videos-ipod-13077.html
    // (medium confidence). 480x480 at 30 needs level 4a.
    {3, "mpeg4", "Simple", 4, 480, 480, 30, 2500, 160},
    // iPod Touch: the same player as the iPhone's (the row above; medium confidence).
    {13, "mpeg4", "Simple", 4, 640, 480, 30, 2500, 160},
    // Apple TV (first generation): "MPEG-4: up to 3 Mbps, Simple Profile with AAC-LC audio up
    // to 160 Kbps (maximum resolution: 720 by 432 pixels at 30 fps)". Quoted at
    // https://lesapples.com/pregunta/45533/ (medium confidence). 720x432 at 30 needs level 5.
    // The figure is an area (1215 macroblocks): the entry's one frame, 640x480 (1200), is
    // within it and is the largest frame here.
    {10, "mpeg4", "Simple", 5, 640, 480, 30, 3000, 160},
    // Archos AV500 / GMini 402 and AV700: MPEG-4 Simple Profile at DVD resolution (720x480 at
    // 30, 720x576 at 25), 2.5 Mbps (medium confidence: the maker's sheet was not found; the
    // players of this family as reviewed, e.g.
    // http://www.mp3newswire.net/stories/2003/Archosav320review.html).
    {63, "mpeg4", "Simple", 5, 720, 576, 30, 2500, 0},
    {64, "mpeg4", "Simple", 5, 720, 576, 30, 2500, 0},
    // BlackBerry MPEG-4: RIM, "Supported Media Types for BlackBerry Smartphones" (per model;
    // named at
    // https://wprny.com/nyc-video-company/smartphone-video/blackberry-smartphone-streaming-video-settings/),
    // Curve 8300 class: MPEG-4 Simple Profile, 320x240 at 30, 768 kbps (medium confidence:
    // the list itself was not found). 320x240 at 30 with 768 kbps needs level 4a.
    {67, "mpeg4", "Simple", 4, 320, 240, 30, 768, 0},
    // BlackBerry AVI: H.263 Profile 0 (Baseline) at 176x144 (the same list; medium
    // confidence). A Baseline H.263 stream names neither its profile nor a level.
    {68, "h263", "", 0, 176, 144, 30, 512, 0},
    // BlackBerry 3GP: a 3GPP player (the 3GP row's source; medium confidence).
    {69, "mpeg4", "Simple", 3, 352, 288, 30, 384, 0},
    // Creative Zen Vision: Creative, "ZEN / ZEN Vision Series - Video Encoding Guidelines"
    // (version 2, 13 September 2007),
    // https://scribd.com/document/653540486/ZEN-Vision-Series-Video-Encoding-Guidelines:
    // MPEG-4 Simple Profile (DivX, XviD) in AVI; 640x480 at 30, 2.5 Mbps (medium confidence:
    // the figures were not in the part of the guide found).
    {65, "mpeg4", "Simple", 4, 640, 480, 30, 2500, 0},
    // iRiver PMP-100: MPEG-4 (DivX, XviD) in AVI at 640x480, 30 frames a second, 2.5 Mbps
    // (medium confidence: no published sheet found; the Zen Vision's figures).
    {66, "mpeg4", "Simple", 4, 640, 480, 30, 2500, 0},
    // PSP: "PSP" system user guide, video: MPEG-4 Simple Profile up to 768 kbps, 480x272 (system
    // software 3.x; 320x240 and 368x208 before). Quoted in "The Basics of Video Playing in PSP",
    // http://sony-psp-tips-tricks.blogspot.com/2008/01/basics-of-video-playing-in-psp.html and
    // http://www.homerepairforum.com/forum/25050-post8.html (medium confidence). 480x272 at
    // 30 needs level 4a.
    {53, "mpeg4", "Simple", 4, 480, 272, 30, 768, 0},
    // PS3: H.264 High Profile up to level 4.1, 1920x1080 (medium confidence: the maker's
    // support page was not found; the entry writes at most 720x576 at 29.97).
    {58, "libx264", "High", 41, 1920, 1080, 30, 0, 0},
    // Xbox360 MPEG4: Xbox "December 2007 Video Playback FAQ", question 3: MPEG-4 Part 2,
    // "Simple & Advanced Simple Profile", "5 Mbps with resolutions of 1280 x 720 at 30fps",
    // 2-channel AAC-LC with no bit rate limit. Quoted at
    // https://nextgenupdate.com/forums/xbox-360/193515-xbox-video-formats-1.html and
    // https://dylanbeattie.net/2008/02/09/encoding-videos-for-x-box-360-using.html (medium
    // confidence). 1280x720 at 30 needs Simple level 6.
    {71, "mpeg4", "Simple", 6, 1280, 720, 30, 5000, 0},
    // Xbox360 WMV: the same FAQ, question 4: WMV7 (WMV1), WMV8 (WMV2), WMV9 and VC-1 up to
    // level 3, 15 Mbps at 1920x1080 and 30 fps (medium confidence, as above).
    {72, "wmv2", "", 0, 1920, 1080, 30, 15000, 0},
    // Xbox360 AVI: the same FAQ, question 1: AVI with MPEG-4 Part 2 Simple and Advanced Simple
    // Profile, 5 Mbps at 1280x720 and 30 fps (medium confidence, as above).
    {73, "mpeg4", "Simple", 6, 1280, 720, 30, 5000, 0},
    // Xbox360 MPEG2: Microsoft, "Supported Media Types for the Media Center Extender" (Windows
    // XP Media Center Edition SDK), Xbox 360: "MPEG-2, Maximum resolution of 1920x1080
    // (1080i)", http://msdn2.microsoft.com/en-us/library/aa468508(v=msdn.10). The MPEG-2
    // encoder announces its own profile and level; no bit rate is stated.
    {74, "mpeg2video", "Main", 0, 1920, 1080, 30, 0, 0},
    // Zune MPEG4 (Zune 4, 8, 80 GB): Microsoft's Zune format sheet: "MPEG-4 Part 2 video -
    // Simple Profile up to 2.5 Mbps peak video bit rate; 720 pixels x 480 pixels up to 30
    // frames per second (or 720 pixels x 576 pixels up to 25 frames per second)"; AAC up to
    // 320 Kbps. Quoted at http://www.dcemu.co.uk/vbulletin/threads/234595 (medium
    // confidence); Microsoft's own page: "Supported Formats for Zune 4GB, Zune 8GB, and Zune
    // 80GB", http://www.zune.net/en-US/support/usersguide/podcasts/create.htm.
    {49, "mpeg4", "Simple", 5, 720, 576, 30, 2500, 320},
    // Zune WMV: the same sheet: "Windows Media Video - Main and Simple Profile, CBR or VBR, up
    // to 3.0 Mbps peak video bit rate", 720x480 at 30 (720x576 at 25). That is WMV9; the
    // libraries here encode only WMV7 and WMV8 (wmv1, wmv2), so the entry keeps WMV8 within
    // the sheet's size, rate and bit rate (medium confidence that the player takes WMV8).
    {50, "wmv2", "", 0, 720, 576, 30, 3000, 320},
};

} // namespace

std::span<const DeviceLimits> DeviceLimitTable() {
    return kDevices;
}

const DeviceLimits* FindDeviceLimits(int profileKind) {
    for (const DeviceLimits& row : kDevices)
        if (row.ProfileKind == profileKind)
            return &row;
    return nullptr;
}

void ApplyDeviceLimits(const DeviceLimits& limits, hosting::TOutputOptions& options) {
    std::string ext;
    if (limits.MaxWidth > 0 && limits.MaxHeight > 0)
        ext += "maxsize=" + std::to_string(limits.MaxWidth) + "x" +
               std::to_string(limits.MaxHeight) + "\n";
    if (limits.MaxFrameRate > 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", limits.MaxFrameRate);
        ext += std::string("maxfps=") + rate + "\n";
    }
    options.ExtOptions = ext + options.ExtOptions;
    if (limits.MaxVideoKbps > 0) {
        const int peak = limits.MaxVideoKbps * 1000;
        if (options.VideoBitrate > peak)
            options.VideoBitrate = peak;
        if (options.MaxRate <= 0 || options.MaxRate > peak)
            options.MaxRate = peak;
        // A second of the peak: the encoders that take a peak need a buffer with it.
        if (options.BufferSize <= 0 || options.BufferSize > options.MaxRate)
            options.BufferSize = options.MaxRate;
    }
    if (limits.MaxAudioKbps > 0 && options.AudioBitrate > limits.MaxAudioKbps * 1000)
        options.AudioBitrate = limits.MaxAudioKbps * 1000;
}

} // namespace corvina::profiles
