#pragma once

#include <functional>
#include <memory>

namespace platform {
class Clock;
class FileSystem;
class HttpTransfer;
class Installer;
class MessageLoop;
class RegistryStore;
class UnzipComponent;
}  // namespace platform

namespace support {
class Comuni;
class ImpostazioniDistribuzione;
class VqFileIni;
class VqRnWebUpdateResDll;
}  // namespace support

namespace engine {

/// What an engine works with, made once by the program's start-up (ServiziProgramma) or by a
/// test, and handed to every engine and session by reference; everything it names must outlive
/// them. The loop, its clock and the timers belong together: the timers run on that loop.
struct Servizi {
    /// A new HTTP transfer whose events arrive on Loop.
    using FabbricaTrasferimento = std::function<std::unique_ptr<platform::HttpTransfer>()>;
    /// The installer object; throws when none can be had (the queries then report error 7).
    using FabbricaInstaller = std::function<std::unique_ptr<platform::Installer>()>;
    /// A fresh zip component, made for each unpacking step.
    using FabbricaUnzip = std::function<std::unique_ptr<platform::UnzipComponent>()>;

    platform::MessageLoop& Loop;
    /// The loop's clock: bounded waits count on it.
    platform::Clock& Orologio;
    support::Comuni& Timer;
    const support::ImpostazioniDistribuzione& Distribuzione;
    /// The program-wide file-system, INI and resource objects.
    const platform::FileSystem& gobjFso;
    const support::VqFileIni& gobjFileIni;
    support::VqRnWebUpdateResDll& gobjResDll;
    /// HKEY_LOCAL_MACHINE: the hive of the deployment's FileRegistro.
    platform::RegistryStore& Registro;
    FabbricaTrasferimento CreaTrasferimento;
    FabbricaInstaller CreaInstaller;
    FabbricaUnzip CreaUnzip;
};

}  // namespace engine
