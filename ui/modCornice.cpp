#include "ui/modCornice.h"

#include <QWidget>

#include <array>
#include <string>

#include "platform/VqErrore.h"
#include "ui/Linea.h"
#include "ui/Twips.h"

namespace ui::modCornice {

namespace {

constexpr int kLinee = 11;

const QColor kScuro(128, 128, 128);
const QColor kMedio(192, 192, 192);
const QColor kChiaro(231, 227, 231);

/// One line of the frame as offsets from the outer rectangle: x from the left edge plus a
/// share of the width, y from the top plus a share of the height.
struct Estremo {
    float dx, fw, dy, fh;
};
struct Riga {
    Estremo primo, secondo;
    const QColor* colore;
};

// Each line from its first point to its second, on the outer rectangle L, T, W, H.
const std::array<Riga, kLinee> kGeometria = {{
    {{15, 0, 0, 0}, {-15, 1, 0, 0}, &kScuro},      // 1: top, outer
    {{15, 0, 15, 0}, {-15, 1, 15, 0}, &kMedio},    // 2: top, middle
    {{30, 0, 30, 0}, {-30, 1, 30, 0}, &kChiaro},   // 3: top, inner
    {{15, 0, -15, 1}, {-15, 1, -15, 1}, &kScuro},  // 4: bottom, outer
    {{30, 0, -30, 1}, {-15, 1, -30, 1}, &kChiaro}, // 5: bottom, inner
    {{0, 0, 15, 0}, {0, 0, -15, 1}, &kScuro},      // 6: left, outer
    {{15, 0, 15, 0}, {15, 0, -15, 1}, &kMedio},    // 7: left, middle
    {{30, 0, 30, 0}, {30, 0, -30, 1}, &kChiaro},   // 8: left, inner
    {{-15, 1, 15, 0}, {-15, 1, -15, 1}, &kScuro},  // 9: right, outer
    {{-30, 1, 15, 0}, {-30, 1, -30, 1}, &kMedio},  // 10: right, middle
    {{-45, 1, 30, 0}, {-45, 1, -30, 1}, &kChiaro}, // 11: right, inner
}};

QString NomeLinea(const QWidget& controllo, int k) {
    return QStringLiteral("Line_%1_%2").arg(controllo.objectName()).arg(k);
}

/// The window's control collection: every widget of the control's window.
Linea* TrovaLinea(const QWidget& controllo, int k) {
    return controllo.window()->findChild<Linea*>(NomeLinea(controllo, k));
}

void Disponi(Linea& linea, const Riga& riga, float L, float T, float W, float H) {
    linea.Estremi(L + riga.primo.dx + riga.primo.fw * W, T + riga.primo.dy + riga.primo.fh * H,
                  L + riga.secondo.dx + riga.secondo.fw * W, T + riga.secondo.dy + riga.secondo.fh * H);
}

/// Places the line in the control's container, keeping it shown when it was.
void NelContenitore(Linea& linea, QWidget& contenitore) {
    if (linea.parentWidget() == &contenitore) return;
    const bool visibile = !linea.isHidden();
    linea.setParent(&contenitore);
    if (visibile) linea.show();
}

}  // namespace

void CreaCornice(QWidget& Controllo) {
    QWidget* contenitore = Controllo.parentWidget();
    if (contenitore == nullptr) throw platform::VqErrore(5, platform::TitoloApplicazione());
    const Twips::Rettangolo r = Twips::Di(Controllo);
    const float L = float(r.Left), T = float(r.Top), W = float(r.Width), H = float(r.Height);
    for (int k = 1; k <= kLinee; ++k) {
        const QString nome = NomeLinea(Controllo, k);
        if (Controllo.window()->findChild<QObject*>(nome) != nullptr) {
            throw platform::VqErrore(727, platform::TitoloApplicazione(),
                                    "There is already a control with the name '" + nome.toStdString() + "'");
        }
        auto* linea = new Linea(contenitore);  // owned by the container, removed by RimuoviCornice
        linea->setObjectName(nome);
        const Riga& riga = kGeometria[size_t(k - 1)];
        Disponi(*linea, riga, L, T, W, H);
        linea->BorderColor(*riga.colore);
        linea->raise();
        linea->show();
    }
    Twips::Sposta(Controllo, L + 45, T + 45, W - 90, H - 75);
}

void SpostaCornice(QWidget& Controllo, float Sinistra, float Alto, float Larghezza, float Altezza) {
    auto passo = [](auto&& azione) {
        try {
            azione();
        } catch (const platform::VqErrore&) {
            // A move that cannot be made (a window too narrow) leaves that piece where it was.
        }
    };
    Controllo.hide();
    passo([&] { Twips::Sposta(Controllo, Sinistra + 45, Alto + 45, Larghezza - 90, Altezza + 75); });
    Controllo.show();
    const Twips::Rettangolo r = Twips::Di(Controllo);
    const float L = float(r.Left) - 45, T = float(r.Top) - 45;
    const float W = float(r.Width) + 90, H = float(r.Height) + 75;
    QWidget* contenitore = Controllo.parentWidget();
    for (int k = 1; k <= kLinee; ++k) {
        Linea* linea = TrovaLinea(Controllo, k);
        if (linea == nullptr) continue;
        if (contenitore != nullptr) NelContenitore(*linea, *contenitore);
        Disponi(*linea, kGeometria[size_t(k - 1)], L, T, W, H);
    }
}

void RimuoviCornice(QWidget& Controllo) {
    for (int k = 1; k <= kLinee; ++k) {
        Linea* linea = TrovaLinea(Controllo, k);
        if (linea == nullptr) {
            throw platform::VqErrore(730, platform::TitoloApplicazione(),
                                    "Control '" + NomeLinea(Controllo, k).toStdString() + "' not found");
        }
        delete linea;
    }
    const Twips::Rettangolo r = Twips::Di(Controllo);
    Twips::Sposta(Controllo, r.Left - 45, r.Top - 45, r.Width + 90, r.Height + 75);
}

}  // namespace ui::modCornice
