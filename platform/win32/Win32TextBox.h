#pragma once

// The text box of the Win32 forms runtime.

#include "platform/win32/Win32Control.h"

#include <optional>

namespace win32 {

// A read-only multi-line edit control.

class TextBox : public Control<forms::TextBox> {
public:
    using Control::Control;
    void SetText(const std::u16string& text) override
    {
        ::SetWindowTextW(m_hwnd, wide(text).c_str());
        fit();
    }
    std::u16string Text() const override { return windowText(m_hwnd); }
    void SetFont(const forms::Font& font) override
    {
        m_asked = font;
        Control::SetFont(font);
        fit();
    }

private:
    // The box never wraps a line (a report line broken in two hides the next
    // one). Where the installed face is wider or taller than the design's, the
    // font gets smaller, in quarter points, until every line fits, across and
    // down; a text that fits at the size asked for keeps it.
    void fit()
    {
        if (!m_asked) {
            m_asked = m_font.design;
        }
        RECT room{};
        ::SendMessageW(m_hwnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&room));
        const std::u16string text = Text();
        forms::Font f = *m_asked;
        while (f.points > 6.0) {
            Font trial;
            trial.reset(makeFont(f, dpiOf(m_hwnd)));
            const SIZE needed = textExtent(m_hwnd, text, trial.handle);
            if (needed.cx <= room.right - room.left && needed.cy <= room.bottom - room.top) {
                break;
            }
            f.points -= 0.25;
        }
        if (f.points != m_font.design.points) {
            Control::SetFont(f);
        }
    }
    std::optional<forms::Font> m_asked; // the size the text is fitted from
};

} // namespace win32
