/*
 * Fits a progress text and its numbers into a given pixel width. The label keeps both parts
 * unshortened and composes the shown text anew whenever the text, the room or the font changes, so
 * nothing cut earlier is lost when the room grows.
 */
#include "ui/EtichettaAvanzamento.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace ui {

namespace {

// At 200 pixels with numbers of 50, 150 remain; a name of 60 leaves 90 for the folders. A name
// that fills the 150 drops the folders and is elided itself. Without "/" `taglio` is 0 and the
// whole text counts as the name.
QString Componi(const QFontMetrics& metriche, int larghezza, const QString& testo, const QString& numeri) {
    const int spazioNumeri = metriche.horizontalAdvance(numeri);
    if (spazioNumeri > larghezza) return metriche.elidedText(numeri, Qt::ElideLeft, larghezza);
    const int resto = larghezza - spazioNumeri;
    const qsizetype taglio = testo.lastIndexOf(u'/') + 1;
    const QString nome = testo.mid(taglio);
    const int spazioNome = metriche.horizontalAdvance(nome);
    if (taglio > 0 && spazioNome < resto) {
        return metriche.elidedText(testo.left(taglio), Qt::ElideMiddle, resto - spazioNome) + nome + numeri;
    }
    return metriche.elidedText(nome, Qt::ElideMiddle, resto) + numeri;
}

}  // namespace

QString TestoRidotto(const QFontMetrics& metriche, int larghezza, const QString& testo, const QString& numeri) {
    const QString intero = testo + numeri;
    if (metriche.horizontalAdvance(intero) <= larghezza) return intero;
    // The pieces are measured apart; kerning where they join may add a pixel or two.
    QString ridotto = Componi(metriche, larghezza, testo, numeri);
    for (int stretto = larghezza; stretto > 0 && metriche.horizontalAdvance(ridotto) > larghezza;) {
        // Two pixels over at 200 means another try at 198. The width shrinks at each turn, so the
        // loop ends.
        stretto -= metriche.horizontalAdvance(ridotto) - larghezza;
        ridotto = Componi(metriche, stretto, testo, numeri);
    }
    return ridotto;
}

EtichettaAvanzamento::EtichettaAvanzamento(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void EtichettaAvanzamento::Mostra(const QString& testo, const QString& numeri) {
    mstrTesto = testo;
    mstrNumeri = numeri;
    setToolTip(testo);
    Aggiorna();
}

void EtichettaAvanzamento::Spazio(int pixel) {
    mintSpazio = std::max(0, pixel);
    Aggiorna();
}

void EtichettaAvanzamento::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // The shown text was measured in the old font.
    if (event->type() == QEvent::FontChange) Aggiorna();
}

void EtichettaAvanzamento::Aggiorna() {
    setText(TestoRidotto(fontMetrics(), mintSpazio, mstrTesto, mstrNumeri));
    const QSize naturale = sizeHint();
    resize(std::min(naturale.width(), mintSpazio), naturale.height());
}

}  // namespace ui
