#include "platform/win32/Win32MenuItem.h"

namespace win32 {

void MenuItem::SetVisible(bool visible)
{
    if (visible == m_visible) {
        return;
    }
    m_visible = visible;
    if (!visible) {
        ::RemoveMenu(m_bar, m_id, MF_BYCOMMAND);
    } else {
        // Back in its place: after the visible items added before it.
        UINT position = 0;
        for (MenuItem* item : *siblings) {
            if (item == this) {
                break;
            }
            if (item->m_visible) {
                ++position;
            }
        }
        ::InsertMenuW(m_bar, position, MF_BYPOSITION | MF_STRING, m_id, wide(m_caption).c_str());
        ::EnableMenuItem(m_bar, m_id, MF_BYCOMMAND | (m_enabled ? MF_ENABLED : MF_GRAYED));
    }
    ::DrawMenuBar(m_window);
}

void MenuItem::SetCaption(const std::u16string& caption)
{
    m_caption = caption;
    if (m_visible) {
        // A hidden item takes its caption when it comes back (SetVisible).
        ::ModifyMenuW(m_bar, m_id, MF_BYCOMMAND | MF_STRING, m_id, wide(m_caption).c_str());
        ::EnableMenuItem(m_bar, m_id, MF_BYCOMMAND | (m_enabled ? MF_ENABLED : MF_GRAYED));
        ::DrawMenuBar(m_window);
    }
}

} // namespace win32
