#include "engine/ServiziProgramma.h"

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
          .CreaTrasferimento = [&loop] { return std::make_unique<platform::WebClient>(loop); },
          .CreaInstaller =
              [&distribuzione] {
                  return std::make_unique<platform::WindowsInstaller>(distribuzione.FileProdottiInstallati());
              },
          .CreaUnzip = [] { return std::make_unique<platform::UnzipComponent>(); },
      } {}

}  // namespace engine
