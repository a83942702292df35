#pragma once

// The kernel's out-of-memory preference for this process.

#include <functional>
#include <optional>

namespace linuxos {

// The kernel's preference for ending this process when memory runs out
// (/proc/self/oom_score_adj), raised only while the release holds memory.
namespace oomscore {

/// Raises the preference to the highest, remembering the value it had. False when
/// it could not be written.
bool raise();

/// Puts back the value remembered by raise(); an unprivileged process may lower
/// its preference back to where it started.
void restore();

/// Runs `start` with the preference the process had before raise(), so a program
/// started by `start` inherits that one, never the raised value.
void whileOriginal(const std::function<void()>& start);

/// The current value; nullopt when it cannot be read.
std::optional<int> current();

} // namespace oomscore

} // namespace linuxos
