// Levels of the engine's log event.
#pragma once

namespace corvina::engine {

inline constexpr int kLevelEnd = -1;  // the message that ends a run
inline constexpr int kLevelError = 0; // errors that do not stop the run
inline constexpr int kLevelInfo = 1;  // information and warnings
inline constexpr int kLevelDebug = 2; // debug detail

} // namespace corvina::engine
