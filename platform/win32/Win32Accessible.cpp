/*
 * Answers a window's accessibility request with a COM object that puts the caller's facts in front
 * of the standard object from oleacc. answerGetObject makes both, turns the object into an LRESULT
 * and gives up its own reference, after which the reference count alone decides how long the
 * object lives. Name and role are sought in the facts, then in the standard object, then in the
 * window itself. The system functions are looked up at run time, so each use allows for one that
 * is not there.
 */
#include "platform/win32/Win32Accessible.h"

#include <oleacc.h>

namespace win32 {

namespace {

// Whoever calls a getter frees the string with the system's BSTR functions, so it has to come from
// the matching allocator. The length is passed along instead of relying on a terminator. Gives
// null when the allocator cannot be found.
BSTR bstr(const std::u16string& text)
{
    const std::wstring w = wide(text);
    using SysAllocStringLenFn = BSTR(WINAPI*)(const OLECHAR*, UINT);
    static const auto sysAllocStringLen = systemFunction<SysAllocStringLenFn>(L"oleaut32.dll", "SysAllocStringLen");
    return sysAllocStringLen == nullptr ? nullptr : sysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
}

// Any other child id means a part inside the control, which the facts do not describe.
bool isSelf(const VARIANT& child)
{
    return child.vt == VT_I4 && child.lVal == CHILDID_SELF;
}

// Windows' standard object for the window, with the facts in front of it; where
// there is no standard object, the name, role, state and place of the window.
class AccessibleObject : public IAccessible {
public:
    // Takes over the caller's reference to `standard`, which may be null; the destructor releases
    // it.
    AccessibleObject(HWND hwnd, IAccessible* standard, AccessibleFacts facts)
        : m_hwnd(hwnd)
        , m_std(standard)
        , m_facts(std::move(facts))
    {
    }
    virtual ~AccessibleObject()
    {
        if (m_std != nullptr) {
            m_std->Release();
        }
    }
    AccessibleObject(const AccessibleObject&) = delete;
    AccessibleObject& operator=(const AccessibleObject&) = delete;

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == nullptr) {
            return E_POINTER;
        }
        // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all
        // three ids.
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == kIidAccessible) {
            *out = static_cast<IAccessible*>(this);
            // The caller gets a reference of its own and has to release it.
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(::InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because m_refs is gone once the object has deleted itself.
        const LONG left = ::InterlockedDecrement(&m_refs);
        if (left == 0) {
            delete this;
        }
        return static_cast<ULONG>(left);
    }

    // IDispatch: not offered.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IAccessible: the facts, else what Windows says.
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        // An empty name counts as no fact and lets the question through to the standard object, or
        // to the window text when there is none.
        if (isSelf(child) && !m_facts.name.empty()) {
            *name = bstr(m_facts.name);
            return S_OK;
        }
        if (m_std != nullptr) {
            return m_std->get_accName(child, name);
        }
        // Without a standard object there are no parts to speak of, only the window as a whole.
        if (!isSelf(child)) {
            return E_INVALIDARG;
        }
        *name = bstr(windowText(m_hwnd));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (isSelf(child) && m_facts.role) {
            role->vt = VT_I4;
            role->lVal = *m_facts.role;
            return S_OK;
        }
        if (m_std != nullptr) {
            return m_std->get_accRole(child, role);
        }
        if (!isSelf(child)) {
            return E_INVALIDARG;
        }
        role->vt = VT_I4;
        role->lVal = fallbackRole();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        // Unlike the name, a value that is present but empty is still an answer. With neither fact
        // nor standard object the control reports no value at all.
        if (isSelf(child) && m_facts.value) {
            *value = bstr(*m_facts.value);
            return S_OK;
        }
        return m_std != nullptr ? m_std->get_accValue(child, value) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        // The facts say nothing of parents, children, help, focus or selection, so such questions
        // go straight to the standard object, or are declined without one.
        return m_std != nullptr ? m_std->get_accParent(parent) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override
    {
        return m_std != nullptr ? m_std->get_accChildCount(count) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override
    {
        return m_std != nullptr ? m_std->get_accChild(child, out) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* text) override
    {
        return m_std != nullptr ? m_std->get_accDescription(child, text) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        // The facts hold no state, so the standard object comes first here even for the control
        // itself.
        if (m_std != nullptr) {
            return m_std->get_accState(child, state);
        }
        if (!isSelf(child)) {
            return E_INVALIDARG;
        }
        // Read from the window at each call, so it is never stale. A hidden, disabled window
        // without the focus gives 0x8000 | 0x1 = 0x8001; a visible, enabled one without the focus
        // gives 0.
        LONG flags = 0;
        flags |= ::IsWindowVisible(m_hwnd) ? 0 : STATE_SYSTEM_INVISIBLE;
        flags |= ::IsWindowEnabled(m_hwnd) ? 0 : STATE_SYSTEM_UNAVAILABLE;
        flags |= ::GetFocus() == m_hwnd ? STATE_SYSTEM_FOCUSED : 0;
        state->vt = VT_I4;
        state->lVal = flags;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* text) override
    {
        return m_std != nullptr ? m_std->get_accHelp(child, text) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override
    {
        return m_std != nullptr ? m_std->get_accHelpTopic(file, child, topic) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* key) override
    {
        return m_std != nullptr ? m_std->get_accKeyboardShortcut(child, key) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override
    {
        return m_std != nullptr ? m_std->get_accFocus(child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override
    {
        return m_std != nullptr ? m_std->get_accSelection(children) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return m_std != nullptr ? m_std->get_accDefaultAction(child, action) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override
    {
        return m_std != nullptr ? m_std->accSelect(flags, child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override
    {
        if (m_std != nullptr) {
            return m_std->accLocation(x, y, w, h, child);
        }
        // GetWindowRect gives edges in screen coordinates, while the caller expects a corner and a
        // size: left 100 and right 180 become x 100 and width 80.
        RECT r;
        if (!isSelf(child) || !::GetWindowRect(m_hwnd, &r)) {
            return E_INVALIDARG;
        }
        *x = r.left;
        *y = r.top;
        *w = r.right - r.left;
        *h = r.bottom - r.top;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(LONG dir, VARIANT start, VARIANT* end) override
    {
        return m_std != nullptr ? m_std->accNavigate(dir, start, end) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* child) override
    {
        return m_std != nullptr ? m_std->accHitTest(x, y, child) : E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return m_std != nullptr ? m_std->accDoDefaultAction(child) : E_NOTIMPL;
    }
    // Name and value cannot be set from outside, even where a standard object exists.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    // What Windows would call the control, by its window class.
    LONG fallbackRole() const
    {
        // Room for 31 characters and the terminator; a longer class name is cut, which cannot make
        // it equal to either short name below. The comparison ignores case, as Windows does for
        // class names.
        wchar_t cls[32] = {};
        ::GetClassNameW(m_hwnd, cls, 32);
        if (_wcsicmp(cls, L"Button") == 0) {
            return ROLE_SYSTEM_PUSHBUTTON;
        }
        if (_wcsicmp(cls, L"Edit") == 0) {
            return ROLE_SYSTEM_TEXT;
        }
        // Any class but the two above is announced as static text, so a control of another kind
        // needs its role in the facts.
        return ROLE_SYSTEM_STATICTEXT;
    }

    // Starts at 1 for the creator, which has to call Release once it has passed the object on.
    LONG m_refs = 1;
    HWND m_hwnd;
    IAccessible* m_std; // Windows' standard object; null where there is none (Wine)
    AccessibleFacts m_facts;
};

} // namespace

LRESULT answerGetObject(HWND hwnd, WPARAM wParam, LPARAM lParam, const AccessibleFacts& facts)
{
    // Both sides are cut to 32 bits because OBJID_CLIENT is a negative number, -4: widened to 64
    // bits it may arrive with or without its sign extended, and a full comparison could miss it.
    if (static_cast<LONG>(lParam) != static_cast<LONG>(OBJID_CLIENT)) {
        return 0;
    }
    using CreateStdAccessibleObjectFn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
    using LresultFromObjectFn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
    // Static, so each lookup is made once and its result, null included, is kept for later
    // requests.
    static const auto createStdAccessibleObject
        = systemFunction<CreateStdAccessibleObjectFn>(L"oleacc.dll", "CreateStdAccessibleObject");
    static const auto lresultFromObject = systemFunction<LresultFromObjectFn>(L"oleacc.dll", "LresultFromObject");
    if (lresultFromObject == nullptr) {
        return 0; // no accessibility layer: Windows answers as it can
    }
    useComOnThisThread();
    IAccessible* standard = nullptr;
    if (createStdAccessibleObject == nullptr
        || FAILED(createStdAccessibleObject(hwnd, OBJID_CLIENT, kIidAccessible, reinterpret_cast<void**>(&standard)))) {
        // A failed call may not be relied on for the pointer; null is what makes the object use
        // its own fallbacks.
        standard = nullptr; // Wine has none for most windows: the object answers on its own
    }
    // The facts are copied into the object, which may outlive this call and the caller's reference
    // to them.
    auto* object = new AccessibleObject(hwnd, standard, facts);
    LRESULT result = lresultFromObject(kIidAccessible, wParam, static_cast<IAccessible*>(object));
    // A failure code comes back in the same LRESULT as a good answer and is told by its sign. One
    // more attempt is made with 0 in place of the message's wParam.
    if (FAILED(result)) {
        result = lresultFromObject(kIidAccessible, 0, static_cast<IAccessible*>(object));
    }
    // If both attempts failed and took no reference, this is the last one and the object is
    // deleted here.
    object->Release(); // the result holds its own reference
    return result;
}

// Names the same client object that answerGetObject serves, so a listener that asks for the new
// value is answered from the facts.
void valueChanged(HWND hwnd)
{
    ::NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
}

} // namespace win32
