#include "ui/modCentraForm.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace ui::modCentraForm {

namespace {
// The run-time's conversion to a whole number: halves go to the even neighbour.
double Arrotonda(double valore) { return std::nearbyint(valore); }
}  // namespace

Twips::Rettangolo Centratura(const Twips::Rettangolo& schermo, const Twips::Rettangolo& area, double W, double H) {
    W = Arrotonda(W);
    H = Arrotonda(H);
    if (schermo.Width < W) W = Arrotonda(schermo.Width / 2);
    if (schermo.Height < H) H = Arrotonda(schermo.Height / 2);
    // A window larger than the area keeps its caption in it: it starts at the area's edge.
    return {area.Left + std::max(0.0, (area.Width - W) / 2), area.Top + std::max(0.0, (area.Height - H) / 2), W, H};
}

void CentraForm(QWidget& Finestra) {
    const QScreen* schermo = Finestra.screen() != nullptr ? Finestra.screen() : QGuiApplication::primaryScreen();
    if (schermo == nullptr) return;
    const double fx = Twips::PerPixelX(&Finestra), fy = Twips::PerPixelY(&Finestra);
    auto InTwips = [&](const QRect& r) {
        return Twips::Rettangolo{r.x() * fx, r.y() * fy, r.width() * fx, r.height() * fy};
    };
    const Twips::Rettangolo esterno = Twips::Esterno(Finestra);
    const Twips::Rettangolo dove =
        Centratura(InTwips(schermo->geometry()), InTwips(schermo->availableGeometry()), esterno.Width, esterno.Height);
    Twips::SpostaEsterno(Finestra, dove.Left, dove.Top, dove.Width, dove.Height);
}

}  // namespace ui::modCentraForm
