#include "engine/audio/ChannelLayout.h"

#include "binding/Binding.h"

namespace corvina::engine {

OwnedLayout& OwnedLayout::operator=(OwnedLayout&& other) noexcept {
    if (this != &other) {
        Reset();
        layout_ = other.layout_;
        other.layout_ = {};
    }
    return *this;
}

OwnedLayout::~OwnedLayout() {
    Reset();
}

void OwnedLayout::Reset() {
    if (layout_.order != AV_CHANNEL_ORDER_UNSPEC || layout_.nb_channels != 0)
        ff::util.av_channel_layout_uninit(&layout_);
    layout_ = {};
}

bool OwnedLayout::Same(const AVChannelLayout& other) const {
    return ff::util.av_channel_layout_compare(&layout_, &other) == 0;
}

bool KnownLayout(const AVChannelLayout& layout, int channels) {
    if (channels <= 0 || layout.nb_channels != channels)
        return false;
    switch (layout.order) {
    case AV_CHANNEL_ORDER_NATIVE:
        return layout.u.mask != 0;
    case AV_CHANNEL_ORDER_CUSTOM:
        return layout.u.map != nullptr;
    default:
        return false; // unspecified: only a count; ambisonic: not speakers to mix down
    }
}

void ChooseSourceLayout(const AVChannelLayout& decoded, const AVChannelLayout& container,
                        int channels, OwnedLayout& out) {
    out.Reset();
    const AVChannelLayout* from = KnownLayout(decoded, channels)     ? &decoded
                                  : KnownLayout(container, channels) ? &container
                                                                     : nullptr;
    if (!from || ff::util.av_channel_layout_copy(&out.Mutable(), from) < 0) {
        out.Reset();
        ff::util.av_channel_layout_default(&out.Mutable(), channels);
    }
}

} // namespace corvina::engine
