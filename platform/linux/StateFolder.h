#pragma once

// The user's state and settings folders on Linux: small files the program
// keeps between runs.

#include "platform/Platform.h"

#include <string>
#include <string_view>

namespace linuxos {

/// The program's folder there: $XDG_STATE_HOME/zelnor when that is an absolute
/// path, else $HOME/.local/state/zelnor (the password database's home when HOME
/// is not set); empty when no home is known.
std::string stateFolder();

/// The program's settings folder: $XDG_CONFIG_HOME/zelnor when that is an
/// absolute path, else $HOME/.config/zelnor; empty when no home is known.
std::string settingsFolder();

/// The session's autostart folder (XDG autostart): $XDG_CONFIG_HOME/autostart,
/// else $HOME/.config/autostart; empty when no home is known.
std::string autostartFolder();

/// Reads `name` in `folder`, at most `most` bytes (a longer file is not
/// read): never follows a link, never waits on a FIFO.
os::StateFile readStateFile(const std::string& folder, const std::string& name, size_t most = os::kStateFileBytes);

/// Writes `text` to a new private file in `folder` (created 0700 with any missing
/// parents), flushes it and renames it over `name`. Empty when written, else why not.
std::u16string writeStateFile(const std::string& folder, const std::string& name, std::string_view text);

/// The most a shared file holds; a longer one is not read.
constexpr size_t kSharedFileCap = 65536;

/// The same for a folder shared with other users (a collector's): the folder
/// is neither made nor required to be this user's; the file written is
/// readable by everyone (0644).
os::StateFile readSharedFile(const std::string& folder, const std::string& name);
std::u16string writeSharedFile(const std::string& folder, const std::string& name, std::string_view text);

} // namespace linuxos
