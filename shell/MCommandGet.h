#pragma once

// MCommandGet, the command-line switch reader ("/AUTO=" and the like).

#include <cstdint>
#include <optional>
#include <string>

/// Mode that makes a missing key an error shown to the user.
constexpr int16_t kCommandRequired = -1;

/// Pulls the value of the switch `key` (for example "/AUTO=") out of
/// `commandLine`: from the end of the key to the next "/" or the end of the line,
/// nothing trimmed. Positions are 16-bit: a key found past their reach leaves
/// `value` as passed in. A missing key gives the empty text, or, in required mode,
/// a message and the end of the program.
void GetCommandValue(int16_t mode, const std::u16string& commandLine, const std::u16string& key, std::u16string& value);

/// The GNU-style options of a command line (the "/X=" switches cannot carry a
/// path: a value ends at the next "/").
struct GnuOptions {
    /// The command line with the options and the spaces before each taken out,
    /// for the "/X=" switches.
    std::u16string rest;
    /// "--textfile-dir=DIR" or "--textfile-dir DIR": the folder for the metrics
    /// file; empty when the option had no value.
    std::optional<std::u16string> textfileDir;
    /// "--no-window": an unattended run that opens no window even where a
    /// display is there (a service's session, a task run as the system).
    bool noWindow = false;
    /// "--register-task", "--unregister-task": the machine's hourly task
    /// registered (with the line's /ABOVE= and --textfile-dir) or removed.
    enum class Task { None, Register, Unregister } task = Task::None;
};

/// Takes the options Zelnor knows out of `commandLine`, wherever they stand. A
/// word runs to the next space or tab outside double quotes; the quotes
/// themselves are dropped ("--textfile-dir=\"C:\\Program Files\\x\"").
/// Every other word stays where it was.
GnuOptions TakeGnuOptions(const std::u16string& commandLine);
