#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Installer.h"

namespace platform {

/// The installer over a products file in INI syntax, one section per product in the
/// installer's own order; the section name is the product code and its keys are the product's
/// attributes (InstalledProductName, VersionString, PackageName, InstallSource, UpgradeCode,
/// optionally LocalPackage, the cached copy of the package it was installed from). The list of
/// products is taken when the object is created; attributes are read when asked for, as Windows
/// Installer asks its own records. Product codes and attribute names compare without case, as
/// INI section and key names do. Packages are read with libmsi, file versions from the PE
/// version resource.
class WindowsInstaller final : public Installer {
public:
    /// Creates the installer object over the products file at `productsFile`. A missing file
    /// means that no product is installed. Throws VqErrore 429 ("ActiveX component can't create
    /// object") when the file exists but cannot be read, e.g. a folder stands at that path or it
    /// has no read permission.
    explicit WindowsInstaller(const std::string& productsFile);

    int32_t UILevel() const override { return uiLevel_; }
    void UILevel(int32_t Nuovo_UILevel) override;
    StringList Products() const override;
    /// As the products file holds it.
    std::string ProductInfo(const std::string& productCode, const std::string& attribute) const override;
    /// The Property table of its LocalPackage when its section names one, otherwise the
    /// properties that the section itself answers (ProductCode, UpgradeCode, ProductName,
    /// ProductVersion).
    Session OpenProduct(const std::string& productCode) const override;
    /// Throws however damaged the package is.
    Session OpenPackage(const std::string& packagePath) const override;
    std::string FileVersion(const std::string& path) const override;

private:
    // The section of an installed product, as the products file spells it.
    const std::string& Section(const std::string& productCode, const std::string& failure) const;
    // The attribute's value, or nullopt when the section does not hold it.
    std::optional<std::string> Attribute(const std::string& section, const std::string& name) const;

    std::string productsFile_;
    std::vector<std::string> productCodes_;
    int32_t uiLevel_ = 3;
};

}  // namespace platform
