#pragma once

#include <functional>
#include <string>

namespace ui {

/// One message box of the program, as the window and the start-up ask for it.
struct Messaggio {
    enum class Icona { Stop, Domanda, Esclamazione, Informazione };
    enum class Pulsanti { Ok, SiNo };

    std::string Testo;
    /// Every box of the program carries the application title as caption.
    std::string Titolo;
    Icona Tipo = Icona::Informazione;
    Pulsanti Scelta = Pulsanti::Ok;
};

enum class Risposta { Ok, Si, No };

/// Shows a box and returns the user's answer; the window's one seam for its boxes, which the
/// tests replace to answer them.
using MostraMessaggio = std::function<Risposta(const Messaggio&)>;

/// The real box: a modal QMessageBox. Closing it without choosing answers No to a question.
Risposta MessageBoxQt(const Messaggio& messaggio);

}  // namespace ui
