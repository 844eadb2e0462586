// The unpacking step: each downloaded archive into Nuovo, the update module program into the
// update tree, the manifest after them. The archives are unpacked on the worker thread, so the
// loop keeps ticking and repainting; the codes are set on the loop thread, in the same order.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include <zip.h>

#include "engine/Codici.h"
#include "engine/KiloByte.h"
#include "engine/Pacchetti.h"
#include "engine/VqSrvWebUpdate.h"
#include "engine/modUnzip.h"
#include "platform/VqErrore.h"

namespace engine {

/// What the worker tells of one package.
struct EsitoScompattazione {
    int16_t codice = platform::UnzipComponent::kErrorNone;  // the component's
    int64_t byte = 0;    // member bytes written
    int64_t totale = 0;  // member bytes the archive declares
    bool imprevisto = false;  // a file operation failed: the rest of the step is abandoned
    std::string dettaglio;
};

namespace {

using platform::UnzipComponent;
using platform::WorkerThread;

// As often as the sequencer's ticks report a transfer: more would only wake the loop for nothing.
constexpr std::chrono::milliseconds kIntervalloAvanzamento{250};

const char* TestoErroreComponente(int16_t codice) {
    switch (codice) {
        case UnzipComponent::kErrorArchiveUnreadable: return "archivio mancante o illeggibile";
        case UnzipComponent::kErrorArchiveDamaged: return "archivio danneggiato";
        case UnzipComponent::kErrorUnsafeMember: return "percorso che esce dalla cartella Nuovo, o collegamento";
        case UnzipComponent::kErrorMemberDamaged: return "dati danneggiati o dimensione diversa da quella dichiarata";
        case UnzipComponent::kErrorWriteFailed: return "scrittura non riuscita";
        case UnzipComponent::kErrorNoDestination: return "cartella Nuovo mancante";
        case UnzipComponent::kErrorTooLarge: return "dimensioni dichiarate oltre i limiti";
        case UnzipComponent::kErrorSplitArchive: return "parte di un archivio diviso in più file";
        case UnzipComponent::kErrorDuplicateMember: return "nome già presente nell'archivio";
        default: return "errore del componente di estrazione";
    }
}

// The methods by the names their archivers give them.
std::string NomeMetodo(int32_t metodo) {
    switch (metodo) {
        case 1: return "Shrink";
        case 2: case 3: case 4: case 5: return "Reduce";
        case 6: return "Implode";
        case 9: return "Deflate64";
        case 10: return "PKWARE DCL Implode";
        case 12: return "BZip2";
        case 14: return "LZMA";
        case 18: return "IBM TERSE";
        case 19: return "IBM LZ77";
        case 20: case 93: return "Zstandard";
        case 94: return "MP3";
        case 95: return "XZ";
        case 96: return "JPEG";
        case 97: return "WavPack";
        case 98: return "PPMd";
        default: return std::to_string(metodo);
    }
}

// Why a member cannot be read: its encryption first, as it hides the method.
std::string NonSupportato(const UnzipComponent& unzip) {
    switch (unzip.MemberEncryption()) {
        case ZIP_EM_NONE: return "metodo di compressione " + NomeMetodo(unzip.MemberMethod()) + " non supportato";
        case ZIP_EM_TRAD_PKWARE: return "cifrato con ZipCrypto";
        case ZIP_EM_AES_128: case ZIP_EM_AES_192: case ZIP_EM_AES_256:
            return "cifrato con AES";
        default: return "cifrato";
    }
}

// Sizes as the bound on a package is set: in MB, KB or bytes below them.
std::string Dimensione(uint64_t byte) {
    constexpr uint64_t kMega = uint64_t(1) << 20;
    if (byte >= kMega) return std::to_string((byte + kMega / 2) / kMega) + " MB";
    if (byte >= 1024) return std::to_string(KB(static_cast<int64_t>(byte))) + " KB";
    return std::to_string(byte) + " byte";
}

/// Which bound a count refused the archive by, with the numbers that passed it; "" for none.
std::string BoundSuperato(const UnzipComponent::Refusal& rifiuto) {
    using Bound = UnzipComponent::Bound;
    switch (rifiuto.bound) {
        case Bound::kMemberRatio:
            return Dimensione(rifiuto.declared) + " dichiarati da " + Dimensione(rifiuto.compressed) +
                   " compressi (" + std::to_string(rifiuto.declared / std::max<uint64_t>(rifiuto.compressed, 1)) +
                   ":1), oltre il rapporto di " + std::to_string(rifiuto.limit) + ":1 ammesso per i file di più di " +
                   Dimensione(UnzipComponent::kLargeMember);
        case Bound::kDeclaredTotal:
            return Dimensione(rifiuto.declared) + " dichiarati in tutto, oltre LimitePacchettoMB (" +
                   Dimensione(rifiuto.limit) + ")";
        case Bound::kFreeMargin:
            return Dimensione(rifiuto.declared) + " dichiarati in tutto con " + Dimensione(rifiuto.available) +
                   " liberi: ne resterebbero liberi meno di " + Dimensione(rifiuto.limit);
        case Bound::kNone:
            break;
    }
    return {};
}

/// "archive: member: what went wrong: the system's reason: the bound passed", the member, the
/// reason and the bound where there are some.
std::string DettaglioComponente(const std::string& nome, int16_t codice, const UnzipComponent& unzip) {
    std::string dettaglio = nome + ": ";
    if (!unzip.MemberName().empty()) dettaglio += unzip.MemberName() + ": ";
    dettaglio += codice == UnzipComponent::kErrorUnsupported ? NonSupportato(unzip) : TestoErroreComponente(codice);
    if (unzip.SystemError() != 0) dettaglio += std::string(": ") + std::strerror(unzip.SystemError());
    if (const std::string bound = BoundSuperato(unzip.CountRefusal()); !bound.empty()) dettaglio += ": " + bound;
    return dettaglio;
}

}  // namespace

void VqSrvWebUpdate::mobjTimerScompattaDownload_TimerEvent() {
    mobjTimerScompattaDownload->TimerEnabled(false);
    try {
        mobjUnzip = mobjServizi.CreaUnzip();
    } catch (const std::exception&) {
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
        return FineScompattazione();
    }
    // What a killed run left half-written never passes for content: cleared before anything
    // new arrives. Only this run writes there: it holds the update tree's lock.
    const platform::FileSystem& fso = mobjFso;
    mobjLavoro->Start([this, &fso, albero = mstrPercorsoAggiornamenti,
                       pubblicazione = mstrPercorsoPubblicazioneAggiornamenti](const WorkerThread::Job& lavoro) {
        std::string dettaglio;
        try {
            fso.DeleteTemporaries(albero, true);
            if (!pubblicazione.empty()) fso.DeleteTemporaries(pubblicazione, false);
        } catch (const platform::VqErrore& errore) {
            dettaglio = "file temporanei rimasti: " + errore.Descrizione();
        }
        lavoro.Post([this, dettaglio] {
            if (dettaglio.empty()) return ScompattaDalPacchetto(0);
            mobjErrore.ImpostaDettaglio(dettaglio);
            mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
            FineScompattazione();
        });
    });
}

void VqSrvWebUpdate::ScompattaDalPacchetto(size_t riga) {
    const platform::FileSystem& fso = mobjFso;
    try {
        for (; riga < kPacchetti.size(); ++riga) {
            const Pacchetto& pacchetto = kPacchetti[riga];
            const std::string nome = pacchetto.NomeArchivio(mstrSiglaCliente);
            if (fso.FileExists(FileTemporaneo(nome))) break;
            // Chosen by what came, not by the mask; but a package that came and went since is
            // a failure of its row, not a success without it.
            if ((mlngAggiornamentiRilevati & pacchetto.bit) == 0 || mobjErrore.Codice() != Codici::kNessunErrore) {
                continue;
            }
            mobjAttivita.ImpostaCodice(pacchetto.inizioScompattazione);
            mobjErrore.ImpostaDettaglio(nome + ": non più presente nella cartella Download");
            mobjErrore.ImpostaCodice(pacchetto.erroreScompattazione);
            mobjAttivita.ImpostaCodice(pacchetto.fineScompattazione);
        }
        if (mblnAnnulla) {
            mobjErrore.ImpostaDettaglio({});
            mobjErrore.ImpostaCodice(Codici::kAnnullato);
            return FineScompattazione();
        }
        if (riga < kPacchetti.size()) {
            mobjAttivita.ImpostaCodice(kPacchetti[riga].inizioScompattazione);
            return AvviaScompattazione(riga, FileTemporaneo(kPacchetti[riga].NomeArchivio(mstrSiglaCliente)));
        }
        // The signature goes with its manifest; one left from an earlier run would not fit it.
        for (const char* nome : {kNomeManifesto, kNomeFirma}) {
            const std::string scaricato = FileTemporaneo(nome);
            const std::string destinazione = fso.BuildPath(mobjCartellaNuovo->Path(), nome);
            if (fso.FileExists(scaricato)) {
                fso.MoveFile(scaricato, destinazione);
            } else if (std::string_view(nome) == kNomeFirma && fso.FileExists(destinazione)) {
                fso.DeleteFile(destinazione, true);
            }
        }
    } catch (const std::exception&) {
        // The rest of the step is abandoned; the pending error keeps the run from publishing.
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
    }
    FineScompattazione();
}

void VqSrvWebUpdate::AvviaScompattazione(size_t riga, const std::string& scaricato) {
    const platform::FileSystem& fso = mobjFso;
    UnzipComponent& unzip = *mobjUnzip;
    const std::string nome = kPacchetti[riga].NomeArchivio(mstrSiglaCliente);
    const std::string nuovo = mobjCartellaNuovo->Path();
    // The update module's program goes to the update tree; a copy of the archive stays in Nuovo
    // only for a publication.
    const std::string programma =
        riga == 0 ? fso.BuildPath(mstrPercorsoAggiornamenti, kProgrammaAggiornamento) : std::string();
    const std::string copia =
        mstrPercorsoPubblicazioneAggiornamenti.empty() ? std::string() : fso.BuildPath(nuovo, nome);
    mobjLavoro->Start([this, &fso, &unzip, riga, scaricato, nome, nuovo, programma,
                       copia](const WorkerThread::Job& lavoro) {
        EsitoScompattazione esito;
        auto prossimo = std::chrono::steady_clock::now();
        unzip.OnProgress([&](int64_t byte) {
            if (lavoro.StopRequested()) return false;
            esito.byte += byte;
            if (const auto adesso = std::chrono::steady_clock::now(); adesso >= prossimo) {
                prossimo = adesso + kIntervalloAvanzamento;
                lavoro.Post([this, nome, fatti = esito.byte, totale = unzip.DeclaredBytes()] {
                    mobjWebUpdateEventi->GeneraAvanzamentoDownload(KB(totale), KB(fatti), nome);
                });
            }
            return true;
        });
        esito.codice = static_cast<int16_t>(modUnzip::ScompattaArchivio(unzip, scaricato, nuovo));
        unzip.OnProgress({});
        esito.totale = unzip.DeclaredBytes();
        if (esito.codice != UnzipComponent::kErrorNone) {
            esito.dettaglio = DettaglioComponente(nome, esito.codice, unzip);
        } else {
            auto Esegui = [&](const std::string& file, auto&& operazione) {
                if (esito.imprevisto) return;
                try {
                    operazione();
                } catch (const platform::VqErrore& errore) {
                    esito.imprevisto = true;
                    esito.dettaglio = nome + ": " + file + ": " + errore.Descrizione();
                }
            };
            if (!programma.empty()) {
                const std::string estratto = fso.BuildPath(nuovo, kProgrammaAggiornamento);
                Esegui(kProgrammaAggiornamento, [&] { fso.CopyFile(estratto, programma, true); });
            }
            Esegui(scaricato, [&] {
                if (copia.empty()) {
                    fso.DeleteFile(scaricato, true);
                } else {
                    fso.MoveFile(scaricato, copia);
                }
            });
        }
        lavoro.Post([this, riga, esito] { FinePacchetto(riga, esito); });
    });
    // A cancel asked by a handler of the start's own event came before there was a job to stop.
    if (mblnAnnulla) mobjLavoro->RequestStop();
}

void VqSrvWebUpdate::FinePacchetto(size_t riga, const EsitoScompattazione& esito) {
    const Pacchetto& pacchetto = kPacchetti[riga];
    try {
        mobjWebUpdateEventi->GeneraAvanzamentoDownload(KB(esito.totale), KB(esito.byte),
                                                       pacchetto.NomeArchivio(mstrSiglaCliente));
        if (esito.imprevisto) {
            mobjErrore.ImpostaDettaglio(esito.dettaglio);
            mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
            return FineScompattazione();
        }
        // A cancel leaves the package as a failed extraction does, with its own code.
        const bool annullato = esito.codice == UnzipComponent::kErrorCancelled;
        if (annullato) {
            mobjErrore.ImpostaDettaglio({});
            mobjErrore.ImpostaCodice(Codici::kAnnullato);
        } else if (esito.codice != UnzipComponent::kErrorNone) {
            mobjErrore.ImpostaDettaglio(esito.dettaglio);
            mobjErrore.ImpostaCodice(pacchetto.erroreScompattazione);
        }
        mobjAttivita.ImpostaCodice(pacchetto.fineScompattazione);
        if (annullato) return FineScompattazione();
    } catch (const std::exception&) {
        mobjErrore.ImpostaCodice(Codici::kErroreImprevisto);
        return FineScompattazione();
    }
    ScompattaDalPacchetto(riga + 1);
}

void VqSrvWebUpdate::FineScompattazione() {
    // The worker is past its last report: waiting for its thread costs nothing.
    mobjLavoro->Stop();
    mobjUnzip.reset();
    mobjAttivita.ImpostaCodice(Codici::kFineEsecuzione);
}

}  // namespace engine
