#pragma once

#include <QFont>

#include <array>

class QWidget;

/// The geometry of the update window in twips: the design place of every control, the two
/// etched separators, the size at load, and the layout pass that stretches the controls to
/// the window's width on every resize. Controls are found by name among the window's children.
namespace ui::LayoutWebUpdate {

struct Posizione {
    const char* Nome;
    double Left, Top, Width, Height;
};
/// Where each control sits as designed.
extern const std::array<Posizione, 25> kProgetto;

/// One pair of separator lines: Line1(Indice) at Y1 in the button-shadow colour, Line2(Indice)
/// at Y2 in the light 3-D colour, both from x 0 to kFineSeparatori as designed.
struct Separatore {
    int Indice;
    double Y1, Y2;
};
extern const std::array<Separatore, 4> kSeparatori;
inline constexpr double kFineSeparatori = 2970;

/// The client area as designed, and the outer size the load step gives the window (its height
/// is the caption's plus kAltezzaEsterna).
inline constexpr double kLarghezzaProgetto = 4035, kAltezzaProgetto = 7095;
inline constexpr double kLarghezzaEsterna = 8415, kAltezzaEsterna = 7185;

/// Tahoma at `punti` points, or the closest sans-serif of this system when Tahoma is missing.
QFont FontTahoma(double punti, bool grassetto = false);

/// Moves every control of kProgetto, and the separators, to its design place.
void PosizioniProgetto(QWidget& finestra);

/// The outer size of the load step: 8415 wide, caption + 7185 high; then the window is centred.
void DimensioneIniziale(QWidget& finestra);

/// The layout pass, for the window's client width SW in twips. Every step is tried even when
/// an earlier one failed; a move that cannot be made (a negative width while the window is
/// very narrow, a missing control) is skipped without a word. Besides the moves, the progress
/// text gets the room up to SW - 120, in which it shortens what does not fit.
void Disponi(QWidget& finestra);

}  // namespace ui::LayoutWebUpdate
