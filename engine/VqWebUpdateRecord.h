#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/VqWebUpdateEventi.h"

namespace support {
class VqRnWebUpdateResDll;
}

namespace engine {

/// What the three code records share: a code, the sink their changes go to, and a description
/// taken from the string table at a fixed offset from the code. The resource object the texts
/// come from must outlive the record.
class VqWebUpdateCodice {
public:
    virtual ~VqWebUpdateCodice() = default;

    int32_t Codice() const { return codice_; }
    /// The string-table text at offset + Codice; never fails.
    virtual std::string Descrizione() const;

    /// For the engine: stores the code, then raises the record's event, also when the code
    /// is unchanged. Throws VqErrore 91 when no sink is set.
    void ImpostaCodice(int32_t codice);
    /// For the engine: the sink of every later change (kept alive by the record).
    void ImpostaEventi(std::shared_ptr<VqWebUpdateEventi> eventi) { eventi_ = std::move(eventi); }

protected:
    VqWebUpdateCodice(const support::VqRnWebUpdateResDll& testi, int32_t offsetTesto)
        : testi_(testi), offsetTesto_(offsetTesto) {}
    void Memorizza(int32_t codice) { codice_ = codice; }
    /// The string-table text at offset + `scostamento`; never fails.
    std::string Testo(int32_t scostamento) const;

private:
    virtual void Notifica(VqWebUpdateEventi& eventi) = 0;

    const support::VqRnWebUpdateResDll& testi_;
    int32_t codice_ = 0;
    int32_t offsetTesto_;
    std::shared_ptr<VqWebUpdateEventi> eventi_;
};

/// Where the engine is in its start/stop life.
class VqWebUpdateStato final : public VqWebUpdateCodice {
public:
    explicit VqWebUpdateStato(const support::VqRnWebUpdateResDll& testi) : VqWebUpdateCodice(testi, 100) {}

private:
    void Notifica(VqWebUpdateEventi& eventi) override { eventi.GeneraCambioStato(*this); }
};

/// Which step of an update run is under way.
class VqWebUpdateAttivita final : public VqWebUpdateCodice {
public:
    explicit VqWebUpdateAttivita(const support::VqRnWebUpdateResDll& testi) : VqWebUpdateCodice(testi, 200) {}
    /// The text of id 200 + Codice up to activity 12 and of 201 + Codice from activity 13 on:
    /// id 213 holds the information label's caption, so every later text sits one id further.
    std::string Descrizione() const override;
    /// For the engine: changes the code without telling anyone.
    void ImpostaCodiceSenzaEvento(int32_t codice) { Memorizza(codice); }

private:
    void Notifica(VqWebUpdateEventi& eventi) override { eventi.GeneraCambioAttivita(*this); }
};

/// The last problem of the engine, or the outcome of a run.
class VqWebUpdateErrore final : public VqWebUpdateCodice {
public:
    /// The code whose description is the stored text (an HTTP status and its reason).
    static constexpr int32_t kCodiceStatoHttp = 22;

    explicit VqWebUpdateErrore(const support::VqRnWebUpdateResDll& testi) : VqWebUpdateCodice(testi, 10000) {}
    std::string Descrizione() const override;
    /// Stores the description of code 22; raises nothing and leaves the code alone.
    void ImpostaDescrizione(const std::string& Nuovo_Descrizione) { descrizione_ = Nuovo_Descrizione; }
    /// For the engine: changes the code without telling anyone.
    void ImpostaCodiceSenzaEvento(int32_t codice) { Memorizza(codice); }
    /// One line that names the cause of the run's failure beyond the code's text, for the
    /// run log and the console; empty when the engine has none. A new run clears it.
    const std::string& Dettaglio() const { return dettaglio_; }
    void ImpostaDettaglio(const std::string& Nuovo_Dettaglio) { dettaglio_ = Nuovo_Dettaglio; }

private:
    void Notifica(VqWebUpdateEventi& eventi) override { eventi.GeneraNotificaErrore(*this); }

    std::string descrizione_;
    std::string dettaglio_;
};

/// The proxy settings that the window hands to the HTTP transfer; an empty Host means no proxy.
class VqWebUpdateProxy {
public:
    const std::string& Utente() const { return utente_; }
    void Utente(const std::string& Nuovo_Utente) { utente_ = Nuovo_Utente; }
    const std::string& Password() const { return password_; }
    void Password(const std::string& Nuovo_Password) { password_ = Nuovo_Password; }
    const std::string& Host() const { return host_; }
    void Host(const std::string& Nuovo_Host) { host_ = Nuovo_Host; }
    int32_t Porta() const { return porta_; }
    void Porta(int32_t Nuovo_Porta) { porta_ = Nuovo_Porta; }

private:
    std::string utente_;
    std::string password_;
    std::string host_;
    int32_t porta_ = 0;
};

}  // namespace engine
