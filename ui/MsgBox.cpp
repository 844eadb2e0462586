/*
 * Turns a Messaggio into a modal QMessageBox and its result into a Risposta. The icon and the
 * buttons are chosen separately, so any icon can go with either button set.
 */
#include "ui/MsgBox.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace ui {

Risposta MessageBoxQt(const Messaggio& messaggio) {
    QMessageBox::Icon icona = QMessageBox::Information;
    switch (messaggio.Tipo) {
        case Messaggio::Icona::Stop: icona = QMessageBox::Critical; break;
        case Messaggio::Icona::Domanda: icona = QMessageBox::Question; break;
        case Messaggio::Icona::Esclamazione: icona = QMessageBox::Warning; break;
        case Messaggio::Icona::Informazione: icona = QMessageBox::Information; break;
    }
    const bool domanda = messaggio.Scelta == Messaggio::Pulsanti::SiNo;
    QMessageBox box(icona, QString::fromStdString(messaggio.Titolo), QString::fromStdString(messaggio.Testo),
                    domanda ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    if (domanda) {
        // Labels set by hand do not depend on a Qt translation being installed.
        box.button(QMessageBox::Yes)->setText(QStringLiteral("Sì"));
        box.button(QMessageBox::No)->setText(QStringLiteral("No"));
        box.setEscapeButton(QMessageBox::No);
    }
    const int scelta = box.exec();
    // An Ok box has a single answer, so closing it also counts as Ok.
    if (!domanda) return Risposta::Ok;
    return scelta == QMessageBox::Yes ? Risposta::Si : Risposta::No;
}

}  // namespace ui
