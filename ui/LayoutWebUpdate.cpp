/*
 * Places the controls of the update window, working in twips. PosizioniProgetto applies the design
 * rectangles, DimensioneIniziale sets the outer size, and Disponi fits the controls to the current
 * width. Disponi takes most tops and heights from the controls themselves, so it relies on the
 * design positions being applied before. Controls are found by object name among the window's
 * direct children, and one that is absent is passed over.
 */
#include "ui/LayoutWebUpdate.h"

#include <QFontDatabase>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

#include "ui/EtichettaAvanzamento.h"
#include "ui/Linea.h"
#include "ui/Twips.h"
#include "ui/modCentraForm.h"
#include "ui/modCornice.h"

namespace ui::LayoutWebUpdate {

// Name, left, top, width and height in twips. The names must equal the object names, and the array
// size must equal the number of rows: a row too few would leave an empty entry without a name.
const std::array<Posizione, 25> kProgetto = {{
    {"imgInfSfondo", 0, 0, 3000, 705},
    {"imgInfIcona", 120, 120, 480, 480},
    {"lblInfDescrizione", 720, 203, 2190, 315},
    {"imgLogo", 3240, 120, 480, 480},
    {"imgInfLinea", 0, 705, 3000, 30},
    {"lblAttivita", 120, 840, 1830, 240},
    {"lblAvanzamentoAttivita", 120, 1320, 1740, 195},
    {"prgDownload", 120, 1560, 2970, 255},
    {"lblAggiornamento", 120, 1920, 1785, 195},
    {"prgAggiornamento", 120, 2160, 2970, 255},
    {"lblProxyServer", 120, 2640, 930, 195},
    {"lblProxyPort", 1680, 2640, 855, 195},
    {"txtProxyServer", 120, 2880, 1455, 315},
    {"txtProxyPort", 1680, 2880, 1215, 315},
    {"lblProxyUser", 120, 3240, 945, 195},
    {"txtProxyUser", 120, 3480, 2775, 315},
    {"lblProxyPassword", 120, 3840, 1050, 195},
    {"txtProxyPassword", 120, 4080, 2775, 315},
    {"lblHttpUser", 120, 4560, 840, 195},
    {"txtHttpUser", 120, 4800, 2775, 315},
    {"lblHttpPassword", 120, 5280, 1050, 195},
    {"txtHttpPassword", 120, 5520, 2775, 315},
    {"chkSoloFormati", 120, 6000, 2775, 255},
    {"cmdxDownload", 120, 6480, 1335, 510},
    {"cmdxAnnulla", 1560, 6480, 1320, 510},
}};

// Index, then the heights of the Line1 and Line2 elements, 15 twips apart. Rows run down the
// window, the indices do not: index 0 is the third separator.
const std::array<Separatore, 4> kSeparatori = {{
    {1, 1200, 1215},
    {3, 2520, 2535},
    {0, 4440, 4455},
    {2, 6360, 6375},
}};

namespace {

QWidget* Controllo(QWidget& finestra, const char* nome) {
    return finestra.findChild<QWidget*>(QString::fromLatin1(nome), Qt::FindDirectChildrenOnly);
}

/// The line of array `nome` with index `indice`, or null.
Linea* Elemento(QWidget& finestra, const char* nome, int indice) {
    for (Linea* linea : finestra.findChildren<Linea*>(QString::fromLatin1(nome), Qt::FindDirectChildrenOnly)) {
        // All elements of an array share one object name, and the dynamic property "Index" tells
        // them apart. A line without the property reads as 0.
        if (linea->property("Index").toInt() == indice) return linea;
    }
    return nullptr;
}

// One step of the layout pass: whatever it cannot do is left undone.
void Passo(const std::function<void()>& passo) {
    try {
        passo();
    } catch (...) {
    }
}

// For use inside a Passo: the exception ends that step before it touches anything, and the next
// step still runs.
QWidget& Richiedi(QWidget& finestra, const char* nome) {
    QWidget* controllo = Controllo(finestra, nome);
    if (controllo == nullptr) throw std::invalid_argument(nome);
    return *controllo;
}

Linea& RichiediLinea(QWidget& finestra, const char* nome, int indice) {
    Linea* linea = Elemento(finestra, nome, indice);
    if (linea == nullptr) throw std::invalid_argument(nome);
    return *linea;
}

}  // namespace

QFont FontTahoma(double punti, bool grassetto) {
    // Tahoma first; then faces of about its width, narrowest last resort the generic sans.
    static const QString famiglia = [] {
        const QStringList presenti = QFontDatabase::families();
        for (const char* nome : {"Tahoma", "Verdana", "Liberation Sans", "Arimo", "Arial", "DejaVu Sans"}) {
            if (presenti.contains(QString::fromLatin1(nome), Qt::CaseInsensitive)) return QString::fromLatin1(nome);
        }
        return QString();
    }();
    // With none of the faces installed the family is empty, and the style hint guides the choice.
    QFont font(famiglia);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(punti);
    font.setBold(grassetto);
    return font;
}

void PosizioniProgetto(QWidget& finestra) {
    for (const Posizione& p : kProgetto) {
        if (QWidget* c = Controllo(finestra, p.Nome)) Twips::Sposta(*c, p.Left, p.Top, p.Width, p.Height);
    }
    for (const Separatore& s : kSeparatori) {
        // The right end is provisional; Disponi moves it to the window's edge.
        if (Linea* l = Elemento(finestra, "Line1", s.Indice)) l->Estremi(0, s.Y1, kFineSeparatori, s.Y1);
        if (Linea* l = Elemento(finestra, "Line2", s.Indice)) l->Estremi(0, s.Y2, kFineSeparatori, s.Y2);
    }
}

void DimensioneIniziale(QWidget& finestra) {
    const Twips::Rettangolo esterno = Twips::Esterno(finestra);
    Twips::SpostaEsterno(finestra, esterno.Left, esterno.Top, kLarghezzaEsterna, esterno.Height);
    // The title bar height is in pixels and is turned into twips: 30 pixels at 15 twips add 450 to
    // kAltezzaEsterna.
    const double caption = Twips::AltezzaBarraTitolo(&finestra) * Twips::PerPixelY(&finestra);
    Twips::SpostaEsterno(finestra, esterno.Left, esterno.Top, kLarghezzaEsterna, caption + kAltezzaEsterna);
    // Called last, when the outer size is final.
    modCentraForm::CentraForm(finestra);
}

void Disponi(QWidget& finestra) {
    // The inner width in twips: 555 pixels at 15 twips give 8325, the figure used in the examples
    // below.
    const double SW = finestra.width() * Twips::PerPixelX(&finestra);
    // Leaves a margin of 120 on both sides: width 8325 - 240 = 8085, right edge at 8205.
    auto Allarga = [&](const char* nome) {
        QWidget& c = Richiedi(finestra, nome);
        const Twips::Rettangolo r = Twips::Di(c);
        Twips::Sposta(c, 120, r.Top, SW - 240, r.Height);
    };
    // Keeps the width and moves the control: txtProxyPort, 1215 wide, goes to 8325 - 1215 - 120 =
    // 6990.
    auto AllaDestra = [&](const char* nome) {
        QWidget& c = Richiedi(finestra, nome);
        const Twips::Rettangolo r = Twips::Di(c);
        Twips::Sposta(c, SW - r.Width - 120, r.Top, r.Width, r.Height);
    };

    Passo([&] {
        QWidget& c = Richiedi(finestra, "imgInfLinea");
        const Twips::Rettangolo r = Twips::Di(c);
        Twips::Sposta(c, r.Left, r.Top, SW, r.Height);
    });
    for (int indice = 0; indice <= 3; ++indice) {
        // Each line has its own step, so a missing element does not hold up the others.
        Passo([&] { RichiediLinea(finestra, "Line1", indice).X2(SW); });
        Passo([&] { RichiediLinea(finestra, "Line2", indice).X2(SW); });
    }
    Passo([&] { Allarga("prgAggiornamento"); });
    // Has to precede the frame step below, which takes the bar's left from here.
    Passo([&] { Allarga("prgDownload"); });
    Passo([&] {
        // The progress text ends where the bars end; past that it is shortened, never cut.
        auto* testo = qobject_cast<EtichettaAvanzamento*>(&Richiedi(finestra, "lblAvanzamentoAttivita"));
        if (testo == nullptr) throw std::invalid_argument("lblAvanzamentoAttivita");
        // With the label at 120 the room is 8325 - 120 - 120 = 8085 twips, or 539 pixels.
        testo->Spazio(Twips::PixelX(SW - 120 - Twips::Di(*testo).Left, testo));
    });
    // Has to come before the server box and the port label, which both take their place from this
    // box's new left.
    Passo([&] { AllaDestra("txtProxyPort"); });
    Passo([&] {
        const double porta = Twips::Di(Richiedi(finestra, "txtProxyPort")).Left;
        QWidget& c = Richiedi(finestra, "txtProxyServer");
        const Twips::Rettangolo r = Twips::Di(c);
        // With the port box at 6990 the width is 6750, so this box ends at 6870 and a gap of 120
        // remains.
        Twips::Sposta(c, 120, r.Top, porta - 240, r.Height);
    });
    Passo([&] { Allarga("txtProxyUser"); });
    Passo([&] { Allarga("txtProxyPassword"); });
    Passo([&] {
        const double porta = Twips::Di(Richiedi(finestra, "txtProxyPort")).Left;
        QWidget& c = Richiedi(finestra, "lblProxyPort");
        const Twips::Rettangolo r = Twips::Di(c);
        Twips::Sposta(c, porta, r.Top, r.Width, r.Height);
    });
    Passo([&] { Allarga("txtHttpUser"); });
    Passo([&] { Allarga("txtHttpPassword"); });
    Passo([&] {
        QWidget& barra = Richiedi(finestra, "prgDownload");
        const Twips::Rettangolo r = Twips::Di(barra);
        // A bar at top 1605 and height 180 gives (120, 1560, 8085, 105). SpostaCornice then sets
        // the bar inside its frame at its old top and height, so repeated passes do not make it
        // creep.
        modCornice::SpostaCornice(barra, r.Left, r.Top - 45, SW - 240, r.Height - 75);
    });
    Passo([&] { AllaDestra("imgLogo"); });
    Passo([&] {
        QWidget& c = Richiedi(finestra, "cmdxDownload");
        const Twips::Rettangolo r = Twips::Di(c);
        // Unlike the other controls, the two buttons get a fixed top, the same 6480 as in
        // kProgetto.
        Twips::Sposta(c, 120, 6480, r.Width, r.Height);
    });
    Passo([&] {
        QWidget& c = Richiedi(finestra, "cmdxAnnulla");
        const Twips::Rettangolo r = Twips::Di(c);
        // A button 1320 wide goes to 8325 - 1320 - 120 = 6885.
        Twips::Sposta(c, SW - r.Width - 120, 6480, r.Width, r.Height);
    });
}

}  // namespace ui::LayoutWebUpdate
