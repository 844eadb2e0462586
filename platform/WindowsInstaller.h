#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// Stands for the automation object "WindowsInstaller.Installer", reduced to the members that
/// the installed-product queries use: UILevel, Products (Count, Item), ProductInfo,
/// OpenProduct, OpenPackage, a session's ProductProperty and FileVersion.
///
/// Installed products come from a products file in INI syntax, one section per product in the
/// installer's own order; the section name is the product code and its keys are the product's
/// attributes (InstalledProductName, VersionString, PackageName, InstallSource, UpgradeCode,
/// optionally LocalPackage, the cached copy of the package it was installed from). The list of
/// products is taken when the object is created; attributes are read when asked for, as Windows
/// Installer asks its own records. Product codes and attribute names compare without case, as
/// INI section and key names do.
///
/// Every member that fails throws VqErrore with the number and source that Windows
/// Installer's automation errors carry (kFailure, "Msi API Error") and a description that names
/// the member and its arguments, e.g. "ProductInfo,Product,Attribute".
class WindowsInstaller {
public:
    static constexpr int32_t kFailure = -2147467259;  // E_FAIL

    /// A StringList object: the product codes of the installed products.
    class StringList {
    public:
        explicit StringList(std::vector<std::string> items) : items_(std::move(items)) {}
        int32_t Count() const { return static_cast<int32_t>(items_.size()); }
        /// The entry at a zero-based index; throws when the index is out of range.
        std::string Item(int32_t index) const;

    private:
        std::vector<std::string> items_;
    };

    /// A Session object on an installer package or an installed product.
    class Session {
    public:
        explicit Session(std::map<std::string, std::string> properties)
            : properties_(std::move(properties)) {}
        /// The property's value from the session's Property table (names are case-sensitive);
        /// "" for a property the table does not hold, as Windows Installer answers.
        std::string ProductProperty(const std::string& name) const;

    private:
        std::map<std::string, std::string> properties_;
    };

    /// Creates the installer object over the products file at `productsFile`. A missing file
    /// means that no product is installed. Throws VqErrore 429 ("ActiveX component
    /// can't create object") when the file exists but cannot be read, e.g. a folder stands at
    /// that path or it has no read permission.
    explicit WindowsInstaller(const std::string& productsFile);

    /// The user-interface level: 0 leaves it unchanged, 1 to 5 select a level (2 is none),
    /// optionally with the flags 32, 64, 128 and 256. Throws on any other value.
    int32_t UILevel() const { return uiLevel_; }
    void UILevel(int32_t Nuovo_UILevel);

    /// The product codes of all installed products, in the products file's order.
    StringList Products() const;

    /// The attribute of an installed product, as the products file holds it. Throws for a
    /// product code that is not installed or an attribute that its section does not hold.
    std::string ProductInfo(const std::string& productCode, const std::string& attribute) const;

    /// A session on an installed product: the Property table of its LocalPackage when its
    /// section names one, otherwise the properties that the section itself answers
    /// (ProductCode, UpgradeCode, ProductName, ProductVersion). Throws for a product that is
    /// not installed or whose LocalPackage cannot be read.
    Session OpenProduct(const std::string& productCode) const;

    /// A session on the installer package at `packagePath`, with its Property table. Throws
    /// when the file is missing or is not a readable package, however damaged it is.
    Session OpenPackage(const std::string& packagePath) const;

    /// The fixed file version of a Windows executable or library, "major.minor.build.revision".
    /// Throws for a missing file and for any file without a readable version resource.
    std::string FileVersion(const std::string& path) const;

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
