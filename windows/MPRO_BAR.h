#pragma once

// MPRO_BAR, the progress bar drawn into a picture box.

#include <QRgb>
#include <QString>

#include <cstdint>

class PictureBox;

/// Draws `percent` as a navy bar on white with "<percent>%" centred over it.
void ShowProgress(PictureBox& target, int16_t percent);

/// Draws a bar of `barColor` from the left edge to `fraction` of the width over
/// `backColor`, with `text` centred so that it reads in the bar colour over the
/// background and in the background colour over the bar. A fraction above 1 is
/// clamped, in the caller's variable too.
void DrawProgressBar(PictureBox& target, float& fraction, const QString& text, QRgb backColor, QRgb barColor);
