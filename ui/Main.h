#pragma once

#include <memory>
#include <string>

#include "platform/SingleInstance.h"
#include "ui/frmWebUpdate.h"

/// The program's start-up.
namespace ui::modGenerale {

/// What start-up leaves running: the instance lock, held for the whole run, and the window.
struct Avvio {
    std::unique_ptr<platform::SingleInstance> Istanza;
    /// Null when the program must end now: a second instance, a deployment file that cannot be
    /// read, or a fatal path problem.
    std::unique_ptr<frmWebUpdate> Finestra;
};

/// Refuses a second instance of `eseguibile` with the stop message (texts 3 and 1), and a
/// deployment file that cannot be read with its message; then records the automation-call
/// time-outs, then under the busy pointer loads the update window and shows it without making
/// it modal. The window's boxes, and the second instance's, go
/// through `ambiente.Messaggi`.
Avvio Main(AmbienteFinestra ambiente, const std::string& eseguibile);

/// The application-wide pointer of the busy sections, as Qt's override cursor.
void InstallaPuntatoreQt();

}  // namespace ui::modGenerale
