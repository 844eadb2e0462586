/*
 * Converts between twips and Qt's logical pixels, and reads or sets widget geometry in twips. The
 * conversions go through a factor taken from the widget's screen, separately across and down. Di
 * and Sposta work on a widget's own geometry, while Esterno and SpostaEsterno add or remove the
 * frame margins that Cornice supplies, so the two agree on how thick the frame is.
 */
#include "ui/Twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "platform/VqErrore.h"

namespace ui::Twips {

namespace {

constexpr double kTwipsPerPollice = 1440.0;

const QScreen* Schermo(const QWidget* riferimento) {
    if (riferimento != nullptr && riferimento->screen() != nullptr) return riferimento->screen();
    return QGuiApplication::primaryScreen();
}

// At 96 DPI this gives 1440 / 96 = 15. A missing screen arrives as 0 and also gives 15, so PixelX
// and PixelY never divide by zero.
double Fattore(double dpi) { return dpi > 0 ? kTwipsPerPollice / dpi : 15.0; }

}  // namespace

double PerPixelX(const QWidget* riferimento) {
    const QScreen* s = Schermo(riferimento);
    return Fattore(s != nullptr ? s->logicalDotsPerInchX() : 0);
}

double PerPixelY(const QWidget* riferimento) {
    const QScreen* s = Schermo(riferimento);
    return Fattore(s != nullptr ? s->logicalDotsPerInchY() : 0);
}

int PixelX(double twips, const QWidget* riferimento) {
    return static_cast<int>(std::lround(twips / PerPixelX(riferimento)));
}

int PixelY(double twips, const QWidget* riferimento) {
    return static_cast<int>(std::lround(twips / PerPixelY(riferimento)));
}

Rettangolo Di(const QWidget& controllo) {
    const double fx = PerPixelX(&controllo), fy = PerPixelY(&controllo);
    const QRect g = controllo.geometry();
    return {g.x() * fx, g.y() * fy, g.width() * fx, g.height() * fy};
}

void Sposta(QWidget& controllo, double Left, double Top, double Width, double Height) {
    // The negated comparisons also catch NaN, which a plain "Width < 0" would let through.
    if (!(Width >= 0) || !(Height >= 0)) throw platform::VqErrore(380, platform::TitoloApplicazione());
    controllo.setGeometry(PixelX(Left, &controllo), PixelY(Top, &controllo), PixelX(Width, &controllo),
                          PixelY(Height, &controllo));
}

namespace {

constexpr int kBordoFisso = 3;

// Differing rectangles mean the frame is known, and the margins are the gaps between them.
// Otherwise they are assumed: with an 18-pixel caption the top margin is 3 + 18 = 21.
QMargins Cornice(const QWidget& finestra) {
    const QRect esterno = finestra.frameGeometry(), interno = finestra.geometry();
    if (esterno != interno) {
        return {interno.left() - esterno.left(), interno.top() - esterno.top(), esterno.right() - interno.right(),
                esterno.bottom() - interno.bottom()};
    }
    return {kBordoFisso, kBordoFisso + AltezzaBarraTitolo(&finestra), kBordoFisso, kBordoFisso};
}

}  // namespace

int AltezzaBarraTitolo(const QWidget* riferimento) {
    const QStyle* stile = riferimento != nullptr ? riferimento->style() : nullptr;
    const int altezza = stile != nullptr ? stile->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, riferimento) : 0;
    return altezza > 0 ? altezza : 18;
}

Rettangolo Esterno(const QWidget& finestra) {
    const double fx = PerPixelX(&finestra), fy = PerPixelY(&finestra);
    const QMargins m = Cornice(finestra);
    const QPoint origine = finestra.frameGeometry().topLeft();
    return {origine.x() * fx, origine.y() * fy, (finestra.width() + m.left() + m.right()) * fx,
            (finestra.height() + m.top() + m.bottom()) * fy};
}

void SpostaEsterno(QWidget& finestra, double Left, double Top, double Width, double Height) {
    if (!(Width >= 0) || !(Height >= 0)) throw platform::VqErrore(380, platform::TitoloApplicazione());
    const QMargins m = Cornice(finestra);
    // The client size cannot go below zero: a width of 60 twips at 15 per pixel is 4 pixels, less
    // than two 3-pixel borders, and gives 0.
    finestra.resize(std::max(0, PixelX(Width, &finestra) - m.left() - m.right()),
                    std::max(0, PixelY(Height, &finestra) - m.top() - m.bottom()));
    // move() places the frame: the window manager puts the frame's corner there, however thick
    // the frame it draws turns out to be.
    finestra.move(PixelX(Left, &finestra), PixelY(Top, &finestra));
}

}  // namespace ui::Twips
