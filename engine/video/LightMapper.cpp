#include "engine/video/LightMapper.h"

#include "binding/Binding.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Eight blocks at a time where the processor has AVX2 (asked at run time).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CORVINA_WIDE_LIGHT_MAP 1
#include <atomic>
#include <immintrin.h>
#else
#define CORVINA_WIDE_LIGHT_MAP 0
#endif

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace corvina::engine {

namespace {

constexpr double kReferenceWhite = 203.0; // cd/m², ITU-R BT.2408
constexpr double kHlgPeak = 1000.0;       // the nominal display HLG is graded for
constexpr double kSdrGamma = 2.4;         // BT.1886
// Highlights above this share of reference white roll off; below it the light is kept. A
// knee a little under white leaves room for the roll-off to stay smooth.
constexpr float kKnee = 0.9f;

double PqToNits(double e) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    const double p = std::pow(std::clamp(e, 0.0, 1.0), 1 / m2);
    return 10000.0 * std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

double HlgToScene(double e) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    e = std::clamp(e, 0.0, 1.0);
    return e <= 0.5 ? e * e / 3 : (std::exp((e - c) / a) + b) / 12;
}

} // namespace

double PeakLuminance(const AVFrame& frame) {
    double peak = 0;
    if (const AVFrameSideData* sd =
            ff::util.av_frame_get_side_data(&frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL)) {
        if (sd->size >= sizeof(AVContentLightMetadata))
            peak = reinterpret_cast<const AVContentLightMetadata*>(sd->data)->MaxCLL;
    }
    if (peak <= 0) {
        if (const AVFrameSideData* sd =
                ff::util.av_frame_get_side_data(&frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA)) {
            const auto* m = reinterpret_cast<const AVMasteringDisplayMetadata*>(sd->data);
            if (sd->size >= sizeof(AVMasteringDisplayMetadata) && m->has_luminance &&
                m->max_luminance.den > 0)
                peak = av_q2d(m->max_luminance);
        }
    }
    // A peak below reference white, or beyond what PQ can carry, is not believable.
    return peak >= kReferenceWhite && peak <= 10000 ? peak : kHlgPeak;
}

float LightMapper::Curve::operator()(float x) const {
    const auto last = static_cast<float>(Values.size() - 2);
    const float f = std::clamp(x, 0.0f, 1.0f) * last;
    const auto i = static_cast<size_t>(f);
    const float t = f - static_cast<float>(i);
    return Values[i] + t * (Values[i + 1] - Values[i]);
}

namespace {

template <class Fn> std::vector<float> Table(size_t entries, Fn fn) {
    std::vector<float> v(entries + 1);
    for (size_t i = 0; i < entries; i++)
        v[i] = static_cast<float>(fn(static_cast<double>(i) / static_cast<double>(entries - 1)));
    v[entries] = v[entries - 1]; // lets 1.0 interpolate without a bounds check
    return v;
}

// A channel weaker than this share of the colour's strongest (in light) lies where the
// output's signal rises too steeply to be interpolated between nodes: a colour at BT.709's
// edge would gain some of the channel it lacks (cyan 00bdbe came out 26bcbc). Greys, dark or
// bright, and the roll-off's knee (whose slope is continuous) interpolate well.
constexpr float kClearShare = 0.02f;

} // namespace

LightMapper::LightMapper(const ColourDescription& source, const ColourDescription& output,
                         double peakNits) {
    if (source.Range == AVCOL_RANGE_JPEG)
        yOffset_ = 0, yScale_ = 1.0f / 1023, cScale_ = 1.0f / 1023;
    float kr = 0, kb = 0;
    LumaWeights(source.Matrix, kr, kb);
    const float kg = 1 - kr - kb;
    crToR_ = 2 * (1 - kr);
    cbToB_ = 2 * (1 - kb);
    cbToG_ = -kb * cbToB_ / kg;
    crToG_ = -kr * crToR_ / kg;

    // Fine enough that the light between entries is straight to well under a code.
    constexpr size_t kEntries = 8192;
    double peak = 1; // of the source's light, in reference whites
    if (source.Transfer == AVCOL_TRC_SMPTE2084) {
        toLinear_.Values = Table(kEntries, [](double e) { return PqToNits(e) / kReferenceWhite; });
        peak = peakNits / kReferenceWhite;
    } else if (source.Transfer == AVCOL_TRC_ARIB_STD_B67) {
        toLinear_.Values = Table(kEntries, HlgToScene);
        hlg_ = true;
        LumaWeights(AVCOL_SPC_BT2020_NCL, srcLuma_[0], srcLuma_[2]);
        srcLuma_[1] = 1 - srcLuma_[0] - srcLuma_[2];
        // BT.2100's display gamma for the nominal peak, on the luminance (the OOTF): 1.2 at
        // 1000 cd/m², where 75% HLG is the reference white.
        const double gamma = 1.2 + 0.42 * std::log10(kHlgPeak / 1000);
        auto gain = [gamma](double ys) {
            return kHlgPeak / kReferenceWhite * std::pow(ys, gamma - 1);
        };
        hlgGain_.Values = Table(kEntries, gain);
        hlgDarkGain_.Values = Table(kEntries, [&](double x) { return gain(x * kHlgDarkEnd); });
        peak = kHlgPeak / kReferenceWhite;
    } else {
        toLinear_.Values = Table(kEntries, [](double e) { return std::pow(e, kSdrGamma); });
    }
    if (source.Primaries == AVCOL_PRI_BT2020) {
        static constexpr float kBt2020To709[3][3] = {{1.660491f, -0.587641f, -0.072850f},
                                                     {-0.124550f, 1.132900f, -0.008349f},
                                                     {-0.018151f, -0.100579f, 1.118730f}};
        std::copy(&kBt2020To709[0][0], &kBt2020To709[0][0] + 9, &gamut_[0][0]);
    }
    if (peak > 1) {
        knee_ = kKnee;
        peak_ = static_cast<float>(peak);
    }
    toSignal_.Values = Table(16384, [](double l) { return std::pow(l, 1 / kSdrGamma); });

    LumaWeights(output.Matrix, outKr_, outKb_);
    if (output.Range == AVCOL_RANGE_JPEG)
        outY0_ = 0, outYScale_ = 255, outCScale_ = 255;
    BuildTable();
}

bool LightMapper::Writes(AVPixelFormat format) {
    const AVPixFmtDescriptor* d = ff::util.av_pix_fmt_desc_get(format);
    if (!d || d->nb_components != 3 || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    for (int c = 0; c < 3; c++)
        if (d->comp[c].depth != 8 || d->comp[c].plane != c || d->comp[c].step != 1)
            return false;
    return d->log2_chroma_w <= 1 && d->log2_chroma_h <= 1;
}

inline void LightMapper::ToLight(const float rgb[3], float light[3]) const {
    float c[3] = {toLinear_(rgb[0]), toLinear_(rgb[1]), toLinear_(rgb[2])};
    if (hlg_) {
        const float ys = srcLuma_[0] * c[0] + srcLuma_[1] * c[1] + srcLuma_[2] * c[2];
        // Ys^(gamma - 1) rises too steeply near black for the table's first entries: the
        // darkest light has a finer table of its own.
        const float gain = ys >= kHlgDarkEnd ? hlgGain_(ys) : hlgDarkGain_(ys * (1 / kHlgDarkEnd));
        c[0] *= gain, c[1] *= gain, c[2] *= gain;
    }
    for (int i = 0; i < 3; i++)
        light[i] = gamut_[i][0] * c[0] + gamut_[i][1] * c[1] + gamut_[i][2] * c[2];
}

inline void LightMapper::ToSignal(float l[3], float signal[3]) const {
    // Outside BT.709: towards grey of the same luminance until no channel is negative, so
    // the hue stays (clipping each channel on its own would turn it). A colour on BT.709's
    // edge lies a hair either side of it once rounded to the source's codes: that hair is
    // clipped, or moving to grey would lift the colour's other missing channel (green 00bd00
    // came out 00be15).
    const float lo = std::min({l[0], l[1], l[2]});
    if (lo < 0) {
        const float luma = 0.2126f * l[0] + 0.7152f * l[1] + 0.0722f * l[2];
        const float hair = 0.01f * std::max(luma, 0.0f);
        if (lo < -hair) {
            const float s = luma > 0 ? (luma + hair) / (luma - lo) : 0;
            for (int i = 0; i < 3; i++)
                l[i] = luma + s * (l[i] - luma);
        }
        for (int i = 0; i < 3; i++)
            l[i] = std::max(l[i], 0.0f);
    }
    // Highlights roll off on the brightest channel, which scales all three alike.
    const float hi = std::max({l[0], l[1], l[2]});
    if (hi > knee_) {
        const float d = hi - knee_;
        const float h = 1 - knee_, span = peak_ - knee_;
        const float mapped =
            span > h ? knee_ + d / (1 + d * (1 / h - 1 / span)) : std::min(hi, 1.0f);
        const float scale = mapped / hi;
        for (int i = 0; i < 3; i++)
            l[i] *= scale;
    }
    for (int i = 0; i < 3; i++)
        signal[i] = toSignal_(l[i]);
}

namespace {

// The table's grid over the source's 10-bit codes: every 16th code of each. (Every 32nd chroma
// code cost PQ pictures 7 dB: PQ light bends too fast between such nodes.)
constexpr int kLumaShift = 4, kChromaShift = 4;
constexpr int kLumaNodes = (1024 >> kLumaShift) + 1, kChromaNodes = (1024 >> kChromaShift) + 1;
constexpr int kLumaStep = 1 << kLumaShift, kChromaStep = 1 << kChromaShift;
constexpr int kFixed = 64; // output codes are kept times this in the table

constexpr size_t kCbStride = kChromaNodes;
constexpr size_t kLumaStride = static_cast<size_t>(kChromaNodes) * kChromaNodes;

// A 4x4 ordered dither in table units, so that gradients of the deeper source stay free of
// bands in 8 bits.
constexpr int kDither[4][4] = {
    {2, 34, 10, 42}, {50, 18, 58, 26}, {14, 46, 6, 38}, {62, 30, 54, 22}};

uint8_t Code(int fixed, int dither) {
    return static_cast<uint8_t>(std::clamp((fixed + dither) / kFixed, 0, 255));
}

uint8_t Code(float code, int dither) {
    return Code(static_cast<int>(code * kFixed), dither);
}

} // namespace

void LightMapper::Codes(float y, float cb, float cr, float codes[3], bool* clear) const {
    const float yv = (y - yOffset_) * yScale_;
    const float cbv = (cb - 512) * cScale_, crv = (cr - 512) * cScale_;
    const float source[3] = {yv + crToR_ * crv, yv + cbToG_ * cbv + crToG_ * crv,
                             yv + cbToB_ * cbv};
    float light[3], rgb[3];
    ToLight(source, light);
    if (clear)
        *clear = std::min({light[0], light[1], light[2]}) >=
                 kClearShare * std::max({light[0], light[1], light[2]});
    ToSignal(light, rgb);
    const float outKg = 1 - outKr_ - outKb_;
    const float luma = outKr_ * rgb[0] + outKg * rgb[1] + outKb_ * rgb[2];
    codes[0] = outY0_ + outYScale_ * luma;
    codes[1] = 128 + outCScale_ / (2 * (1 - outKb_)) * (rgb[2] - luma);
    codes[2] = 128 + outCScale_ / (2 * (1 - outKr_)) * (rgb[0] - luma);
}

void LightMapper::BuildTable() {
    const size_t nodes = static_cast<size_t>(kLumaNodes) * kChromaNodes * kChromaNodes;
    table_.assign(nodes, Node{});
    std::vector<uint8_t> clear(nodes);
    auto fixed = [](float code) {
        return static_cast<uint16_t>(std::clamp(std::lround(code * kFixed), 0L, 255L * kFixed));
    };
    size_t i = 0;
    for (int yi = 0; yi < kLumaNodes; yi++)
        for (int ci = 0; ci < kChromaNodes; ci++)
            for (int ri = 0; ri < kChromaNodes; ri++, i++) {
                float codes[3];
                bool isClear = false;
                Codes(static_cast<float>(yi * kLumaStep), static_cast<float>(ci * kChromaStep),
                      static_cast<float>(ri * kChromaStep), codes, &isClear);
                clear[i] = isClear;
                table_[i] = Node{fixed(codes[0]), fixed(codes[1]), fixed(codes[2]), 0};
            }
    for (size_t yi = 0; yi + 1 < kLumaNodes; yi++)
        for (size_t ci = 0; ci + 1 < kChromaNodes; ci++)
            for (size_t ri = 0; ri + 1 < kChromaNodes; ri++) {
                const size_t n = yi * kLumaStride + ci * kCbStride + ri;
                bool all = true;
                for (const size_t corner : {n, n + 1, n + kCbStride, n + kCbStride + 1})
                    all = all && clear[corner] && clear[corner + kLumaStride];
                table_[n].Bends = !all;
            }
    // The same nodes as three planes of 16-bit codes for MapWide, a cell's bend flag in the
    // top bit of its first node's Y. (A pair read starts at most one node before a plane's end.)
    planeSize_ = nodes;
    planes_.assign(3 * planeSize_, 0);
    for (size_t n = 0; n < nodes; n++) {
        planes_[n] = static_cast<uint16_t>(table_[n].Y | (table_[n].Bends ? 0x8000 : 0));
        planes_[planeSize_ + n] = table_[n].Cb;
        planes_[2 * planeSize_ + n] = table_[n].Cr;
    }
}

namespace {

// Where a block's chroma falls in the grid: its first node and the weights of the four nodes
// around it (they add up to 2^(2 * kChromaShift)).
struct ChromaCell {
    size_t Offset;
    int W00, W01, W10, W11;
};

ChromaCell CellOf(int cb, int cr) {
    cb = std::clamp(cb, 0, 1023), cr = std::clamp(cr, 0, 1023);
    const int fc = cb & (kChromaStep - 1), fr = cr & (kChromaStep - 1);
    const auto cbNode = static_cast<size_t>(cb >> kChromaShift);
    const auto crNode = static_cast<size_t>(cr >> kChromaShift);
    return ChromaCell{cbNode * kCbStride + crNode, (kChromaStep - fc) * (kChromaStep - fr),
                      (kChromaStep - fc) * fr, fc * (kChromaStep - fr), fc * fr};
}

// The table between two luma nodes within a chroma cell, as a straight line: its value at
// the lower node and its rise to the next, both scaled by 2^(2 * kChromaShift).
struct Segment {
    int Start, Rise;
    // At `offset` codes above the lower node (may lie a little outside, on the same line).
    int At(int offset) const {
        return (Start * kLumaStep + Rise * offset) >> (2 * kChromaShift + kLumaShift);
    }
};

// The three channels' lines in a chroma cell between a luma node and the next.
struct Segments {
    Segment Y, Cb, Cr;
};

// Node is LightMapper's: four 16-bit fields, Y, Cb, Cr and the cell's bend flag.
template <class Node>
inline Segments SegmentsOf(const Node* table, const ChromaCell& c, size_t node) {
    static_assert(sizeof(Node) == 8);
    const Node* p = table + node * kLumaStride + c.Offset;
    const Node* q = p + kLumaStride;
#if defined(__SSE2__)
    // Two neighbouring nodes are 16 bytes: paired channel by channel (Y Y Cb Cb Cr Cr . .),
    // one multiply-add weighs both in every channel. Codes (< 2^14) and weights (<= 2^8) fit
    // the signed 16-bit lanes, their weighted sums 32 bits: the result is the scalar one.
    const __m128i w0 = _mm_set1_epi32(
        static_cast<int>((static_cast<unsigned>(c.W01) << 16) | static_cast<unsigned>(c.W00)));
    const __m128i w1 = _mm_set1_epi32(
        static_cast<int>((static_cast<unsigned>(c.W11) << 16) | static_cast<unsigned>(c.W10)));
    auto pair = [](const Node* at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_unpacklo_epi16(v, _mm_srli_si128(v, 8));
    };
    const __m128i lo =
        _mm_add_epi32(_mm_madd_epi16(pair(p), w0), _mm_madd_epi16(pair(p + kCbStride), w1));
    const __m128i hi =
        _mm_add_epi32(_mm_madd_epi16(pair(q), w0), _mm_madd_epi16(pair(q + kCbStride), w1));
    const __m128i rise = _mm_sub_epi32(hi, lo);
    alignas(16) int32_t start[4], up[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(start), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(up), rise);
    return Segments{{start[0], up[0]}, {start[1], up[1]}, {start[2], up[2]}};
#else
    auto line = [&](uint16_t Node::*channel) {
        const int lo = c.W00 * (p[0].*channel) + c.W01 * (p[1].*channel) +
                       c.W10 * (p[kCbStride].*channel) + c.W11 * (p[kCbStride + 1].*channel);
        const int hi = c.W00 * (q[0].*channel) + c.W01 * (q[1].*channel) +
                       c.W10 * (q[kCbStride].*channel) + c.W11 * (q[kCbStride + 1].*channel);
        return Segment{lo, hi - lo};
    };
    return Segments{line(&Node::Y), line(&Node::Cb), line(&Node::Cr)};
#endif
}

// The widest spread of light in a block that is still taken as one straight segment: two
// nodes' worth, where the mapping bends too little to matter.
constexpr int kStraightSpan = 4 * kLumaStep;

} // namespace

struct LightMapper::Block {
    int Y0, X0, Cx, Rows, Columns;
    const uint16_t* const* LumaRows;
    uint8_t* const* OutRows;
    uint8_t *CbOut, *CrOut;
    int Dither; // the chroma sample's
    int CbCode, CrCode;
    ChromaCell Cell;
    float OutKg, ToCb, ToCr;
};

// Pixels close in light (grain, gradients): the table's line through their mean, taken as
// straight across their span. Where the table bends (at BT.709's edge) the line is moved to
// pass through the exact light of the block's mean, and the block's colour is that light's.
[[gnu::always_inline]] inline void LightMapper::MapStraightBlock(const Block& b, int mean) const {
    const auto node = static_cast<size_t>(mean >> kLumaShift);
    const int base = static_cast<int>(node) << kLumaShift;
    const bool bends = table_[node * kLumaStride + b.Cell.Offset].Bends != 0;
    const Segments segments = SegmentsOf(table_.data(), b.Cell, node);
    const Segment& luma = segments.Y;
    int shift = 0;
    float exact[3];
    if (bends) {
        Codes(static_cast<float>(mean), static_cast<float>(b.CbCode), static_cast<float>(b.CrCode),
              exact, nullptr);
        shift = static_cast<int>(std::lround(exact[0] * kFixed)) - luma.At(mean - base);
    }
    // Codes beyond 10 bits (a damaged stream's) count as the top code, as in the block's mean:
    // taken as they are, they would run the line's arithmetic past an int.
    for (int r = 0; r < b.Rows; r++) {
        const int* dy = kDither[(b.Y0 + r) & 3];
        for (int x = b.X0; x < b.X0 + b.Columns; x++)
            b.OutRows[r][x] =
                Code(luma.At(std::min<int>(b.LumaRows[r][x], 1023) - base) + shift, dy[x & 3]);
    }
    if (bends) {
        b.CbOut[b.Cx] = Code(exact[1], b.Dither);
        b.CrOut[b.Cx] = Code(exact[2], b.Dither);
    } else {
        b.CbOut[b.Cx] = Code(segments.Cb.At(mean - base), b.Dither);
        b.CrOut[b.Cx] = Code(segments.Cr.At(mean - base), b.Dither);
    }
}

// Across strong edges each pixel's own light and signal; the block's colour from the mean of
// its pixels' signals.
[[gnu::always_inline]] inline void LightMapper::MapEdgeBlock(const Block& b) const {
    const float cb = (static_cast<float>(b.CbCode) - 512) * cScale_;
    const float cr = (static_cast<float>(b.CrCode) - 512) * cScale_;
    const float toR = crToR_ * cr, toG = cbToG_ * cb + crToG_ * cr, toB = cbToB_ * cb;
    float total[3] = {0, 0, 0};
    for (int r = 0; r < b.Rows; r++) {
        const int* dy = kDither[(b.Y0 + r) & 3];
        for (int x = b.X0; x < b.X0 + b.Columns; x++) {
            const float y = (static_cast<float>(b.LumaRows[r][x]) - yOffset_) * yScale_;
            const float source[3] = {y + toR, y + toG, y + toB};
            float light[3], s[3];
            ToLight(source, light);
            ToSignal(light, s);
            b.OutRows[r][x] = Code(
                outY0_ + outYScale_ * (outKr_ * s[0] + b.OutKg * s[1] + outKb_ * s[2]), dy[x & 3]);
            for (int c = 0; c < 3; c++)
                total[c] += s[c];
        }
    }
    const float share = 1.0f / static_cast<float>(b.Rows * b.Columns);
    const float r = total[0] * share, g = total[1] * share, bl = total[2] * share;
    const float y = outKr_ * r + b.OutKg * g + outKb_ * bl;
    b.CbOut[b.Cx] = Code(128 + b.ToCb * (bl - y), b.Dither);
    b.CrOut[b.Cx] = Code(128 + b.ToCr * (r - y), b.Dither);
}

// One chroma row's luma rows (one or two) while a picture is mapped, and where they go.
struct LightMapper::RowSpan {
    int Y0, Rows, BlockWidth, Width;
    const uint16_t* LumaRows[2];
    uint8_t* OutRows[2];
    const uint16_t *CbRow, *CrRow;
    uint8_t *CbOut, *CrOut;
    const int* ChromaDither;
    float OutKg, ToCb, ToCr;
};

[[gnu::always_inline]] inline void LightMapper::MapBlock(const RowSpan& s, int x0, int cx) const {
    const int cbCode = s.CbRow[x0 >> 1], crCode = s.CrRow[x0 >> 1];
    const ChromaCell cell = CellOf(cbCode, crCode);
    const int columns = std::min(s.BlockWidth, s.Width - x0);
    const int dither = s.ChromaDither[cx & 3];
    const uint16_t* const* lumaRows = s.LumaRows;
    uint8_t* const* outRows = s.OutRows;
    if (s.Rows == 2 && columns == 2 && s.BlockWidth == 2) {
        // The common 4:2:0 block, its pixels close in light, away from BT.709's edge: the
        // table's line through their mean, taken as straight across their span.
        // Byte stores may alias anything: what they need is read before the first.
        uint8_t* const out0 = outRows[0] + x0;
        uint8_t* const out1 = outRows[1] + x0;
        uint8_t* const cbOut = s.CbOut + cx;
        uint8_t* const crOut = s.CrOut + cx;
        const int* d0 = kDither[s.Y0 & 3];
        const int* d1 = kDither[(s.Y0 + 1) & 3];
        const int a = lumaRows[0][x0], b = lumaRows[0][x0 + 1];
        const int c = lumaRows[1][x0], e = lumaRows[1][x0 + 1];
        const int lo = std::min({a, b, c, e}), hi = std::max({a, b, c, e});
        const int mean = (a + b + c + e) >> 2;
        const auto node = static_cast<size_t>(mean >> kLumaShift);
        if (hi - lo <= kStraightSpan && hi <= 1023 &&
            !table_[node * kLumaStride + cell.Offset].Bends) {
            const int base = static_cast<int>(node) << kLumaShift;
            const Segments segments = SegmentsOf(table_.data(), cell, node);
            const Segment& luma = segments.Y;
            const uint8_t codes[6] = {Code(luma.At(a - base), d0[x0 & 3]),
                                      Code(luma.At(b - base), d0[(x0 + 1) & 3]),
                                      Code(luma.At(c - base), d1[x0 & 3]),
                                      Code(luma.At(e - base), d1[(x0 + 1) & 3]),
                                      Code(segments.Cb.At(mean - base), dither),
                                      Code(segments.Cr.At(mean - base), dither)};
            out0[0] = codes[0], out0[1] = codes[1], out1[0] = codes[2], out1[1] = codes[3];
            *cbOut = codes[4], *crOut = codes[5];
            return;
        }
    }
    int lo = 1023, hi = 0, sum = 0;
    for (int r = 0; r < s.Rows; r++)
        for (int x = x0; x < x0 + columns; x++) {
            const int luma = std::min<int>(lumaRows[r][x], 1023);
            lo = std::min(lo, luma), hi = std::max(hi, luma), sum += luma;
        }
    const Block block{s.Y0,    x0,     cx,     s.Rows, columns, lumaRows, outRows, s.CbOut,
                      s.CrOut, dither, cbCode, crCode, cell,    s.OutKg,  s.ToCb,  s.ToCr};
    if (hi - lo <= kStraightSpan)
        MapStraightBlock(block, sum / (s.Rows * columns));
    else
        MapEdgeBlock(block);
}

// MapBlock kept out of MapWide's loop, which calls it seldom.
[[gnu::noinline]] void LightMapper::MapBlockApart(const RowSpan& s, int x0, int cx) const {
    MapBlock(s, x0, cx);
}

#if CORVINA_WIDE_LIGHT_MAP
namespace {

// Asked once, on first use: the detection must have run before the question, which a
// static initialiser could not be sure of.
bool CpuHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}
std::atomic<bool> allowWide{true};

#define CORVINA_AVX2 [[gnu::target("avx2"), gnu::always_inline]] inline

// Eight 32-bit lanes, each repeated: lanes 0-3 (first) or 4-7 (second) into eight.
CORVINA_AVX2 __m256i Doubled(__m256i v, bool second) {
    const __m256i order = second ? _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7)
                                 : _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    return _mm256_permutevar8x32_epi32(v, order);
}

// Eight 32-bit codes (already within 16 bits) as eight bytes, clamped to 0..255.
CORVINA_AVX2 __m128i Bytes8(__m256i v) {
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return _mm_packus_epi16(words, words);
}

CORVINA_AVX2 __m256i Load8(const uint16_t* at) {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

CORVINA_AVX2 __m256i Load16(const uint16_t* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

// A row of kDither for eight columns that start at a multiple of four.
CORVINA_AVX2 __m256i DitherRow(const int* d) {
    return _mm256_setr_epi32(d[0], d[1], d[2], d[3], d[0], d[1], d[2], d[3]);
}

// Segment::At on eight lanes; start16 is the start times kLumaStep.
CORVINA_AVX2 __m256i LineAt(__m256i start16, __m256i rise, __m256i offset) {
    return _mm256_srai_epi32(_mm256_add_epi32(start16, _mm256_mullo_epi32(rise, offset)),
                             2 * kChromaShift + kLumaShift);
}

// Code on eight lanes.
CORVINA_AVX2 __m256i CodeOf(__m256i fixed, __m256i dither) {
    return _mm256_srai_epi32(_mm256_add_epi32(fixed, dither), 6);
}

// Eight blocks' lines (see Segment) of one channel: the plane's pairs of nodes at `at` and
// kCbStride beyond, at the block's luma node and the next, weighed by w0 and w1.
struct WideLine {
    __m256i Start, Rise;
};

CORVINA_AVX2 WideLine LineOf(const int* plane, __m256i at, __m256i w0, __m256i w1, __m256i mask) {
    const __m256i cbStride = _mm256_set1_epi32(static_cast<int>(kCbStride));
    const __m256i up = _mm256_add_epi32(at, _mm256_set1_epi32(static_cast<int>(kLumaStride)));
    const __m256i p0 = _mm256_and_si256(_mm256_i32gather_epi32(plane, at, 2), mask);
    const __m256i p1 =
        _mm256_and_si256(_mm256_i32gather_epi32(plane, _mm256_add_epi32(at, cbStride), 2), mask);
    const __m256i q0 = _mm256_and_si256(_mm256_i32gather_epi32(plane, up, 2), mask);
    const __m256i q1 =
        _mm256_and_si256(_mm256_i32gather_epi32(plane, _mm256_add_epi32(up, cbStride), 2), mask);
    const __m256i start = _mm256_add_epi32(_mm256_madd_epi16(p0, w0), _mm256_madd_epi16(p1, w1));
    const __m256i end = _mm256_add_epi32(_mm256_madd_epi16(q0, w0), _mm256_madd_epi16(q1, w1));
    return WideLine{start, _mm256_sub_epi32(end, start)};
}

CORVINA_AVX2 __m256 Mix(__m256 a, __m256 b, __m256 whereB) {
    return _mm256_blendv_ps(a, b, whereB);
}

} // namespace

// The exact light of eight blocks, the float steps of Codes (ToLight, ToSignal, the codes)
// one for one (in the same order; this file is built without fused multiply-adds), so that the
// codes are the same.
struct LightMapper::Wide {
    // Curve::operator() on eight lanes.
    CORVINA_AVX2 static __m256 At(const Curve& curve, __m256 x) {
        const float* values = curve.Values.data();
        const __m256 f = _mm256_mul_ps(
            _mm256_min_ps(_mm256_max_ps(x, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)),
            _mm256_set1_ps(static_cast<float>(curve.Values.size() - 2)));
        const __m256i i = _mm256_cvttps_epi32(f);
        const __m256 t = _mm256_sub_ps(f, _mm256_cvtepi32_ps(i));
        const __m256 a = _mm256_i32gather_ps(values, i, 4);
        const __m256 b = _mm256_i32gather_ps(values + 1, i, 4);
        return _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
    }

    CORVINA_AVX2 static __m256 Sum3(const float k[3], const __m256 v[3]) {
        return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(k[0]), v[0]),
                                           _mm256_mul_ps(_mm256_set1_ps(k[1]), v[1])),
                             _mm256_mul_ps(_mm256_set1_ps(k[2]), v[2]));
    }

    // The output's signal for eight blocks' mean codes (R', G', B' in s).
    CORVINA_AVX2 static void Signal(const LightMapper& m, __m256i mean, __m256i cbCode,
                                    __m256i crCode, __m256 s[3]) {
        const __m256 half = _mm256_set1_ps(512);
        const __m256 y =
            _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(mean), _mm256_set1_ps(m.yOffset_)),
                          _mm256_set1_ps(m.yScale_));
        const __m256 cScale = _mm256_set1_ps(m.cScale_);
        const __m256 cb = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(cbCode), half), cScale);
        const __m256 cr = _mm256_mul_ps(_mm256_sub_ps(_mm256_cvtepi32_ps(crCode), half), cScale);
        const __m256 source[3] = {
            _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(m.crToR_), cr)),
            _mm256_add_ps(_mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(m.cbToG_), cb)),
                          _mm256_mul_ps(_mm256_set1_ps(m.crToG_), cr)),
            _mm256_add_ps(y, _mm256_mul_ps(_mm256_set1_ps(m.cbToB_), cb))};
        // ToLight
        __m256 c[3];
        for (int i = 0; i < 3; i++)
            c[i] = At(m.toLinear_, source[i]);
        if (m.hlg_) {
            const __m256 ys = Sum3(m.srcLuma_, c);
            const __m256 bright = _mm256_cmp_ps(ys, _mm256_set1_ps(kHlgDarkEnd), _CMP_GE_OQ);
            const __m256 gain =
                Mix(At(m.hlgDarkGain_, _mm256_mul_ps(ys, _mm256_set1_ps(1 / kHlgDarkEnd))),
                    At(m.hlgGain_, ys), bright);
            for (__m256& v : c)
                v = _mm256_mul_ps(v, gain);
        }
        __m256 l[3];
        for (int i = 0; i < 3; i++)
            l[i] = Sum3(m.gamut_[i], c);
        // ToSignal
        const __m256 zero = _mm256_setzero_ps();
        const __m256 lo = _mm256_min_ps(_mm256_min_ps(l[0], l[1]), l[2]);
        const __m256 negative = _mm256_cmp_ps(lo, zero, _CMP_LT_OQ);
        if (_mm256_movemask_ps(negative)) {
            static constexpr float kLuma709[3] = {0.2126f, 0.7152f, 0.0722f};
            const __m256 luma = Sum3(kLuma709, l);
            const __m256 hair = _mm256_mul_ps(_mm256_set1_ps(0.01f), _mm256_max_ps(luma, zero));
            const __m256 pull =
                _mm256_and_ps(negative, _mm256_cmp_ps(lo, _mm256_sub_ps(zero, hair), _CMP_LT_OQ));
            const __m256 share =
                _mm256_and_ps(_mm256_cmp_ps(luma, zero, _CMP_GT_OQ),
                              _mm256_div_ps(_mm256_add_ps(luma, hair), _mm256_sub_ps(luma, lo)));
            for (__m256& v : l) {
                v = Mix(v, _mm256_add_ps(luma, _mm256_mul_ps(share, _mm256_sub_ps(v, luma))), pull);
                // std::max(v, 0): v unless below zero
                v = Mix(v, zero, _mm256_and_ps(negative, _mm256_cmp_ps(v, zero, _CMP_LT_OQ)));
            }
        }
        const __m256 hi = _mm256_max_ps(_mm256_max_ps(l[0], l[1]), l[2]);
        const __m256 knee = _mm256_set1_ps(m.knee_);
        const __m256 bright = _mm256_cmp_ps(hi, knee, _CMP_GT_OQ);
        if (_mm256_movemask_ps(bright)) {
            const float h = 1 - m.knee_, span = m.peak_ - m.knee_;
            __m256 mapped;
            if (span > h) {
                const __m256 d = _mm256_sub_ps(hi, knee);
                mapped = _mm256_add_ps(
                    knee,
                    _mm256_div_ps(
                        d, _mm256_add_ps(_mm256_set1_ps(1.0f),
                                         _mm256_mul_ps(d, _mm256_set1_ps(1 / h - 1 / span)))));
            } else {
                mapped = _mm256_min_ps(hi, _mm256_set1_ps(1.0f));
            }
            const __m256 scale = _mm256_div_ps(mapped, hi);
            for (__m256& v : l)
                v = Mix(v, _mm256_mul_ps(v, scale), bright);
        }
        for (int i = 0; i < 3; i++)
            s[i] = At(m.toSignal_, l[i]);
    }

    // MapStraightBlock's bending case for eight blocks: the exact Y' (times kFixed, rounded),
    // and the exact Cb and Cr (times kFixed, truncated), ready for Code.
    CORVINA_AVX2 static void Codes(const LightMapper& m, const RowSpan& span, __m256i mean,
                                   __m256i cbCode, __m256i crCode, __m256i codes[3]) {
        __m256 sig[3];
        Signal(m, mean, cbCode, crCode, sig);
        const float weights[3] = {m.outKr_, span.OutKg, m.outKb_};
        const __m256 y = Sum3(weights, sig);
        const __m256 fixed = _mm256_set1_ps(static_cast<float>(kFixed));
        const __m256 exact = _mm256_mul_ps(
            _mm256_add_ps(_mm256_set1_ps(m.outY0_), _mm256_mul_ps(_mm256_set1_ps(m.outYScale_), y)),
            fixed);
        // std::lround of a value that is not negative: halves round up.
        const __m256i whole = _mm256_cvttps_epi32(exact);
        const __m256 part = _mm256_sub_ps(exact, _mm256_cvtepi32_ps(whole));
        codes[0] = _mm256_sub_epi32(
            whole, _mm256_castps_si256(_mm256_cmp_ps(part, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
        const __m256 mid = _mm256_set1_ps(128);
        codes[1] = _mm256_cvttps_epi32(_mm256_mul_ps(
            _mm256_add_ps(mid, _mm256_mul_ps(_mm256_set1_ps(span.ToCb), _mm256_sub_ps(sig[2], y))),
            fixed));
        codes[2] = _mm256_cvttps_epi32(_mm256_mul_ps(
            _mm256_add_ps(mid, _mm256_mul_ps(_mm256_set1_ps(span.ToCr), _mm256_sub_ps(sig[0], y))),
            fixed));
    }
};

bool LightMapper::WideBlocks() {
    return CpuHasAvx2() && allowWide.load(std::memory_order_relaxed);
}

void LightMapper::AllowWideBlocks(bool allow) {
    allowWide.store(allow, std::memory_order_relaxed);
}

namespace {

// Eight blocks as MapWide reads them: where they fall in the table and how their light lies.
struct EightBlocks {
    __m256i CbCode, CrCode; // as stored (may pass 1023)
    __m256i W0, W1;         // chroma weights, paired (see LineOf)
    __m256i At;             // the node opening each block's cell at its luma node
    __m256i Mean, Base;     // mean luma (within 10 bits), its node's code
    __m256i Close;          // light close enough to take one line, within 10 bits
    __m256i Row0, Row1;     // the sixteen luma codes of each row
};

CORVINA_AVX2 EightBlocks ReadBlocks(const uint16_t* const luma[2], const uint16_t* cbRow,
                                    const uint16_t* crRow, int x0, int cx) {
    const __m256i lastCode = _mm256_set1_epi32(1023), cellMask = _mm256_set1_epi32(kChromaStep - 1);
    const __m256i step = _mm256_set1_epi32(kChromaStep), low16 = _mm256_set1_epi32(0xffff);
    EightBlocks b;
    b.CbCode = Load8(cbRow + cx), b.CrCode = Load8(crRow + cx);
    const __m256i cb = _mm256_min_epi32(b.CbCode, lastCode);
    const __m256i cr = _mm256_min_epi32(b.CrCode, lastCode);
    const __m256i fc = _mm256_and_si256(cb, cellMask), fr = _mm256_and_si256(cr, cellMask);
    const __m256i gc = _mm256_sub_epi32(step, fc), gr = _mm256_sub_epi32(step, fr);
    // Weights of the nodes at (Cb, Cr) and (Cb, Cr + 1), and at Cb + 1, paired.
    b.W0 = _mm256_or_si256(_mm256_mullo_epi16(gc, gr),
                           _mm256_slli_epi32(_mm256_mullo_epi16(gc, fr), 16));
    b.W1 = _mm256_or_si256(_mm256_mullo_epi16(fc, gr),
                           _mm256_slli_epi32(_mm256_mullo_epi16(fc, fr), 16));
    const __m256i cell =
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_srli_epi32(cb, kChromaShift),
                                           _mm256_set1_epi32(static_cast<int>(kCbStride))),
                         _mm256_srli_epi32(cr, kChromaShift));

    b.Row0 = Load16(luma[0] + x0), b.Row1 = Load16(luma[1] + x0);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i sum =
        _mm256_add_epi32(_mm256_madd_epi16(b.Row0, ones), _mm256_madd_epi16(b.Row1, ones));
    __m256i lo = _mm256_min_epu16(b.Row0, b.Row1), hi = _mm256_max_epu16(b.Row0, b.Row1);
    lo = _mm256_and_si256(_mm256_min_epu16(lo, _mm256_srli_epi32(lo, 16)), low16);
    hi = _mm256_and_si256(_mm256_max_epu16(hi, _mm256_srli_epi32(hi, 16)), low16);
    b.Close =
        _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(hi, lo),
                                                               _mm256_set1_epi32(kStraightSpan)),
                                            _mm256_cmpgt_epi32(hi, lastCode)),
                            _mm256_set1_epi32(-1));
    // Codes above 1023 are not Close; meanwhile their mean stays within the table.
    b.Mean = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(sum, 2), _mm256_setzero_si256()),
                              lastCode);
    const __m256i node = _mm256_srli_epi32(b.Mean, kLumaShift);
    b.Base = _mm256_slli_epi32(node, kLumaShift);
    b.At = _mm256_add_epi32(
        _mm256_madd_epi16(node, _mm256_set1_epi32(static_cast<int>(kLumaStride))), cell);
    return b;
}

// The sixteen luma codes of one row on the blocks' lines (moved by `shift`), dithered.
CORVINA_AVX2 void WriteLuma(__m256i row, const WideLine& y, __m256i base, __m256i shift,
                            __m256i dither, uint8_t* out) {
    const __m256i start16 = _mm256_slli_epi32(y.Start, kLumaShift);
    __m128i half[2];
    for (int h = 0; h < 2; h++) {
        const __m256i pixels = _mm256_cvtepu16_epi32(h ? _mm256_extracti128_si256(row, 1)
                                                       : _mm256_castsi256_si128(row));
        const __m256i fixed = LineAt(Doubled(start16, h), Doubled(y.Rise, h),
                                     _mm256_sub_epi32(pixels, Doubled(base, h)));
        half[h] = Bytes8(CodeOf(_mm256_add_epi32(fixed, Doubled(shift, h)), dither));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(half[0], half[1]));
}

} // namespace

// Eight 4:2:0 blocks at a time, lane by lane the same steps as MapBlock: blocks whose light is
// close take the table's line, and where the table bends, their mean's exact light (Wide);
// a block that is not that case (spread, luma above 1023) is mapped again by MapBlock
// afterwards. The table's nodes come by gathers from its planes, where a 32-bit read at a node
// holds that node and the next along Cr: one multiply-add weighs both.
[[gnu::target("avx2")]] int LightMapper::MapWide(const RowSpan& s) const {
    const auto* planeY = reinterpret_cast<const int*>(planes_.data());
    const auto* planeCb = reinterpret_cast<const int*>(planes_.data() + planeSize_);
    const auto* planeCr = reinterpret_cast<const int*>(planes_.data() + 2 * planeSize_);
    const __m256i all = _mm256_set1_epi32(-1);
    const __m256i bendsBit = _mm256_set1_epi32(0x8000);
    const __m256i lumaDither[2] = {DitherRow(kDither[s.Y0 & 3]),
                                   DitherRow(kDither[(s.Y0 + 1) & 3])};
    const __m256i chromaDither = DitherRow(s.ChromaDither);
    int x0 = 0;
    for (int cx = 0; x0 + 16 <= s.Width; x0 += 16, cx += 8) {
        const EightBlocks b = ReadBlocks(s.LumaRows, s.CbRow, s.CrRow, x0, cx);
        const __m256i bends = _mm256_cmpeq_epi32(
            _mm256_and_si256(_mm256_i32gather_epi32(planeY, b.At, 2), bendsBit), bendsBit);
        const WideLine y = LineOf(planeY, b.At, b.W0, b.W1, _mm256_set1_epi32(0x7fff7fff));
        const WideLine cbLine = LineOf(planeCb, b.At, b.W0, b.W1, all);
        const WideLine crLine = LineOf(planeCr, b.At, b.W0, b.W1, all);
        const __m256i offset = _mm256_sub_epi32(b.Mean, b.Base);
        __m256i cbFixed = LineAt(_mm256_slli_epi32(cbLine.Start, kLumaShift), cbLine.Rise, offset);
        __m256i crFixed = LineAt(_mm256_slli_epi32(crLine.Start, kLumaShift), crLine.Rise, offset);
        // Where the table bends, the exact light of the mean (from the chroma codes as stored,
        // as MapStraightBlock takes them).
        const __m256i exact = _mm256_and_si256(b.Close, bends);
        __m256i shift = _mm256_setzero_si256();
        if (_mm256_movemask_epi8(exact)) {
            __m256i exactCodes[3];
            Wide::Codes(*this, s, b.Mean, b.CbCode, b.CrCode, exactCodes);
            const __m256i onLine = LineAt(_mm256_slli_epi32(y.Start, kLumaShift), y.Rise, offset);
            shift = _mm256_and_si256(exact, _mm256_sub_epi32(exactCodes[0], onLine));
            cbFixed = _mm256_blendv_epi8(cbFixed, exactCodes[1], exact);
            crFixed = _mm256_blendv_epi8(crFixed, exactCodes[2], exact);
        }
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s.CbOut + cx),
                         Bytes8(CodeOf(cbFixed, chromaDither)));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(s.CrOut + cx),
                         Bytes8(CodeOf(crFixed, chromaDither)));
        WriteLuma(b.Row0, y, b.Base, shift, lumaDither[0], s.OutRows[0] + x0);
        WriteLuma(b.Row1, y, b.Base, shift, lumaDither[1], s.OutRows[1] + x0);

        const __m256i taken =
            _mm256_and_si256(b.Close, _mm256_or_si256(exact, _mm256_andnot_si256(bends, all)));
        const auto mapped = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(taken)));
        for (int k = 0; k < 8; k++)
            if (!(mapped & (1u << k)))
                MapBlockApart(s, x0 + 2 * k, cx + k);
    }
    return x0;
}
#else
bool LightMapper::WideBlocks() {
    return false;
}

void LightMapper::AllowWideBlocks(bool) {}
#endif

void LightMapper::Map(const AVFrame& src, uint8_t* const dst[4], const int dstLinesize[4],
                      AVPixelFormat format, int firstRow, int endRow) const {
    const AVPixFmtDescriptor* d = ff::util.av_pix_fmt_desc_get(format);
    const int bw = 1 << d->log2_chroma_w, bh = 1 << d->log2_chroma_h;
    const int width = src.width;
    endRow = std::min(endRow, src.height);
    const bool wide = WideBlocks() && bw == 2 && bh == 2;
    RowSpan s{};
    s.BlockWidth = bw;
    s.Width = width;
    s.OutKg = 1 - outKr_ - outKb_;
    s.ToCb = outCScale_ / (2 * (1 - outKb_));
    s.ToCr = outCScale_ / (2 * (1 - outKr_));
    for (int y0 = firstRow; y0 < endRow; y0 += bh) {
        const int srcChromaRow = y0 >> 1;
        s.Y0 = y0;
        s.CbRow = reinterpret_cast<const uint16_t*>(
            src.data[1] + static_cast<ptrdiff_t>(srcChromaRow) * src.linesize[1]);
        s.CrRow = reinterpret_cast<const uint16_t*>(
            src.data[2] + static_cast<ptrdiff_t>(srcChromaRow) * src.linesize[2]);
        s.CbOut = dst[1] + static_cast<ptrdiff_t>(y0 / bh) * dstLinesize[1];
        s.CrOut = dst[2] + static_cast<ptrdiff_t>(y0 / bh) * dstLinesize[2];
        s.ChromaDither = kDither[(y0 / bh) & 3];
        s.Rows = std::min(y0 + bh, endRow) - y0;
        for (int r = 0; r < s.Rows; r++) {
            s.LumaRows[r] = reinterpret_cast<const uint16_t*>(
                src.data[0] + static_cast<ptrdiff_t>(y0 + r) * src.linesize[0]);
            s.OutRows[r] = dst[0] + static_cast<ptrdiff_t>(y0 + r) * dstLinesize[0];
        }
        int x0 = 0;
#if CORVINA_WIDE_LIGHT_MAP
        if (wide && s.Rows == 2)
            x0 = MapWide(s);
#endif
        // A copy that no call sees, so that the loop keeps its fields in registers.
        const RowSpan rest = s;
        for (int cx = x0 / bw; x0 < width; x0 += bw, cx++)
            MapBlock(rest, x0, cx);
    }
    (void)wide;
}

} // namespace corvina::engine
