/*
 * Checks that a window's system menu loses its close entry and the separator above it while a
 * program's own entry stays. The first case puts a table row in place of a fake window's menu,
 * runs RemoveCloseCommand on the handle and compares what is left. The second pins down how the
 * menu calls treat positions, null handles and a revert.
 */
#include "FakeForms.h"
#include "windows/MWin_Close.h"

#include "TestText.h"

namespace {
const std::vector<std::u16string> kAll
    = {u"restore", u"move", u"size", u"minimise", u"maximise", u"separator", u"close"};
// n may be at most 7, the size of kAll; more would step past its end.
std::vector<std::u16string> first(size_t n)
{
    return {kAll.begin(), kAll.begin() + static_cast<std::ptrdiff_t>(n)};
}
} // namespace

TEST_CASE("removes close, then the separator above it")
{
    struct Row {
        const char* name;
        std::vector<std::u16string> before;
        std::vector<std::u16string> after;
    };
    std::vector<std::u16string> eight = kAll;
    eight.push_back(u"custom"); // an extra entry of the program's own
    // The eight-entry row shows why the order of removal matters. Deleting 6 and then 5 takes
    // close and the separator, and custom moves from 7 to 5. Deleting 5 first would slide custom
    // to 6, where the second deletion would take it instead of close.
    const Row rows[] = {
        {"standard seven", kAll, first(5)},
        {"six: only position 5 exists", first(6), first(5)},
        {"five: nothing at 5 or 6", first(5), first(5)},
        {"two", first(2), first(2)},
        {"eight: a custom entry at the end stays",
         eight,
         {u"restore", u"move", u"size", u"minimise", u"maximise", u"custom"}},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        fake::Runtime runtime;
        auto window = runtime.NewWindow(fake::design(u"frmVersion", forms::BorderStyle::FixedDialog, 4380, 2130));
        const os::HWND h = window->hWnd();
        forms::GetSystemMenu(h, false);
        runtime.systemMenus[h] = row.before;
        RemoveCloseCommand(h);
        CHECK(runtime.systemMenu(h) == row.after);
        CHECK(runtime.drawnMenus == std::vector<os::HWND>{h}); // applied to the window
        CHECK(!static_cast<fake::Window&>(*window).RequestClose()); // no close entry left: it stays open
    }
}

TEST_CASE("system menu rules")
{
    fake::Runtime runtime;
    auto window = runtime.NewWindow(fake::design(u"frmVersion", forms::BorderStyle::FixedDialog, 4380, 2130));
    const forms::HMENU menu = forms::GetSystemMenu(window->hWnd(), false);
    CHECK(runtime.GetMenuItemCount(menu) == 7);
    // Seven entries fill positions 0 to 6, so 7 is the first past the end.
    CHECK(!forms::DeleteMenu(menu, 7, forms::MF_BYPOSITION));
    CHECK(!forms::DeleteMenu(menu, -1, forms::MF_BYPOSITION));
    CHECK(!forms::DeleteMenu(menu, 0, 0)); // only by position is understood
    CHECK(!forms::DeleteMenu(nullptr, 0, forms::MF_BYPOSITION));
    CHECK(forms::GetSystemMenu(nullptr, false) == nullptr);
    CHECK(runtime.GetMenuItemCount(menu) == 7);
    CHECK(forms::DeleteMenu(menu, 0, forms::MF_BYPOSITION));
    CHECK(runtime.systemMenu(window->hWnd()).front() == u"move"s);
    // Asking again keeps what is left; reverting brings the seven back.
    CHECK(runtime.GetMenuItemCount(forms::GetSystemMenu(window->hWnd(), false)) == 6);
    CHECK(runtime.GetMenuItemCount(forms::GetSystemMenu(window->hWnd(), true)) == 7);
}
