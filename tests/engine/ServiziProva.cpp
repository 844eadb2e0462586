#include "ServiziProva.h"

#include "platform/UnzipComponent.h"
#include "platform/WebClient.h"
#include "platform/WindowsInstaller.h"
#include "support/Distribuzione.h"

namespace engine {

namespace {

Servizi::FabbricaTrasferimento Trasferimenti(platform::MessageLoop& loop, fixtures::CopioneHttp& copione, bool reale) {
    if (reale) return [&loop] { return std::make_unique<platform::WebClient>(loop); };
    return [&loop, &copione] { return std::make_unique<fixtures::TrasferimentoScriptato>(loop, copione); };
}

Servizi::FabbricaInstaller Installer(const support::ImpostazioniDistribuzione& distribuzione,
                                     const fixtures::TabelleInstaller& tabelle, bool reale) {
    if (reale) {
        return [&distribuzione] {
            return std::make_unique<platform::WindowsInstaller>(distribuzione.FileProdottiInstallati());
        };
    }
    return [&tabelle] { return fixtures::CreaInstallerScriptato(tabelle); };
}

}  // namespace

ServiziProva::ServiziProva(platform::MessageLoop& loop, platform::Clock& orologio,
                           const support::ImpostazioniDistribuzione& distribuzione, ScelteServizi scelte)
    : mobjComuni(loop),
      mobjFileIni(distribuzione.SemeGeneratore()),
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
          .CreaTrasferimento = Trasferimenti(loop, copione, scelte.httpReale),
          .CreaInstaller = Installer(distribuzione, installer, scelte.installerReale),
          .CreaUnzip = [] { return std::make_unique<platform::UnzipComponent>(); },
      } {
    mobjFileIni.KeyString(distribuzione.ChiaveIni());
}

}  // namespace engine
