#include "engine/output/PictureShape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace corvina::engine {

namespace {

// Sizes and borders stay even: 4:2:0 chroma has one sample per two lines and columns.
int Even(double value) {
    const int even = static_cast<int>(std::lround(value / 2)) * 2;
    return even < 2 ? 2 : even;
}

bool Listed(const char* name, std::initializer_list<std::string_view> names) {
    if (!name)
        return false;
    // A muxer may carry several names ("mov,mp4,m4a,3gp,3g2,mj2"): any one counts.
    const std::string_view text(name);
    for (std::string_view n : names)
        if (text == n)
            return true;
    return false;
}

} // namespace

bool SignalsPixelShape(const char* codecName, const char* muxerName) {
    return Listed(codecName, {"mpeg4", "libxvid", "libx264", "h264"}) &&
           Listed(muxerName, {"mp4", "mov", "ipod", "matroska", "avi"});
}

float FixedFrameAspect(const char* codecName, const char* muxerName, int width, int height) {
    if (Listed(muxerName, {"svcd"}))
        return 4.0f / 3.0f;
    if (Listed(codecName, {"h263"}) && height > 0)
        return static_cast<float>(width) * 12 / 11 / height;
    return 0.0f;
}

Size WithinLargest(int width, int height, int maxWidth, int maxHeight) {
    if (maxWidth <= 0 || maxHeight <= 0 || width <= 0 || height <= 0 ||
        (width <= maxWidth && height <= maxHeight))
        return {width, height};
    // Whole numbers, rounded down to even, so neither side passes its limit.
    auto evenDown = [](int64_t v) { return std::max(2, static_cast<int>(v) & ~1); };
    if (int64_t{width} * maxHeight >= int64_t{height} * maxWidth)
        return {evenDown(maxWidth), evenDown(int64_t{height} * maxWidth / width)};
    return {evenDown(int64_t{width} * maxHeight / height), evenDown(maxHeight)};
}

Shape FitPicture(const ShapeRequest& r) {
    Shape shape;
    shape.Width = r.Width;
    shape.Height = r.Height;
    if (r.Width <= 0 || r.Height <= 0)
        return shape;
    const double frameShape = static_cast<double>(r.Width) / r.Height;
    const double picture = r.PictureAspect > 0 ? r.PictureAspect : frameShape;
    if (r.SignalsPixelShape && !r.Letterbox) {
        shape.PixelAspect = picture / frameShape;
        return shape;
    }
    if (!r.SizeGiven && !r.Letterbox && r.FrameAspect <= 0) {
        // Square pixels at the displayed shape: the height stays, the width follows.
        shape.Width = Even(r.Height * picture);
        return shape;
    }
    const double frame = r.FrameAspect > 0 ? r.FrameAspect : frameShape;
    shape.PixelAspect = frame / frameShape;
    if (std::fabs(picture / frame - 1) < 0.005)
        return shape; // fits already: no border of a line or two
    if (picture > frame) {
        const int inner = std::min(r.Height, Even(r.Height * frame / picture));
        shape.PadTop = ((r.Height - inner) / 2) & ~1;
        shape.PadBottom = r.Height - inner - shape.PadTop;
    } else {
        const int inner = std::min(r.Width, Even(r.Width * picture / frame));
        shape.PadLeft = ((r.Width - inner) / 2) & ~1;
        shape.PadRight = r.Width - inner - shape.PadLeft;
    }
    return shape;
}

} // namespace corvina::engine
