#pragma once

class QWidget;

/// Window geometry in twips (1/1440 inch), as the window's layout is written, over Qt's pixel
/// geometry. The factors are 1440 / the screen's logical dots per inch: 15 at 96 DPI.
namespace ui::Twips {

/// Twips per pixel across and down, for the screen `riferimento` is on (the primary screen
/// when it is null or not yet on one).
double PerPixelX(const QWidget* riferimento = nullptr);
double PerPixelY(const QWidget* riferimento = nullptr);

/// A pixel length from twips, rounded to the nearest pixel.
int PixelX(double twips, const QWidget* riferimento = nullptr);
int PixelY(double twips, const QWidget* riferimento = nullptr);

/// A control's rectangle in its container, in twips.
struct Rettangolo {
    double Left = 0, Top = 0, Width = 0, Height = 0;
    double Right() const { return Left + Width; }
    double Bottom() const { return Top + Height; }
};
Rettangolo Di(const QWidget& controllo);

/// Moves and sizes a control, as a control's Move does: a negative width or height is an
/// invalid property value and throws platform::VqErrore 380, leaving the control where it was.
void Sposta(QWidget& controllo, double Left, double Top, double Width, double Height);

/// A top-level window's outer rectangle (frame and caption included), in twips. Before the
/// window manager has framed it, the frame is taken as a fixed single border: 3 pixels on
/// each side and at the foot, the caption and 3 pixels at the top.
Rettangolo Esterno(const QWidget& finestra);
/// Places a top-level window by its outer rectangle: the frame's top left corner goes to
/// (Left, Top), and the client area gets the size less the frame (as Esterno takes it).
/// A negative width or height throws platform::VqErrore 380.
void SpostaEsterno(QWidget& finestra, double Left, double Top, double Width, double Height);
/// The height of a window caption (SM_CYCAPTION), in pixels.
int AltezzaBarraTitolo(const QWidget* riferimento = nullptr);

}  // namespace ui::Twips
