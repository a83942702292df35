#include "FakeForms.h"
#include "windows/MPRO_BAR.h"

#include "TestText.h"

#include <cmath>

namespace {
constexpr forms::Colour white = forms::rgb(255, 255, 255);
constexpr forms::Colour navy = forms::rgb(0, 0, 128);
constexpr forms::Colour grey = forms::rgb(0xC0, 0xC0, 0xC0);

// A picture box 2730 × 255 twips, as in the main window: 2670 × 195 to draw in.
struct Box {
    fake::Runtime runtime;
    std::unique_ptr<forms::Window> window
        = runtime.NewWindow(fake::design(u"w", forms::BorderStyle::FixedSingle, 3000, 1000));
    fake::PictureBox& box = static_cast<fake::PictureBox&>(window->AddPictureBox(u"picPar", {0, 1440, 2730, 255}));
};

const fake::PictureBox::Op& op(const fake::PictureBox& box, size_t i)
{
    REQUIRE(i < box.ops.size());
    return box.ops[i];
}
} // namespace

// The bar is drawn in one sequence: clear, background, text under not-xor,
// the bar and the rest inverted over it, then shown at once.
TEST_CASE("drawing sequence of a step")
{
    struct Row {
        const char* name;
        int16_t percent;
        double barEnd; // twips: the scale width times the fraction, to the nearest, ties to even
    };
    const Row rows[] = {
        {"10%", 10, 267},  {"20%", 20, 534},  {"50% (half of 2670)", 50, 1335},
        {"70%", 70, 1869}, {"90%", 90, 2403}, {"100% fills the box", 100, 2670},
    };
    for (const Row& row : rows) {
        INFO(row.name);
        Box b;
        ShowProgress(b.box, row.percent);
        const std::u16string text = number(row.percent) + u"%";
        const double tw = 105.0 * static_cast<double>(text.size());
        REQUIRE(b.box.ops.size() == 6);
        CHECK(op(b.box, 0).what == "cls");
        const auto& back = op(b.box, 1);
        CHECK(back.what == "fill");
        CHECK(back.mode == forms::PictureBox::vbCopyPen);
        CHECK(back.colour == white);
        CHECK(back.x2 == 2670);
        CHECK(back.y2 == 195);
        const auto& print = op(b.box, 2);
        CHECK(print.what == "print");
        CHECK(print.text == text);
        CHECK(print.mode == forms::PictureBox::vbNotXorPen);
        CHECK(print.colour == navy);
        CHECK(print.x1 == doctest::Approx((2670 - tw) / 2));
        CHECK(print.y1 == doctest::Approx(0)); // (195 - 195) / 2
        const auto& bar = op(b.box, 3);
        CHECK(bar.what == "fill");
        CHECK(bar.mode == forms::PictureBox::vbNotXorPen);
        CHECK(bar.colour == navy);
        CHECK(bar.x1 == 0);
        CHECK(bar.x2 == row.barEnd);
        const auto& rest = op(b.box, 4);
        CHECK(rest.mode == forms::PictureBox::vbNotXorPen);
        CHECK(rest.colour == white);
        CHECK(rest.x1 == row.barEnd);
        CHECK(rest.x2 == 2670);
        CHECK(op(b.box, 5).what == "refresh");
        CHECK(b.box.accessibleValue == row.percent);
        CHECK(!b.box.autoRedraw); // persistent drawing is on only while drawing
    }
}

TEST_CASE("overfull is clamped in the caller's variable and drawn full")
{
    Box b;
    float fraction = 1.5F;
    DrawProgressBar(b.box, fraction, u"150%", white, navy);
    CHECK(fraction == 1.0F);
    CHECK(op(b.box, 3).x2 == 2670);
    CHECK(op(b.box, 2).text == u"150%"s);
    Box again;
    ShowProgress(again.box, 150);
    CHECK(op(again.box, 3).x2 == 2670);
    CHECK(again.box.lastText() == u"150%"s);
}

TEST_CASE("another background ends in white to the right of the bar")
{
    Box b;
    float fraction = 0.5F;
    DrawProgressBar(b.box, fraction, u"50%", grey, navy);
    CHECK(op(b.box, 1).colour == grey);
    CHECK(op(b.box, 3).colour == navy);
    // The background not-xor over itself: right of the bar ends white.
    CHECK(op(b.box, 4).colour == grey);
    CHECK(op(b.box, 4).mode == forms::PictureBox::vbNotXorPen);
}

TEST_CASE("a text wider than the box starts left of it")
{
    fake::Runtime runtime;
    auto window = runtime.NewWindow(fake::design(u"w", forms::BorderStyle::FixedSingle, 3000, 1000));
    auto& box = static_cast<fake::PictureBox&>(window->AddPictureBox(u"picPar", {0, 0, 600, 255}));
    float fraction = 0.25F;
    DrawProgressBar(box, fraction, u"とても長い進捗表示のテキスト 100%", white, navy);
    CHECK(op(box, 2).x1 < 0);
    CHECK(box.CurrentY() > 0); // moved on to the next line
}
