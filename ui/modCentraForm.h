#pragma once

#include "ui/Twips.h"

class QWidget;

/// Centring a window on the screen.
namespace ui::modCentraForm {

/// Where a window of outer size W by H (twips) goes on a screen of SWt by SHt twips: each
/// size rounded to a whole number (halves to even), halved (rounded the same way) when the
/// screen is smaller than the window in that direction, then centred.
Twips::Rettangolo Centratura(double SWt, double SHt, double W, double H);

/// Centres `Finestra` on its screen, shrinking it as Centratura says.
void CentraForm(QWidget& Finestra);

}  // namespace ui::modCentraForm
