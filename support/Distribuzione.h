#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace support {

/// The deployment settings of this installation, from VqRnDistribuzione.ini in the folder of
/// the INI files (the program's own, or the system package's): the system's deployment
/// constants and where the Linux layers keep their files.
/// A missing file or key gives the built-in default; the secrets (HttpPassword, ChiaveIni)
/// have none. A file that is there but cannot be read is a fatal start-up problem, not a
/// missing one: its signature keys would silently fall back to none. Relative paths are taken
/// from the folder of the INI files.
class ImpostazioniDistribuzione {
public:
    static constexpr const char* kNomeFile = "VqRnDistribuzione.ini";

    /// Reads `fileIni`. Reading sets two process-wide settings: the ANSI code page (as soon as
    /// it is read, because the rest of the file is in it) and the application title.
    /// Nothing is raised; each problem found becomes one text of Avvisi(), or of ErroreLettura().
    ImpostazioniDistribuzione(const std::string& fileIni, const std::string& cartellaProgramma);

    /// The program's own settings, from CartellaImpostazioni(), read on the first call.
    static const ImpostazioniDistribuzione& Programma();

    const std::string& TitoloApplicazione() const { return mstrTitoloApplicazione; }
    const std::string& NomeAzienda() const { return mstrNomeAzienda; }
    const std::string& UrlUpdate() const { return mstrUrlUpdate; }
    const std::string& HttpUtente() const { return mstrHttpUtente; }
    /// Decrypted with ChiaveIni and SemeGeneratore; "" when missing or unreadable.
    const std::string& HttpPassword() const { return mstrHttpPassword; }
    /// The key of VqFileIni: a 38-character GUID text, or "" (values stored as they are).
    const std::string& ChiaveIni() const { return mstrChiaveIni; }
    /// Always negative.
    int16_t SemeGeneratore() const { return mintSemeGeneratore; }
    const std::string& CodiceUpgradeServer() const { return mstrCodiceUpgradeServer; }
    const std::string& CodiceUpgradeClient() const { return mstrCodiceUpgradeClient; }
    /// Further attempts of a transfer after a transient failure (0 to 100, default 3).
    int32_t TentativiTrasferimento() const { return mlngTentativiTrasferimento; }
    /// A transfer slower than VelocitaMinimaKBs KB/s (default 1; 0: only one that receives
    /// nothing) for TempoMassimoLentoS seconds (default 120) fails.
    int32_t VelocitaMinimaKBs() const { return mlngVelocitaMinimaKBs; }
    int32_t TempoMassimoLentoS() const { return mlngTempoMassimoLentoS; }
    /// What the files of one package may declare in all, in MB (1 to 1048576, default 8192).
    int32_t LimitePacchettoMB() const { return mlngLimitePacchettoMB; }
    /// A PEM file of certificate authorities that https trusts (a private CA); "" for the
    /// system's store alone.
    const std::string& CertificatiCA() const { return mstrCertificatiCA; }
    const std::string& FileRegistro() const { return mstrFileRegistro; }
    const std::string& FileProdottiInstallati() const { return mstrFileProdottiInstallati; }
    const std::string& CodePageAnsi() const { return mstrCodePageAnsi; }
    const std::string& ComandoRiavvio() const { return mstrComandoRiavvio; }
    const std::string& ComandoRiavvioForzato() const { return mstrComandoRiavvioForzato; }
    /// The Ed25519 public keys (32 raw bytes each) that may sign the update manifest, from
    /// ChiavePubblica: base64 texts separated by commas or blanks, several during a change of
    /// key. An entry that is not the base64 of 32 bytes is left out with a warning.
    const std::vector<std::string>& ChiaviPubbliche() const { return mvntChiaviPubbliche; }
    /// FirmaObbligatoria=1: a manifest without a signature is refused. A value other than 0 or
    /// 1 counts as 1, with a warning.
    bool FirmaObbligatoria() const { return mblnFirmaObbligatoria; }
    /// Whether runs check the manifest's signature: ChiavePubblica is not empty (even when none
    /// of its entries is usable) or the signature is required.
    bool VerificaFirma() const { return mblnVerificaFirma; }

    /// The problems met while reading (an ignored ChiaveIni, an unusable number or code page, an
    /// unreadable HttpPassword, a password file every user can read, a key or section that is
    /// none of the file's), for the start-up to show once. Each starts with the file's name and
    /// names the key. Never contains a secret.
    const std::vector<std::string>& Avvisi() const { return mvntAvvisi; }
    /// The start-up message that ends the program when the file exists but cannot be read (a
    /// folder, no read permission, an I/O error): it names the file and the system's reason.
    /// Every setting then has its default. "" when the file was read or is missing.
    const std::string& ErroreLettura() const { return mstrErroreLettura; }
    /// The run log's line at start-up when the file is missing (the built-in defaults are in
    /// use); "" otherwise.
    const std::string& NotaAvvio() const { return mstrNotaAvvio; }

private:
    std::string mstrTitoloApplicazione;
    std::string mstrNomeAzienda;
    std::string mstrUrlUpdate;
    std::string mstrHttpUtente;
    std::string mstrHttpPassword;
    std::string mstrChiaveIni;
    int16_t mintSemeGeneratore = 0;
    std::string mstrCodiceUpgradeServer;
    std::string mstrCodiceUpgradeClient;
    int32_t mlngTentativiTrasferimento = 0;
    int32_t mlngVelocitaMinimaKBs = 0;
    int32_t mlngTempoMassimoLentoS = 0;
    int32_t mlngLimitePacchettoMB = 0;
    std::string mstrCertificatiCA;
    std::string mstrFileRegistro;
    std::string mstrFileProdottiInstallati;
    std::string mstrCodePageAnsi;
    std::string mstrComandoRiavvio;
    std::string mstrComandoRiavvioForzato;
    std::vector<std::string> mvntChiaviPubbliche;
    bool mblnFirmaObbligatoria = false;
    bool mblnVerificaFirma = false;
    std::vector<std::string> mvntAvvisi;
    std::string mstrErroreLettura;
    std::string mstrNotaAvvio;
};

}  // namespace support
