/*
 * Builds the real services once and gathers them in one Servizi that engines and sessions borrow.
 * Deployment settings become transfer and unpacking limits when it is constructed; the factories
 * then make a new component at each call. Servizi holds references to the sibling members, which
 * is why it is declared last and built after them.
 */
#include "engine/ServiziProgramma.h"

#include <algorithm>
#include <chrono>

#include "platform/UnzipComponent.h"
#include "platform/WebClient.h"
#include "platform/WindowsInstaller.h"
#include "support/Distribuzione.h"

namespace engine {

namespace {

support::VqFileIni IniConChiave(const support::ImpostazioniDistribuzione& distribuzione) {
    support::VqFileIni ini(distribuzione.SemeGeneratore());
    ini.KeyString(distribuzione.ChiaveIni());
    return ini;
}

// The deployment's word on retries, slow transfers and trusted certificates.
platform::WebClient::Limits LimitiTrasferimento(const support::ImpostazioniDistribuzione& distribuzione) {
    // The speed is turned from KB/s into bytes: 10 becomes 10240, and 0 is raised to 1.
    platform::WebClient::Limits limiti;
    limiti.stall = std::chrono::seconds(distribuzione.TempoMassimoLentoS());
    // 0 KB/s leaves only the transfer that receives nothing at all.
    limiti.lowSpeed = std::max<int64_t>(1, int64_t{distribuzione.VelocitaMinimaKBs()} * 1024);
    limiti.retry.retries = distribuzione.TentativiTrasferimento();
    limiti.caFile = distribuzione.CertificatiCA();
    return limiti;
}

// The deployment's word on what one package may unpack.
platform::UnzipComponent::Limits LimitiScompattazione(const support::ImpostazioniDistribuzione& distribuzione) {
    platform::UnzipComponent::Limits limiti;
    // Megabytes to bytes: 500 gives 524288000. The cast comes before the shift because 4096 MB is
    // already 2^32 and would not fit in 32 bits.
    limiti.declaredTotal = uint64_t(distribuzione.LimitePacchettoMB()) << 20;
    return limiti;
}

}  // namespace

ServiziProgramma::ServiziProgramma(platform::MessageLoop& loop, platform::Clock& orologio,
                                   const support::ImpostazioniDistribuzione& distribuzione)
    : mobjComuni(loop),
      mobjFileIni(IniConChiave(distribuzione)),
      mobjRegistro(distribuzione.FileRegistro()),
      mobjServizi{
          .Loop = loop,
          .Orologio = orologio,
          .Timer = mobjComuni,
          .Distribuzione = distribuzione,
          .gobjFso = mobjFso,
          .gobjFileIni = mobjFileIni,
          .gobjResDll = mobjResDll,
          .Registro = mobjRegistro,
          .CreaTrasferimento =
              [&loop, limiti = LimitiTrasferimento(distribuzione)] {
                  // The limits were copied into the factory, while the loop is held by reference.
                  return std::make_unique<platform::WebClient>(loop, limiti);
              },
          .CreaInstaller =
              [&distribuzione] {
                  // The path is asked of the deployment at each call, so the deployment must still
                  // exist then.
                  return std::make_unique<platform::WindowsInstaller>(distribuzione.FileProdottiInstallati());
              },
          .CreaUnzip =
              [limiti = LimitiScompattazione(distribuzione)] {
                  return std::make_unique<platform::UnzipComponent>(limiti);
              },
      } {}

}  // namespace engine
