#pragma once

#include <gtest/gtest.h>

#include <QWidget>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/ServiziProgramma.h"
#include "fixtures/TempDir.h"
#include "platform/Clock.h"
#include "support/Distribuzione.h"
#include "ui/MsgBox.h"
#include "ui/QtMessageLoop.h"
#include "ui/frmWebUpdate.h"

namespace ui {

/// The message boxes a window showed, answered from a queue (Ok, or No to a question, when
/// the queue is empty). Shared so that a box shown while the window closes is still recorded.
struct RegistroMessaggi {
    std::vector<Messaggio> Visti;
    std::deque<Risposta> Risposte;

    MostraMessaggio Seam();
};

/// A window installation in a temporary folder: a work folder W, a deployment file naming a
/// products file, a hive and a restart script that records its calls, and a configuration
/// file; plus the message loop the engine ticks on.
struct InstallazioneProva {
    fixtures::TempDir dir;
    std::string lavoro = dir.File("W");
    std::string fileConfigurazione = dir.File("VqRnConfigurazione.ini");
    std::string fileRiavvio = dir.File("riavvii.txt");
    std::string scriptRiavvio = dir.File("riavvia.sh");
    std::unique_ptr<support::ImpostazioniDistribuzione> distribuzione;
    std::shared_ptr<RegistroMessaggi> messaggi = std::make_shared<RegistroMessaggi>();
    QtMessageLoop ciclo;
    platform::SteadyClock orologio;
    /// The program's services over `ciclo`, made after the deployment file is written.
    std::unique_ptr<engine::ServiziProgramma> servizi;

    /// `serverWebUpdate` is the body of section "Server web update" (CR LF lines).
    explicit InstallazioneProva(const std::string& serverWebUpdate = "UrlUpdate=http://127.0.0.1:1/vqrn\r\n");

    AmbienteFinestra Ambiente() const;
    /// The string table and pictures, for records a test builds itself.
    support::VqRnWebUpdateResDll& Testi() const { return servizi->Servizi().gobjResDll; }
    /// A window built and loaded in this installation (not shown).
    std::unique_ptr<frmWebUpdate> Carica() const;
    /// The lines the restart script has recorded, one per restart asked for.
    std::vector<std::string> Riavvii() const;
};

/// The window's child control named `nome`, as a T; a test failure and null when there is none.
template <typename T = QWidget>
T* Controllo(const QWidget& finestra, const char* nome) {
    T* controllo = finestra.findChild<T*>(QString::fromLatin1(nome));
    EXPECT_NE(controllo, nullptr) << nome;
    return controllo;
}

/// Lets the window's loop run until `condizione` holds; false after a generous limit, so a
/// broken run fails instead of hanging.
bool Attendi(const std::function<bool()>& condizione, int limiteMs = 30000);

}  // namespace ui
