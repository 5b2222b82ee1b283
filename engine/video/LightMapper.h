// HDR (PQ, HLG) and wide-gamut pictures to the SDR BT.709 light every output carries.
#pragma once

#include "engine/video/Colour.h"

#include <cstdint>
#include <vector>

namespace corvina::engine {

// The brightest light the picture holds, cd/m²: its content light level, else its mastering
// display's peak, else 1000.
double PeakLuminance(const AVFrame& frame);

// HDR (PQ, HLG) and wide-gamut pictures to SDR BT.709 light. Content up to the HDR reference
// white (203 cd/m²) keeps its light; only the highlights above roll off, and colours outside
// BT.709 move towards grey of the same luminance, keeping their hue; colours inside BT.709 and
// below the highlights pass unchanged. The mapping from the source's Y'CbCr to the output's
// is computed once per job as a 3D table and interpolated per pixel where it bends little;
// near BT.709's edge (where a channel a colour lacks would be lifted) each pixel's light is
// computed on its own.
class LightMapper {
public:
    // The pictures Map reads: 10-bit 4:2:0 in the source's matrix and range.
    static constexpr AVPixelFormat kInputFormat = AV_PIX_FMT_YUV420P10;

    LightMapper(const ColourDescription& source, const ColourDescription& output, double peakNits);

    // Whether Map writes this format (8-bit planar YUV, 4:2:0, 4:2:2 or 4:4:4).
    static bool Writes(AVPixelFormat format);
    // Rows [firstRow, endRow) of src (kInputFormat) into dst, planes of `format` (Writes) as
    // large as src. firstRow and endRow fall on chroma rows of the output. Dithered. Separate
    // row ranges may be mapped at once on several threads.
    void Map(const AVFrame& src, uint8_t* const dst[4], const int dstLinesize[4],
             AVPixelFormat format, int firstRow, int endRow) const;

    // Whether Map takes 4:2:0 blocks eight at a time (the processor has AVX2 and it is
    // allowed); the pictures written are the same either way. Tests and benchmarks turn it
    // off to compare; it holds for the whole process.
    static bool WideBlocks();
    static void AllowWideBlocks(bool allow);

private:
    // A function of 0..1 as a table with linear interpolation between its entries.
    struct Curve {
        std::vector<float> Values;
        float operator()(float x) const;
    };

    // Source R'G'B' (0..1 each) to light in BT.709's primaries, relative to reference white:
    // negative outside BT.709, above 1 in highlights.
    void ToLight(const float rgb[3], float light[3]) const;
    // Light to the output's R'G'B' (0..1): colours outside BT.709 brought in, highlights
    // rolled off.
    void ToSignal(float light[3], float signal[3]) const;
    // The output's Y', Cb and Cr as 8-bit codes (unrounded) for the source's 10-bit codes;
    // `clear`, if given, tells whether the light keeps away from BT.709's edge.
    void Codes(float y, float cb, float cr, float codes[3], bool* clear) const;
    void BuildTable();
    // One chroma sample's pixels while a picture is mapped, and where they go (Colour.cpp).
    struct Block;
    // Pixels close in light, and pixels across a strong edge (see Map).
    void MapStraightBlock(const Block& b, int mean) const;
    void MapEdgeBlock(const Block& b) const;
    struct RowSpan;
    struct Wide; // eight blocks' exact light at a time (LightMapper.cpp)
    void MapBlock(const RowSpan& s, int x0, int cx) const;
    void MapBlockApart(const RowSpan& s, int x0, int cx) const;
    // The span's leading blocks eight at a time; returns the first column it left.
    int MapWide(const RowSpan& s) const;

    // Source: 10-bit codes to Y' 0..1 and Cb, Cr -0.5..0.5, then to R'G'B'.
    float yOffset_ = 64, yScale_ = 1.0f / 876, cScale_ = 1.0f / 896;
    float crToR_ = 0, cbToG_ = 0, crToG_ = 0, cbToB_ = 0;
    Curve toLinear_;    // signal to light (relative to reference white; HLG: scene light)
    bool hlg_ = false;  // HLG: the display's system gamma is applied on the luminance
    Curve hlgGain_;     // Ys -> peak/203 * Ys^(gamma - 1)
    Curve hlgDarkGain_; // the same for Ys below kHlgDarkEnd, over Ys / kHlgDarkEnd
    static constexpr float kHlgDarkEnd = 1.0f / 512;
    float srcLuma_[3] = {};
    float gamut_[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    float knee_ = 1, peak_ = 1; // highlights above knee (x reference white) roll off to 1
    Curve toSignal_;            // light 0..1 to the BT.709 signal
    // Output: R'G'B' to Y'CbCr in 8-bit codes.
    float outKr_ = 0.299f, outKb_ = 0.114f;
    float outY0_ = 16, outYScale_ = 219, outCScale_ = 224;
    // The output's Y', Cb and Cr as 8-bit codes times 64 at the nodes of a grid over the
    // source's codes, luma slowest. A node's three codes lie together, with whether the cell
    // it opens has a node at or beyond BT.709's edge (where the codes bend too much to be
    // interpolated), so that one vector operation weighs a pair of nodes in all three.
    struct Node {
        uint16_t Y, Cb, Cr, Bends;
    };
    std::vector<Node> table_;
    std::vector<uint16_t> planes_; // Y (with the bend flag), Cb, Cr: planeSize_ entries each
    size_t planeSize_ = 0;
};

} // namespace corvina::engine
