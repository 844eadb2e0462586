/*
 * Draws a rounded progress bar whose fill follows a value held between 0 and 100. The setters
 * store their state and ask for a repaint, and paintEvent then works out the whole picture again
 * from that state. ColoreDisegno chooses the fill colour, lighter once the bar is full and the
 * highlight is on.
 */
#include "ui/XpProgressBar.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ui {

namespace {
constexpr double kMassimo = 100.0;
}

XpProgressBar::XpProgressBar(QWidget* parent)
    : QWidget(parent), mclrBarra(QColor(49, 206, 49)), mclrSfondo(Qt::white) {}

void XpProgressBar::Value(double Nuovo_Value) {
    // NaN is turned into 0 first, because std::clamp would pass it through, and NaN never equals
    // itself, so the test below would repaint every time.
    const double valore = std::isnan(Nuovo_Value) ? 0.0 : std::clamp(Nuovo_Value, 0.0, kMassimo);
    if (valore == mdblValue) return;
    mdblValue = valore;
    update();
}

void XpProgressBar::BarColor(const QColor& Nuovo_BarColor) {
    mclrBarra = Nuovo_BarColor;
    update();
}

void XpProgressBar::BackColor(const QColor& Nuovo_BackColor) {
    mclrSfondo = Nuovo_BackColor;
    update();
}

void XpProgressBar::HighlightOnFull(bool Nuovo_HighlightOnFull) {
    mblnEvidenziaPieno = Nuovo_HighlightOnFull;
    update();
}

bool XpProgressBar::Evidenziata() const { return mblnEvidenziaPieno && mdblValue >= kMassimo; }

QColor XpProgressBar::ColoreDisegno() const { return Evidenziata() ? mclrBarra.lighter(125) : mclrBarra; }

void XpProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel outline on whole pixels, so it stays sharp.
    const QRectF bordo = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (bordo.width() <= 2 || bordo.height() <= 2) return;
    const qreal raggio = std::min<qreal>(3.0, bordo.height() / 2);
    QPainterPath contorno;
    contorno.addRoundedRect(bordo, raggio, raggio);
    p.fillPath(contorno, mclrSfondo);

    const QRectF interno = bordo.adjusted(2, 2, -2, -2);
    // A widget 104 pixels wide has an inner width of 99, so the value 50 fills 49.5.
    const qreal pieno = interno.width() * mdblValue / kMassimo;
    if (pieno > 0 && interno.height() > 0) {
        const QRectF barra(interno.left(), interno.top(), pieno, interno.height());
        const QColor base = ColoreDisegno();
        // A glassy band: light at the top, the colour itself in the middle, darker at the foot.
        QLinearGradient sfumatura(barra.topLeft(), barra.bottomLeft());
        sfumatura.setColorAt(0.0, base.lighter(160));
        sfumatura.setColorAt(0.45, base);
        sfumatura.setColorAt(1.0, base.darker(115));
        QPainterPath percorso;
        percorso.addRoundedRect(barra, raggio - 1, raggio - 1);
        p.fillPath(percorso, sfumatura);
    }
    // The outline comes last, so neither the background nor the bar covers it.
    p.setPen(QPen(QColor(104, 104, 104), 1));
    p.drawPath(contorno);
}

}  // namespace ui
