/*
 * Draws reference stills into planar YUV frames and tags an encoder context with what those
 * numbers mean. DrawStill samples Bars, or Scene for any other Look, at each pixel centre as SDR
 * R'G'B'. For HLG and PQ it turns that into BT.2020 HDR signal through ToHdr. It writes luma per
 * pixel with the coefficients CodingOf picks, and sums chroma per subsampled sample, writing the
 * averages at the end. TagColour should get the same Light so that the tags match the matrix and
 * range used.
 */
#include "fixture_stills.h"

#include "binding/Binding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace corvina::fixtures {

namespace {

using Rgb = std::array<double, 3>;

constexpr double kReferenceWhite = 203.0; // cd/m²: where SDR white goes in HDR
constexpr double kHlgPeak = 1000.0;
constexpr double kHlgGamma = 1.2;

// SDR R'G'B' (0..1) of the picture at (u, v), shares of the width and height.
Rgb Bars(double u, double v) {
    // 75% bars above, full-strength primaries, white and black below.
    static constexpr Rgb kTop[] = {{0.75, 0.75, 0.75}, {0.75, 0.75, 0}, {0, 0.75, 0.75},
                                   {0, 0.75, 0},       {0.75, 0, 0.75}, {0.75, 0, 0},
                                   {0, 0, 0.75}};
    static constexpr Rgb kBottom[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    // The top two thirds hold seven bars and the bottom third five patches; for example, u = 0.5
    // gives 3.5, which picks bar 3, and min keeps u near 1 in range.
    if (v < 2.0 / 3)
        return kTop[std::min(6, static_cast<int>(u * 7))];
    return kBottom[std::min(4, static_cast<int>(u * 5))];
}

// Hues across, light from top to bottom, saturation rising to the right of a grey strip:
// smooth everywhere, so that scaling changes it as little as possible.
Rgb Scene(double u, double v) {
    // Light runs from 1.0 at the top row down to 0.06 at the bottom.
    const double light = 0.06 + 0.94 * (1 - v);
    // The left tenth is the grey strip; after it, saturation goes from 0.25 up to 0.7.
    const double saturation = u < 0.1 ? 0 : 0.2 + 0.5 * u;
    Rgb c;
    for (int k = 0; k < 3; k++) {
        // Each channel's cosine is a third of a turn apart, so the hue goes once round across the
        // width.
        const double wheel = 0.5 + 0.5 * std::cos(2 * std::numbers::pi * (u - k / 3.0));
        c[k] = light * (1 - saturation + saturation * wheel);
    }
    return c;
}

double PqFromNits(double nits) {
    constexpr double m1 = 2610.0 / 16384, m2 = 2523.0 / 4096 * 128;
    constexpr double c1 = 3424.0 / 4096, c2 = 2413.0 / 4096 * 32, c3 = 2392.0 / 4096 * 32;
    // Negative light is clamped to zero, since a fractional power of a negative number is NaN;
    // 10000 cd/m² maps to 1.
    const double y = std::pow(std::max(nits, 0.0) / 10000, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
}

double HlgFromScene(double e) {
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    // Scene light up to 1/12 takes the square-root segment, and the rest the log segment.
    return e <= 1.0 / 12 ? std::sqrt(3 * std::max(e, 0.0)) : a * std::log(12 * e - b) + c;
}

// SDR BT.709 R'G'B' to HDR BT.2020 R'G'B': the SDR display's light (BT.1886) with its white
// at 203 cd/m², in BT.2020's primaries, then PQ's or HLG's signal.
Rgb ToHdr(const Rgb& sdr, Light light) {
    static constexpr double k709To2020[3][3] = {{0.627404, 0.329283, 0.043313},
                                                {0.069097, 0.919540, 0.011362},
                                                {0.016391, 0.088013, 0.895595}};
    Rgb lin, wide;
    for (int k = 0; k < 3; k++)
        lin[k] = std::pow(sdr[k], 2.4) * kReferenceWhite;
    for (int k = 0; k < 3; k++)
        wide[k] = k709To2020[k][0] * lin[0] + k709To2020[k][1] * lin[1] + k709To2020[k][2] * lin[2];
    Rgb out;
    if (light == Light::Pq) {
        for (int k = 0; k < 3; k++)
            out[k] = PqFromNits(wide[k]);
        return out;
    }
    // HLG: undo the display's system gamma on the luminance, then the camera's curve.
    const double yd = 0.2627 * wide[0] + 0.6780 * wide[1] + 0.0593 * wide[2];
    // With gamma 1.2 the exponent is -1/6, so yd = 203 gives a gain of about 1.30; yd of 0 gets a
    // gain of 0 instead of pow(0, negative).
    const double gain = yd > 0 ? std::pow(yd / kHlgPeak, (1 - kHlgGamma) / kHlgGamma) : 0;
    for (int k = 0; k < 3; k++)
        out[k] = HlgFromScene(wide[k] / kHlgPeak * gain);
    return out;
}

struct Coding {
    double kr, kb;
    bool full;
};

Coding CodingOf(Light light, int height) {
    switch (light) {
    case Light::Bt709:
        return {0.2126, 0.0722, false};
    case Light::FullRange:
        return {0.299, 0.114, true};
    case Light::Hlg:
    case Light::Pq:
        return {0.2627, 0.0593, false};
    default:
        // Untagged pictures get BT.709 coefficients from 720 lines up and BT.601 coefficients
        // below that, both limited range.
        return height >= 720 ? Coding{0.2126, 0.0722, false} : Coding{0.299, 0.114, false};
    }
}

} // namespace

void DrawStill(AVFrame* f, Look look, Light light) {
    const AVPixFmtDescriptor* d =
        ff::util.av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    if (!d || d->nb_components < 3 || (d->flags & AV_PIX_FMT_FLAG_RGB))
        throw std::runtime_error("still pictures need planar YUV");
    const int depth = d->comp[0].depth;
    // For 10 bits, top is 1023 and scale is 4, so the 8-bit levels 16 to 235 become 64 to 940.
    const double top = (1 << depth) - 1, scale = (1 << (depth - 8));
    const Coding c = CodingOf(light, f->height);
    const int w = f->width, h = f->height;
    // This is ceiling division by the subsampling: w = 641 with log2 1 gives 321 chroma columns.
    const int cw = -((-w) >> d->log2_chroma_w), ch = -((-h) >> d->log2_chroma_h);
    std::vector<double> cb(static_cast<size_t>(cw) * ch), cr(cb.size()), n(cb.size());
    auto put = [&](int plane, int x, int y, double value) {
        const auto code =
            static_cast<int>(std::clamp(std::lround(value), 0L, static_cast<long>(top)));
        uint8_t* row = f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane];
        // Above 8 bits each sample takes two bytes, in native order.
        if (depth > 8)
            reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(code);
        else
            row[x] = static_cast<uint8_t>(code);
    };
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            Rgb p = look == Look::Bars ? Bars(u, v) : Scene(u, v);
            if (light == Light::Hlg || light == Light::Pq)
                p = ToHdr(p, light);
            const double luma = c.kr * p[0] + (1 - c.kr - c.kb) * p[1] + c.kb * p[2];
            put(0, x, y, c.full ? luma * top : (16 + 219 * luma) * scale);
            const size_t i = static_cast<size_t>(y >> d->log2_chroma_h) * cw +
                             static_cast<size_t>(x >> d->log2_chroma_w);
            // Colour differences are scaled to -0.5..0.5 before averaging.
            cb[i] += (p[2] - luma) / (2 * (1 - c.kb));
            cr[i] += (p[0] - luma) / (2 * (1 - c.kr));
            n[i] += 1;
        }
    }
    const double mid = 128 * scale;
    for (int y = 0; y < ch; y++)
        for (int x = 0; x < cw; x++) {
            const size_t i = static_cast<size_t>(y) * cw + x;
            // Limited-range chroma spans 224 codes around mid, as in 16 to 240 at 8 bits.
            const double span = c.full ? top : 224 * scale;
            put(1, x, y, mid + span * cb[i] / n[i]);
            put(2, x, y, mid + span * cr[i] / n[i]);
        }
}

// FullRange sets only the matrix and range, and Untagged sets nothing, so those fields keep
// whatever the context already holds.
void TagColour(AVCodecContext* ctx, Light light) {
    switch (light) {
    case Light::Bt709:
        ctx->colorspace = AVCOL_SPC_BT709;
        ctx->color_primaries = AVCOL_PRI_BT709;
        ctx->color_trc = AVCOL_TRC_BT709;
        ctx->color_range = AVCOL_RANGE_MPEG;
        break;
    case Light::FullRange:
        ctx->colorspace = AVCOL_SPC_BT470BG;
        ctx->color_range = AVCOL_RANGE_JPEG;
        break;
    case Light::Hlg:
    case Light::Pq:
        ctx->colorspace = AVCOL_SPC_BT2020_NCL;
        ctx->color_primaries = AVCOL_PRI_BT2020;
        ctx->color_trc = light == Light::Hlg ? AVCOL_TRC_ARIB_STD_B67 : AVCOL_TRC_SMPTE2084;
        ctx->color_range = AVCOL_RANGE_MPEG;
        break;
    default:
        break;
    }
}

} // namespace corvina::fixtures
