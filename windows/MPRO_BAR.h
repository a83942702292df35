#pragma once

// MPRO_BAR, the progress bar drawn into a picture box.

#include "platform/Forms.h"

#include <cstdint>
#include <string>

/// Draws `percent` as a navy bar on white with "<percent>%" centred over it.
void ShowProgress(forms::PictureBox& target, int16_t percent);

/// Draws a bar of `barColor` from the left edge to `fraction` of the width over
/// `backColor`, with `text` centred so that it reads in the bar colour over the
/// background and in the background colour over the bar. A fraction above 1 is
/// clamped, in the caller's variable too.
void DrawProgressBar(forms::PictureBox& target, float& fraction, const std::u16string& text, forms::Colour backColor,
                     forms::Colour barColor);
