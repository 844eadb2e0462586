#include "ui/Linea.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

#include "ui/Twips.h"

namespace ui {

Linea::Linea(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Linea::X1(float Nuovo_X1) { Estremi(Nuovo_X1, mY1, mX2, mY2); }
void Linea::Y1(float Nuovo_Y1) { Estremi(mX1, Nuovo_Y1, mX2, mY2); }
void Linea::X2(float Nuovo_X2) { Estremi(mX1, mY1, Nuovo_X2, mY2); }
void Linea::Y2(float Nuovo_Y2) { Estremi(mX1, mY1, mX2, Nuovo_Y2); }

void Linea::Estremi(float x1, float y1, float x2, float y2) {
    mX1 = x1;
    mY1 = y1;
    mX2 = x2;
    mY2 = y2;
    Posiziona();
}

void Linea::BorderColor(const QColor& Nuovo_BorderColor) {
    mColore = Nuovo_BorderColor;
    update();
}

void Linea::Posiziona() {
    // The line covers the pixels from its first point up to, not including, its second, as
    // the system draws lines; a line of no length still shows one pixel.
    const QPoint a(Twips::PixelX(mX1, this), Twips::PixelY(mY1, this));
    const QPoint b(Twips::PixelX(mX2, this), Twips::PixelY(mY2, this));
    const int left = std::min(a.x(), b.x());
    const int top = std::min(a.y(), b.y());
    setGeometry(left, top, std::max(1, std::abs(b.x() - a.x())), std::max(1, std::abs(b.y() - a.y())));
}

void Linea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (width() == 1 || height() == 1) {
        painter.fillRect(rect(), mColore);
        return;
    }
    painter.setPen(mColore);
    const bool discesa = (mX2 - mX1) * (mY2 - mY1) >= 0;
    painter.drawLine(0, discesa ? 0 : height() - 1, width() - 1, discesa ? height() - 1 : 0);
}

}  // namespace ui
