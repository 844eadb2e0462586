#pragma once

#include <QLabel>
#include <QString>

class QFontMetrics;

namespace ui {

/// `testo` followed by `numeri`, shortened to at most `larghezza` pixels of `metriche`. What
/// gives way first is the middle of the text before its last "/" (the folders of an address),
/// then the middle of what follows it (the file name), and the start of `numeri` only when
/// they alone are wider than the room.
QString TestoRidotto(const QFontMetrics& metriche, int larghezza, const QString& testo, const QString& numeri);

/// The window's progress text (lblAvanzamentoAttivita): a label that sizes itself to its text
/// up to the room the layout pass gives it, and past that shows the text as TestoRidotto
/// does, so that a transfer's file name and its kilobytes and percentage stay whole whatever
/// the address and the window's width. The tooltip holds the text whole (without the numbers).
class EtichettaAvanzamento : public QLabel {
    Q_OBJECT

public:
    explicit EtichettaAvanzamento(QWidget* parent = nullptr);

    /// Shows `testo`, then `numeri`, which are never shortened while they fit.
    void Mostra(const QString& testo, const QString& numeri = {});

    /// The widest the label may become, in pixels (a negative room is none); no limit until the
    /// first layout pass.
    void Spazio(int pixel);
    int Spazio() const { return mintSpazio; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void Aggiorna();

    QString mstrTesto;
    QString mstrNumeri;
    int mintSpazio = QWIDGETSIZE_MAX;
};

}  // namespace ui
