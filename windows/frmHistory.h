#pragma once

// frmHistory, the history window: the usage over the last 24 hours or 7 days,
// drawn by the program, each release marked with what it gained.

#include "memory/MHistory.h"
#include "platform/Forms.h"

#include <cstdint>
#include <memory>
#include <vector>

class frmHistory {
public:
    frmHistory();
    ~frmHistory();
    frmHistory(const frmHistory&) = delete;
    frmHistory& operator=(const frmHistory&) = delete;

    /// Draws `entries` up to `now` (seconds since 1970) over the span chosen.
    void ShowHistory(const std::vector<HistoryEntry>& entries, int64_t now);
    void cmdDay_Click();
    void cmdWeek_Click();
    void cmdClose_Click();

    /// The span shown: 24 hours, or 7 days.
    int64_t Span() const { return m_span; }

    std::unique_ptr<forms::Window> Me;
    forms::PictureBox* picPlot;
    forms::CommandButton* cmdDay;
    forms::CommandButton* cmdWeek;
    forms::CommandButton* cmdClose;

private:
    void draw();

    std::vector<HistoryEntry> m_entries;
    int64_t m_now = 0;
    int64_t m_span = 24 * 3600;
};
