#pragma once

class QWidget;

/// The etched bevel frame drawn around a control with eleven line controls, named
/// "Line_" + the control's name + "_1" to "_11" and placed in the control's container; the
/// names are the only link between a control and its lines. Lengths are in twips.
namespace ui::modCornice {

/// Builds the frame on the control's current rectangle and shrinks the control into it (45
/// in from the left, top and right, 30 from the bottom). Throws platform::VqErrore: 727 when a
/// line of that name already exists (the lines before it stay), 380 when the control is too
/// small to shrink, 5 when the control has no container.
void CreaCornice(QWidget& Controllo);

/// Moves the control to (Sinistra + 45, Alto + 45, Larghezza - 90, Altezza + 75) and lays its
/// frame out around it again. Every step is tried; a failing one (a negative size, a missing
/// line) is skipped without a report.
void SpostaCornice(QWidget& Controllo, float Sinistra, float Alto, float Larghezza, float Altezza);

/// Removes the eleven lines and gives the control back the rectangle it had before the frame.
/// Throws platform::VqErrore 730 when a line does not exist (the lines before it are gone).
void RimuoviCornice(QWidget& Controllo);

}  // namespace ui::modCornice
