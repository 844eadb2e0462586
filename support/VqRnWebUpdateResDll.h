#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ResourceFile.h"

namespace support {

/// A picture object, as OleCreatePictureIndirect makes one from an image handle. It carries the
/// image as the bytes of an image file, for the window to decode with its toolkit.
struct StdPicture {
    /// The picture kinds (PICTYPE_BITMAP, PICTYPE_ICON); cursors come as icons.
    static constexpr int32_t kBitmap = 1;
    static constexpr int32_t kIcon = 3;

    int32_t Type = 0;
    /// The size in pixels the picture is shown at; an icon image of another size is scaled.
    int32_t Width = 0;
    int32_t Height = 0;
    /// A .bmp file for a bitmap, a .ico file of one image for an icon.
    std::vector<unsigned char> Data;
};

/// The program's single access point to its resources: the texts of its own string table, and
/// the resource library that the pictures, data and sounds come from (the running executable
/// unless another library is named). Lookups never raise: a failure is recorded in
/// ErroreCorrente() (326 not found, 481 invalid picture, 31037 data not readable, 48 library
/// not loaded) and the caller gets no picture or no data.
class VqRnWebUpdateResDll {
public:
    /// The resource type the data operations use when none is given, as the resource editor
    /// names custom resources.
    static constexpr const char* kFormatoPredefinito = "CUSTOM";
    /// The external player of PlayWave: it reads the sound on its standard input.
    static constexpr const char* kLettoreAudioPredefinito = "aplay -q";

    /// Loads the running executable as the resource library.
    VqRnWebUpdateResDll();

    /// The text of string `Index` of the running executable's own table, whatever library is
    /// loaded. An id the table does not hold gives "Manca la risora: " + `Index` + " " + the
    /// application title; nothing is raised. `length` is accepted for the callers and not read.
    std::string LoadDllString(int32_t Index, int32_t* length = nullptr) const;

    /// The library file loaded, "" when none is.
    std::string DllName() const;
    /// Releases the library in use, then loads `Nuovo_DllName` (an ELF file with a `vqres`
    /// section or a PE file with resources). A file that cannot be loaded leaves no library and
    /// an empty name, and records 48 "Error in loading DLL: " + the path.
    void DllName(const std::string& Nuovo_DllName);

    /// A picture of the library: `PictureType` 0 bitmap, 1 icon (at `Size` pixels, 0 for the
    /// default size), 2 cursor. Nothing, with 326 recorded, when there is no such picture or
    /// the type is unknown; nothing, with 481, when the resource is there but is no usable image.
    std::optional<StdPicture> LoadDllPicture(int32_t Id, int32_t PictureType, int32_t Size = 0);
    std::optional<StdPicture> LoadDllIcon(int32_t Index, int32_t Size = 0);
    std::optional<StdPicture> LoadDllBitmap(int32_t Index);
    std::optional<StdPicture> LoadDllCursor(int32_t Index);

    /// The bytes of resource `Index` of type `ResFormat`: empty for an empty resource, and
    /// empty with 326 (not found) or 31037 (data outside the file) recorded on failure.
    std::vector<unsigned char> LoadDllData(int32_t Index,
                                           const std::string& ResFormat = kFormatoPredefinito);
    /// LoadDllData read as text in the ANSI code page.
    std::string LoadDllText(int16_t Index, const std::string& ResFormat = kFormatoPredefinito);
    /// Writes data resource `Id` to `FileName`. An existing file is kept, with result 0, when
    /// `Overwrite` is false, and replaced whole otherwise. Returns 0 or the error's number (326
    /// no such data, 70/75/76/61 file errors); a failure leaves any existing file as it was.
    /// Reports only through the result: the current error is clear afterwards.
    int32_t SaveDllData(int16_t Id, const std::string& FileName, const std::string& ResFormat,
                        bool Overwrite);
    /// Starts the WAVE resource `Index` playing through the external player, not waiting for
    /// it. True when the player started.
    bool PlayWave(int32_t Index);
    /// "RES://" + library name + "/" + trimmed `ResFormat` + "/" + `Index`; "" when no library
    /// is loaded or its name exceeds 256 characters.
    std::string GetDllURL(int16_t Index, const std::string& ResFormat = kFormatoPredefinito) const;
    /// True for an array that holds nothing (it never got bounds).
    static bool IsArrayEmpty(const std::vector<unsigned char>& Array);

    /// The player command of PlayWave, run without a shell (split on blanks).
    std::string LettoreAudio() const;
    void LettoreAudio(const std::string& Nuovo_LettoreAudio);

private:
    /// Records the lookup failure `numero` as the current error.
    static void Registra(int32_t numero, const std::string& descrizione);
    /// An identifier used as an integer resource name: only 16-bit values name a resource.
    static std::optional<platform::ResourceId> NomeIntero(int32_t id);

    // The file loaded as resource library (empty: nothing loaded, the handle 0 of Windows) and
    // the name it was loaded under; released with the instance.
    std::optional<platform::ResourceFile> mobjLibreria;
    std::string mstrDllName;
    std::string mstrLettoreAudio = kLettoreAudioPredefinito;
};

}  // namespace support
