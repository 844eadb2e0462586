#include "ui/modCentraForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace ui::modCentraForm {

namespace {
// The run-time's conversion to a whole number: halves go to the even neighbour.
double Arrotonda(double valore) { return std::nearbyint(valore); }
}  // namespace

Twips::Rettangolo Centratura(double SWt, double SHt, double W, double H) {
    W = Arrotonda(W);
    H = Arrotonda(H);
    if (SWt < W) W = Arrotonda(SWt / 2);
    if (SHt < H) H = Arrotonda(SHt / 2);
    return {(SWt - W) / 2, (SHt - H) / 2, W, H};
}

void CentraForm(QWidget& Finestra) {
    const QScreen* schermo = Finestra.screen() != nullptr ? Finestra.screen() : QGuiApplication::primaryScreen();
    if (schermo == nullptr) return;
    const QSize pixel = schermo->geometry().size();
    const double SWt = pixel.width() * Twips::PerPixelX(&Finestra);
    const double SHt = pixel.height() * Twips::PerPixelY(&Finestra);
    const Twips::Rettangolo esterno = Twips::Esterno(Finestra);
    const Twips::Rettangolo dove = Centratura(SWt, SHt, esterno.Width, esterno.Height);
    const double origineX = schermo->geometry().x() * Twips::PerPixelX(&Finestra);
    const double origineY = schermo->geometry().y() * Twips::PerPixelY(&Finestra);
    Twips::SpostaEsterno(Finestra, origineX + dove.Left, origineY + dove.Top, dove.Width, dove.Height);
}

}  // namespace ui::modCentraForm
