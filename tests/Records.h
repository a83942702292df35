#pragma once

// The record lines a run writes, as the tests compare them. Every record starts
// with its stamp (time, host, version) and has every key, the ones the run has
// no figure for empty: the line's form is tested on its own, so the tests of
// what a run did compare the record without its stamp and without empty keys.

#include "ZelnorVersion.h"

#include <regex>
#include <sstream>
#include <string>

/// `out` with each record line's stamp taken off (a stamp that is not "time=<UTC
/// ISO 8601> host=testhost version=<this version>" is left, so the comparison
/// fails) and its empty keys left out; other lines as they are.
inline std::string compactRecords(const std::string& out)
{
    static const std::regex stamp("^time=[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z host=testhost "
                                  "version=" ZELNOR_VERSION_TEXT " ");
    std::string compact;
    std::istringstream lines(out);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        compact += first ? "" : "\n";
        first = false;
        std::smatch match;
        if (!std::regex_search(line, match, stamp)) {
            compact += line;
            continue;
        }
        std::istringstream words(match.suffix().str());
        std::string word;
        std::string kept;
        while (words >> word) {
            if (word.back() != '=') {
                kept += (kept.empty() ? "" : " ") + word;
            }
        }
        compact += kept;
    }
    if (!out.empty() && out.back() == '\n') {
        compact += "\n";
    }
    return compact;
}
