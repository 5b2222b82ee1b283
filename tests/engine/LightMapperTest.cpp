// HDR light to SDR: what lies below the reference white keeps its light, highlights roll off
// without clipping, and colours outside BT.709 keep their hue. Flat PQ pictures of one colour
// go through the mapper; the output is read back as BT.709 limited range, BT.1886 light.
#include "engine/video/LightMapper.h"

#include "binding/Binding.h"
#include "binding/Handles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace corvina::engine {
namespace {

using Rgb = std::array<double, 3>;

constexpr double kWhiteNits = 203;
const ColourDescription kPq{AVCOL_SPC_BT2020_NCL, AVCOL_RANGE_MPEG, AVCOL_PRI_BT2020,
                            AVCOL_TRC_SMPTE2084};
const ColourDescription kHd{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCOL_PRI_BT709, AVCOL_TRC_BT709};

double PqSignal(double nits) {
    const double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    const double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double y = std::pow(nits / 10000, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

// A flat 4x4 PQ picture of BT.2020 light `nits` (per channel) through the mapper; the
// output's light per channel, 1 being SDR white.
Rgb MapLight(const Rgb& nits, double peak = 1000) {
    ff::FramePtr frame = ff::MakeFrame();
    frame->format = LightMapper::kInputFormat;
    frame->width = frame->height = 4;
    EXPECT_GE(ff::util.av_frame_get_buffer(frame.get(), 0), 0);
    Rgb e;
    for (int k = 0; k < 3; k++)
        e[k] = PqSignal(nits[k]);
    const double y = 0.2627 * e[0] + 0.6780 * e[1] + 0.0593 * e[2];
    const int codes[3] = {static_cast<int>(std::lround(64 + 876 * y)),
                          static_cast<int>(std::lround(512 + 896 * (e[2] - y) / 1.8814)),
                          static_cast<int>(std::lround(512 + 896 * (e[0] - y) / 1.4746))};
    for (int p = 0; p < 3; p++)
        for (int r = 0; r < (p ? 2 : 4); r++)
            for (int c = 0; c < (p ? 2 : 4); c++)
                reinterpret_cast<uint16_t*>(frame->data[p] + r * frame->linesize[p])[c] =
                    static_cast<uint16_t>(codes[p]);

    std::vector<uint8_t> planes[3] = {std::vector<uint8_t>(16), std::vector<uint8_t>(4),
                                      std::vector<uint8_t>(4)};
    uint8_t* dst[4] = {planes[0].data(), planes[1].data(), planes[2].data(), nullptr};
    const int linesize[4] = {4, 2, 2, 0};
    const LightMapper mapper(kPq, kHd, peak);
    mapper.Map(*frame, dst, linesize, AV_PIX_FMT_YUV420P, 0, 4);

    // Averages undo the dither.
    double ys = 0, cbs = 0, crs = 0;
    for (uint8_t v : planes[0])
        ys += v;
    for (int i = 0; i < 4; i++)
        cbs += planes[1][i], crs += planes[2][i];
    const double yv = (ys / 16 - 16) / 219, cb = (cbs / 4 - 128) / 224, cr = (crs / 4 - 128) / 224;
    const Rgb signal{yv + 1.5748 * cr, yv - 0.1873 * cb - 0.4681 * cr, yv + 1.8556 * cb};
    Rgb light;
    for (int k = 0; k < 3; k++)
        light[k] = std::pow(std::max(signal[k], 0.0), 2.4);
    return light;
}

Rgb Grey(double nits) {
    return Rgb{nits, nits, nits};
}

TEST(LightMapper, KeepsLightBelowWhiteAndRollsOffHighlights) {
    test::RequireLibraries();
    // Below the reference white: SDR light = HDR light / 203 cd/m².
    for (const double nits : {5.0, 50.0, 100.0, 160.0})
        EXPECT_NEAR(MapLight(Grey(nits))[1], nits / kWhiteNits, 0.015 + 0.03 * nits / kWhiteNits)
            << nits << " cd/m²";
    // White itself is (nearly) white; brighter light rises towards white, never past it.
    double last = MapLight(Grey(kWhiteNits))[1];
    EXPECT_GT(last, 0.9);
    for (const double nits : {400.0, 1000.0, 4000.0}) {
        const double now = MapLight(Grey(nits))[1];
        EXPECT_GE(now, last - 0.01) << nits << " cd/m²";
        EXPECT_LE(now, 1.0 + 0.01) << nits << " cd/m²";
        last = now;
    }
}

TEST(LightMapper, ColoursOutsideBt709KeepTheirHue) {
    test::RequireLibraries();
    // A BT.2020 green-cyan well outside BT.709: in BT.709 its red is negative. Clipping red
    // alone would turn the hue (the blue-to-green balance below goes from -0.59 to -1.32);
    // moving towards grey keeps it.
    const Rgb wide{0, 0.3 * kWhiteNits, 0.15 * kWhiteNits};
    constexpr double k2020To709[3][3] = {{1.660491, -0.587641, -0.072850},
                                         {-0.124550, 1.132900, -0.008349},
                                         {-0.018151, -0.100579, 1.118730}};
    Rgb narrow;
    for (int i = 0; i < 3; i++)
        narrow[i] =
            k2020To709[i][0] * wide[0] + k2020To709[i][1] * wide[1] + k2020To709[i][2] * wide[2];
    auto balance = [](const Rgb& c) {
        const double y = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
        return (c[2] - y) / (c[1] - y);
    };
    ASSERT_LT(narrow[0], 0);
    const Rgb out = MapLight(wide);
    EXPECT_NEAR(balance(out), balance(narrow), 0.12);
    EXPECT_LT(out[0], 0.01); // red goes to nothing, not below
}

// Where the processor lets the mapper take eight blocks at a time, it writes the very bytes
// it writes one block at a time: on HLG and PQ, limited and full range, over smooth light,
// grain, edges, black, highlights at the table's top, saturated colours and codes above 10
// bits, a width that leaves a tail
// of blocks, an odd height, and a picture mapped in two parts at once as a job does.
TEST(LightMapper, EightBlocksAtATimeWriteWhatOneAtATimeWrites) {
    test::RequireLibraries();
    if (!LightMapper::WideBlocks())
        GTEST_SKIP() << "this processor maps one block at a time only";
    constexpr int kWidth = 1000, kHeight = 65;
    ff::FramePtr frame = ff::MakeFrame();
    frame->format = LightMapper::kInputFormat;
    frame->width = kWidth;
    frame->height = kHeight;
    ASSERT_GE(ff::util.av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(7);
    auto at = [&](int plane, int row, int x) -> uint16_t& {
        return reinterpret_cast<uint16_t*>(frame->data[plane] + row * frame->linesize[plane])[x];
    };
    for (int row = 0; row < kHeight; row++)
        for (int x = 0; x < kWidth; x++) {
            const int band = x / 100; // ten kinds of light across the picture
            const int noise = static_cast<int>(random() % 17) - 8;
            const int value = band == 0   ? 64 + noise / 4                           // black
                              : band == 1 ? 4 * x - 300 + noise                      // a ramp
                              : band == 2 ? (x % 7 < 3 ? 100 : 900) + noise          // edges
                              : band == 3 ? static_cast<int>(random() % 65536)       // anything
                              : band == 9 ? 940 + (3 * x + 5 * row) % 84 + noise / 4 // highlights
                                          : 70 + (band * 97 + row * 3) % 880 + noise;
            at(0, row, x) = static_cast<uint16_t>(std::clamp(value, 0, 65535));
        }
    for (int row = 0; row < (kHeight + 1) / 2; row++)
        for (int x = 0; x < kWidth / 2; x++)
            for (int plane = 1; plane < 3; plane++) {
                const int band = x / 50;
                const int spread = band < 4 ? 24 : band < 8 ? 200 : 512;
                const int code = 512 + static_cast<int>(random() % (2 * spread)) - spread;
                // Beside light close in its blocks, now and then chroma beyond 10 bits.
                const bool wild = band == 3 || (band == 8 && x % 5 == 0);
                at(plane, row, x) = static_cast<uint16_t>(wild ? 1024 + random() % 64512
                                                               : std::clamp(code, 0, 1023));
            }
    for (const AVColorTransferCharacteristic transfer :
         {AVCOL_TRC_ARIB_STD_B67, AVCOL_TRC_SMPTE2084})
        for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
            const LightMapper mapper({AVCOL_SPC_BT2020_NCL, range, AVCOL_PRI_BT2020, transfer}, kHd,
                                     1000);
            std::vector<uint8_t> out[2];
            for (const bool wide : {true, false}) {
                LightMapper::AllowWideBlocks(wide);
                std::vector<uint8_t>& planes = out[wide ? 0 : 1];
                planes.assign(kWidth * kHeight + 2 * (kWidth / 2) * ((kHeight + 1) / 2), 0);
                uint8_t* dst[4] = {
                    planes.data(), planes.data() + kWidth * kHeight,
                    planes.data() + kWidth * kHeight + (kWidth / 2) * ((kHeight + 1) / 2), nullptr};
                const int linesize[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
                mapper.Map(*frame, dst, linesize, AV_PIX_FMT_YUV420P, 0, 34);
                mapper.Map(*frame, dst, linesize, AV_PIX_FMT_YUV420P, 34, kHeight);
            }
            LightMapper::AllowWideBlocks(true);
            size_t differ = 0, first = 0;
            for (size_t i = out[0].size(); i-- > 0;)
                if (out[0][i] != out[1][i])
                    differ++, first = i;
            EXPECT_EQ(differ, 0u) << "transfer " << transfer << ", range " << range
                                  << ": first at byte " << first;
        }
}

// A damaged stream's codes beyond 10 bits count as the top code: a picture of them maps as
// one of 1023s does, on either path (taken as they were, a colour whose light still rises at
// the table's top overflowed the arithmetic).
TEST(LightMapper, CodesBeyondTenBitsCountAsTheTopCode) {
    test::RequireLibraries();
    constexpr int kWidth = 40, kHeight = 4;
    const LightMapper mapper(kPq, kHd, 1000);
    std::vector<uint8_t> out[2];
    for (const int luma : {1023, 65535}) {
        ff::FramePtr frame = ff::MakeFrame();
        frame->format = LightMapper::kInputFormat;
        frame->width = kWidth;
        frame->height = kHeight;
        ASSERT_GE(ff::util.av_frame_get_buffer(frame.get(), 0), 0);
        for (int p = 0; p < 3; p++)
            for (int r = 0; r < (p ? kHeight / 2 : kHeight); r++)
                for (int x = 0; x < (p ? kWidth / 2 : kWidth); x++)
                    reinterpret_cast<uint16_t*>(frame->data[p] + r * frame->linesize[p])[x] =
                        static_cast<uint16_t>(p == 1   ? 300
                                              : p == 2 ? 700
                                                       : luma - (x % 3 == 0 && luma > 1023));
        for (const bool wide : {true, false}) {
            LightMapper::AllowWideBlocks(wide);
            std::vector<uint8_t> planes(kWidth * kHeight * 3 / 2);
            uint8_t* dst[4] = {planes.data(), planes.data() + kWidth * kHeight,
                               planes.data() + kWidth * kHeight * 5 / 4, nullptr};
            const int linesize[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
            mapper.Map(*frame, dst, linesize, AV_PIX_FMT_YUV420P, 0, kHeight);
            if (luma == 1023 && wide)
                out[0] = planes;
            else
                EXPECT_EQ(planes, out[0])
                    << "luma " << luma << (wide ? ", eight" : ", one") << " block(s) at a time";
        }
        LightMapper::AllowWideBlocks(true);
    }
}

// Limited-range 8-bit Y'CbCr codes of an R'G'B' colour under a matrix's luma weights.
std::array<int, 3> Codes(double r, double g, double b, double kr, double kb) {
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    return {static_cast<int>(std::lround(16 + 219 * y)),
            static_cast<int>(std::lround(128 + 224 * (b - y) / (2 * (1 - kb)))),
            static_cast<int>(std::lround(128 + 224 * (r - y) / (2 * (1 - kr))))};
}

// A BT.709 picture re-matrixed as BT.601 (and back) holds the same colours: every sample within
// a code of the other matrix's codes for them, in flat areas and beside a colour edge alike.
TEST(MatrixChange, GivesTheOtherMatrixsCodesForTheSameColours) {
    const std::array<std::array<double, 3>, 4> colours = {
        {{0.8, 0.2, 0.1}, {0.1, 0.6, 0.9}, {0.5, 0.5, 0.5}, {0.9, 0.9, 0.2}}};
    for (const bool toSd : {true, false}) {
        const double fromKr = toSd ? 0.2126 : 0.299, fromKb = toSd ? 0.0722 : 0.114;
        const double toKr = toSd ? 0.299 : 0.2126, toKb = toSd ? 0.114 : 0.0722;
        for (const auto& c : colours) {
            // 16x8 luma, 8x4 chroma, one colour throughout.
            const std::array<int, 3> from = Codes(c[0], c[1], c[2], fromKr, fromKb);
            const std::array<int, 3> want = Codes(c[0], c[1], c[2], toKr, toKb);
            std::vector<uint8_t> y(16 * 8, static_cast<uint8_t>(from[0]));
            std::vector<uint8_t> cb(8 * 4, static_cast<uint8_t>(from[1]));
            std::vector<uint8_t> cr(8 * 4, static_cast<uint8_t>(from[2]));
            uint8_t* const data[3] = {y.data(), cb.data(), cr.data()};
            const int linesize[3] = {16, 8, 8};
            MatrixChange change(toSd ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M,
                                toSd ? AVCOL_SPC_SMPTE170M : AVCOL_SPC_BT709);
            change.Apply(data, linesize, 16, 8);
            for (const uint8_t v : y)
                EXPECT_NEAR(v, want[0], 1) << "luma, to BT.601: " << toSd;
            for (const uint8_t v : cb)
                EXPECT_NEAR(v, want[1], 1) << "Cb, to BT.601: " << toSd;
            for (const uint8_t v : cr)
                EXPECT_NEAR(v, want[2], 1) << "Cr, to BT.601: " << toSd;
        }
    }
    // Beside a colour edge the luma's change follows the chroma's siting: on a chroma sample it
    // is that sample's change; the luma sample midway between the edge's two chroma columns
    // takes the mean of theirs, so the edge shows no step that the source did not have.
    const std::array<double, 3> red = colours[0], blue = colours[1];
    const std::array<int, 3> fromRed = Codes(red[0], red[1], red[2], 0.2126, 0.0722),
                             fromBlue = Codes(blue[0], blue[1], blue[2], 0.2126, 0.0722);
    const int redChange = Codes(red[0], red[1], red[2], 0.299, 0.114)[0] - fromRed[0];
    const int blueChange = Codes(blue[0], blue[1], blue[2], 0.299, 0.114)[0] - fromBlue[0];
    std::vector<uint8_t> y(16 * 8), cb(8 * 4), cr(8 * 4);
    for (int row = 0; row < 8; row++)
        for (int x = 0; x < 16; x++)
            y[row * 16 + x] = static_cast<uint8_t>(x < 8 ? fromRed[0] : fromBlue[0]);
    for (int row = 0; row < 4; row++)
        for (int x = 0; x < 8; x++) {
            cb[row * 8 + x] = static_cast<uint8_t>(x < 4 ? fromRed[1] : fromBlue[1]);
            cr[row * 8 + x] = static_cast<uint8_t>(x < 4 ? fromRed[2] : fromBlue[2]);
        }
    uint8_t* const data[3] = {y.data(), cb.data(), cr.data()};
    const int linesize[3] = {16, 8, 8};
    MatrixChange(AVCOL_SPC_BT709, AVCOL_SPC_SMPTE170M).Apply(data, linesize, 16, 8);
    for (int row = 0; row < 8; row++) {
        const uint8_t* line = y.data() + row * 16;
        EXPECT_NEAR(line[6], fromRed[0] + redChange, 1) << "row " << row;
        EXPECT_NEAR(line[7], fromRed[0] + (redChange + blueChange) / 2.0, 1) << "row " << row;
        EXPECT_NEAR(line[8], fromBlue[0] + blueChange, 1) << "row " << row;
        EXPECT_NEAR(line[15], fromBlue[0] + blueChange, 1) << "row " << row;
    }

    EXPECT_TRUE(MatrixChange::Applies(AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
                                      {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_MPEG}));
    EXPECT_FALSE(MatrixChange::Applies(AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709,
                                       {AVCOL_SPC_BT709, AVCOL_RANGE_MPEG}));
    EXPECT_FALSE(MatrixChange::Applies(AV_PIX_FMT_YUVJ420P, AVCOL_SPC_BT709,
                                       {AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG}));
}

} // namespace
} // namespace corvina::engine
