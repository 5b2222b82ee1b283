// The process-wide lock around every codec open and close and every stream probe.
#pragma once

#include <mutex>

namespace corvina::engine {

std::mutex& CodecLock();

} // namespace corvina::engine
