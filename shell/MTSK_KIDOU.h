#pragma once

// MTSK_KIDOU, the document launcher: opens a document, or starts a program, through the shell.

#include "platform/Platform.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

/// An error inside the launcher (a position past the reach of 16 bits).
struct LaunchError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Where a document path leads: the file and the working directory to open it in.
struct ResolvedDocument {
    std::u16string file;
    std::u16string directory;
};

/// Resolves `path` (backslash form): leading "..\" steps climb from the program
/// directory, a bare name is taken from it. nullopt where it leads nowhere (more
/// steps than the program directory has levels, or a last backslash inside the
/// steps). Throws LaunchError on a 16-bit position overflow.
std::optional<ResolvedDocument> ResolveDocumentPath(const std::u16string& path, const std::u16string& programDir);

/// Starts a program with arguments ("...\EDIT.EXE /X") directly, or opens any
/// other document through the desktop's association. `result`: 0 when the start
/// was accepted, 2 when the file was not found, nothing could open it, or nothing
/// was started. Throws LaunchError on a 16-bit position overflow.
void LaunchDocument(os::HWND owner, const std::u16string& path, int16_t& result);
