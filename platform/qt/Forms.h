#pragma once

// The forms runtime's small pieces on Qt: twips, the Gothic font, centring, events while working.

#include <QFont>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

// Small pieces of the forms runtime that every window uses.
namespace forms {

/// Pixels for a length in twips (1/1440 inch) at the widget's logical DPI.
int twips(double twips, const QWidget* widget);

/// Twips for a length in pixels at the widget's logical DPI.
double pixelsToTwips(double pixels, const QWidget* widget);

/// A rectangle given in twips, in pixels.
QRect twipsRect(double left, double top, double width, double height, const QWidget* widget);

/// "ＭＳ ゴシック" at `points`, falling back to Gothic faces with the same metrics.
QFont gothicFont(double points, bool underline = false);

/// Makes `widget`'s font smaller, in quarter points, until `text` fits its width
/// on one line; a text that fits keeps the font as it is.
void shrinkToFit(QWidget* widget, const QString& text);

/// Text with CR LF line breaks as the controls show it (LF only).
QString lineFeeds(QString text);

/// Runs `work` on a worker thread while this (the user-interface) thread keeps
/// handling events, so windows keep painting and answering the window manager.
/// Input still goes only where it would: a disabled window takes none. An
/// exception from `work` comes out here. Off the user-interface thread, or with
/// no application object, `work` simply runs here.
void runWithEvents(const std::function<void()>& work);

/// Runs `fn` on the user-interface thread and waits until it has returned.
void onUiThread(const std::function<void()>& fn);

/// Moves a top-level window so its frame is centred on its screen (or on `owner`).
void centre(QWidget* window, const QWidget* owner = nullptr);

} // namespace forms
