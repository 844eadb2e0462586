#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/ResourceFile.h"

namespace support {

/// The program's single access point to its resources: the texts of its own string table, and
/// the resource library that the pictures come from.
class VqRnWebUpdateResDll {
public:
    /// The text of string `Index` of the running executable's own table, whatever library is
    /// loaded. An id the table does not hold gives "Manca la risora: " + `Index` + " " + the
    /// application title; nothing is raised. `length` is accepted for the callers and not read.
    std::string LoadDllString(int32_t Index, int32_t* length = nullptr) const;

private:
    // The file loaded as resource library (empty: nothing loaded, the handle 0 of Windows) and
    // the name it was loaded under; released with the instance.
    std::optional<platform::ResourceFile> mobjLibreria;
    std::string mstrDllName;
};

/// The program-wide instance that every subsystem looks texts up in; created and released by
/// the window and the engine.
extern std::shared_ptr<VqRnWebUpdateResDll> gobjResDll;

}  // namespace support
