/*
 * Holds a clamped value and two colours, and paints them as a sunken bar of blocks. Value and
 * SendMessage only store the new state and ask for a repaint; paintEvent works out the whole
 * picture from it each time. The modProgressBar functions reach the colours through SendMessage.
 */
#include "ui/ProgressBarComCtl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace ui {

QColor DaColorRef(uint32_t colore) {
    // Red is the low byte: 0x00FF8040 gives red 64, green 128, blue 255. The top byte is ignored.
    return QColor(static_cast<int>(colore & 0xFF), static_cast<int>(colore >> 8 & 0xFF),
                  static_cast<int>(colore >> 16 & 0xFF));
}

ProgressBarComCtl::ProgressBarComCtl(QWidget* parent)
    : QWidget(parent), mclrBarra(palette().color(QPalette::Highlight)),
      mclrSfondo(palette().color(QPalette::Button)) {}

void ProgressBarComCtl::Value(float Nuovo_Value) {
    // NaN must be caught first, since std::clamp would let it through to the rounding in
    // paintEvent.
    const float valore = std::isnan(Nuovo_Value) ? Min() : std::clamp(Nuovo_Value, Min(), Max());
    if (valore == msngValue) return;
    msngValue = valore;
    update();
}

void ProgressBarComCtl::SendMessage(uint32_t msg, intptr_t /*wParam*/, intptr_t lParam) {
    const QColor colore = DaColorRef(static_cast<uint32_t>(lParam));
    if (msg == kPbmSetBarColor) mclrBarra = colore;
    else if (msg == kPbmSetBkColor) mclrSfondo = colore;
    else return;
    update();
}

void ProgressBarComCtl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect tutto = rect();
    p.fillRect(tutto, mclrSfondo);
    // Sunken client edge: shadow on the top and left, light on the bottom and right.
    p.setPen(palette().color(QPalette::Dark));
    // Drawn before the light lines, which therefore own the two corners they share.
    p.drawLine(tutto.topLeft(), tutto.topRight());
    p.drawLine(tutto.topLeft(), tutto.bottomLeft());
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(tutto.bottomLeft(), tutto.bottomRight());
    p.drawLine(tutto.topRight(), tutto.bottomRight());

    const QRect pozzo = tutto.adjusted(2, 2, -2, -2);
    if (pozzo.width() <= 0 || pozzo.height() <= 0) return;
    // A well 200 wide at value 37.5 gives 75 pixels.
    const int pieno = static_cast<int>(std::lround(pozzo.width() * (msngValue - Min()) / (Max() - Min())));
    // Blocks two thirds as wide as the well is high, two pixels apart, as the classic bar draws them.
    const int blocco = std::max(2, pozzo.height() * 2 / 3);
    const int passo = blocco + 2;
    // Blocks start before pieno but are not cut there. With a well 15 high, blocks are 10 wide and
    // start every 12, so 75 pixels draw seven, the last from 72 to 81. Only the well's right edge
    // shortens a block.
    for (int x = 0; x < pieno; x += passo) {
        const int larghezza = std::min(blocco, pozzo.width() - x);
        p.fillRect(pozzo.left() + x, pozzo.top(), larghezza, pozzo.height(), mclrBarra);
    }
}

namespace modProgressBar {

void ImpostaColoreBarra(ProgressBarComCtl* hWnd, uint32_t Colore) {
    if (hWnd) hWnd->SendMessage(ProgressBarComCtl::kPbmSetBarColor, 0, static_cast<intptr_t>(Colore));
}

void ImpostaColoreSfondo(ProgressBarComCtl* hWnd, uint32_t Colore) {
    if (hWnd) hWnd->SendMessage(ProgressBarComCtl::kPbmSetBkColor, 0, static_cast<intptr_t>(Colore));
}

}  // namespace modProgressBar
}  // namespace ui
