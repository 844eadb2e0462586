#pragma once

#include "ui/Twips.h"

class QWidget;

/// Centring a window on the screen.
namespace ui::modCentraForm {

/// Where a window of outer size W by H goes on `schermo` whose panels and docks leave `area`
/// free (all in twips): each size rounded to a whole number (halves to even), halved (rounded
/// the same way) when the screen is smaller than the window in that direction, then centred in
/// the area, or put at the area's top or left edge when the window is larger than the area.
Twips::Rettangolo Centratura(const Twips::Rettangolo& schermo, const Twips::Rettangolo& area, double W, double H);

/// Centres `Finestra` in the available area of its screen (in logical pixels at any scale),
/// shrinking it as Centratura says.
void CentraForm(QWidget& Finestra);

}  // namespace ui::modCentraForm
