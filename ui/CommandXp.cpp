/*
 * Draws a push button by hand on top of QAbstractButton, which supplies the text, the pressed
 * state and the click. The setters and the pointer events only store state and ask for a repaint;
 * paintEvent then derives the whole look from that state, from the face outwards to the frame and
 * last the picture and caption. Enabled, pressed, hovered and focused are combined there, with
 * disabled overriding the others.
 */
#include "ui/CommandXp.h"

#include <QEnterEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace VqRnCommandXp {

namespace {

// The XP look: a blue frame, a white-to-grey face, an orange rim under the pointer.
const QColor kCornice(0, 60, 116);
const QColor kCorniceDisabilitata(201, 199, 186);
const QColor kRimSopra(248, 179, 48);
const QColor kTestoDisabilitato(161, 161, 146);
constexpr int kSpazio = 4;  // between picture and caption

}  // namespace

CommandXp::CommandXp(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
}

void CommandXp::Caption(const QString& Nuovo_Caption) {
    setText(Nuovo_Caption);
    update();
}

// No new layout is needed, since sizeHint reserves the room for a picture whether there is one or
// not.
void CommandXp::Picture(const QPixmap& Nuovo_Picture) {
    mpicPicture = Nuovo_Picture;
    update();
}

void CommandXp::PictureOver(const QPixmap& Nuovo_PictureOver) {
    mpicPictureOver = Nuovo_PictureOver;
    update();
}

QPixmap CommandXp::ImmagineCorrente() const {
    // A disabled button keeps the first picture even with the pointer over it.
    const bool attivo = isEnabled() && (mblnSopra || isDown());
    return attivo && !mpicPictureOver.isNull() ? mpicPictureOver : mpicPicture;
}

QSize CommandXp::sizeHint() const {
    const QFontMetrics fm(font());
    // A caption 60 pixels wide in a font 16 high gives 24 + 4 + 60 + 16 = 104 by 24 + 10 = 34.
    return QSize(kPictureWidth + kSpazio + fm.horizontalAdvance(text()) + 16,
                 std::max(kPictureHeight, fm.height()) + 10);
}

void CommandXp::enterEvent(QEnterEvent* event) {
    mblnSopra = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommandXp::leaveEvent(QEvent* event) {
    mblnSopra = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CommandXp::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool abilitato = isEnabled();
    const bool premuto = abilitato && isDown();
    // Half a pixel in, a one-pixel pen runs along pixel centres and stays sharp under
    // antialiasing.
    const QRectF faccia = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A button under 5 pixels either way is not drawn; the rim's inset alone takes 3 off the face.
    if (faccia.width() < 4 || faccia.height() < 4) return;

    QPainterPath forma;
    forma.addRoundedRect(faccia, 3, 3);
    QLinearGradient sfumatura(faccia.topLeft(), faccia.bottomLeft());
    if (!abilitato) {
        // Two equal stops make a flat face.
        sfumatura.setColorAt(0, QColor(245, 244, 234));
        sfumatura.setColorAt(1, QColor(245, 244, 234));
    } else if (premuto) {
        sfumatura.setColorAt(0, QColor(209, 204, 193));
        sfumatura.setColorAt(1, QColor(239, 238, 232));
    } else {
        sfumatura.setColorAt(0, QColor(255, 255, 255));
        sfumatura.setColorAt(0.85, QColor(236, 235, 230));
        sfumatura.setColorAt(1, QColor(214, 208, 197));
    }
    p.fillPath(forma, sfumatura);
    // Hover wins over focus in the choice of colour, and a pressed button has no rim.
    if (abilitato && (mblnSopra || hasFocus()) && !premuto) {
        p.setPen(QPen(mblnSopra ? kRimSopra : QColor(105, 130, 238), 2));
        // Inset by 1.5, the two-pixel stroke covers 0.5 to 2.5 inside the face's edge and so meets
        // the frame without overlapping it.
        p.drawRoundedRect(faccia.adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    }
    p.setPen(QPen(abilitato ? kCornice : kCorniceDisabilitata, 1));
    p.drawPath(forma);

    // Picture and caption centred together; both move a pixel while held down.
    const QFontMetrics fm(font());
    const QPixmap immagine = ImmagineCorrente();
    const int larghezzaImmagine = immagine.isNull() ? 0 : kPictureWidth;
    const int larghezzaTesto = fm.horizontalAdvance(text());
    const int spazio = larghezzaImmagine > 0 && larghezzaTesto > 0 ? kSpazio : 0;
    const int scarto = premuto ? 1 : 0;
    // At width 120 with a picture and 60 pixels of text, x is (120 - 88) / 2 = 16 and the caption
    // starts at 44.
    int x = (width() - (larghezzaImmagine + spazio + larghezzaTesto)) / 2 + scarto;
    if (!immagine.isNull()) {
        const QRect dove(x, (height() - kPictureHeight) / 2 + scarto, kPictureWidth, kPictureHeight);
        // Greyed at the picture's own resolution, so that a sharp picture stays sharp.
        const QPixmap disegno =
            abilitato ? immagine : QIcon(immagine).pixmap(dove.size(), immagine.devicePixelRatio(), QIcon::Disabled);
        p.drawPixmap(dove, disegno);
        x += kPictureWidth + spazio;
    }
    p.setPen(abilitato ? palette().color(QPalette::ButtonText) : kTestoDisabilitato);
    // The extra pixel gives the text a little slack over its measured width.
    p.drawText(QRect(x, scarto, larghezzaTesto + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace VqRnCommandXp
