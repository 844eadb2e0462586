#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace platform {

/// Stands for the automation object "WindowsInstaller.Installer", reduced to the members that
/// the installed-product queries use: UILevel, Products (Count, Item), ProductInfo,
/// OpenProduct, OpenPackage, a session's ProductProperty and FileVersion. WindowsInstaller is
/// the real one; the tests script one.
///
/// Every member that fails throws VqErrore with the number and source that Windows Installer's
/// automation errors carry (kFailure, kSource) and a description that names the member and its
/// arguments, e.g. "ProductInfo,Product,Attribute".
class Installer {
public:
    static constexpr int32_t kFailure = -2147467259;  // E_FAIL
    static constexpr const char* kSource = "Msi API Error";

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

    virtual ~Installer() = default;

    /// The user-interface level: 0 leaves it unchanged, 1 to 5 select a level (2 is none),
    /// optionally with the flags 32, 64, 128 and 256. Throws on any other value.
    virtual int32_t UILevel() const = 0;
    virtual void UILevel(int32_t Nuovo_UILevel) = 0;

    /// The product codes of all installed products, in the installer's order.
    virtual StringList Products() const = 0;
    /// The attribute of an installed product. Throws for a product code that is not installed
    /// or an attribute it does not have.
    virtual std::string ProductInfo(const std::string& productCode, const std::string& attribute) const = 0;
    /// A session on an installed product. Throws for a product that is not installed or whose
    /// package cannot be read.
    virtual Session OpenProduct(const std::string& productCode) const = 0;
    /// A session on the installer package at `packagePath`. Throws when the file is missing or
    /// is not a readable package.
    virtual Session OpenPackage(const std::string& packagePath) const = 0;
    /// The fixed file version of a Windows executable or library, "major.minor.build.revision".
    /// Throws for a missing file and for any file without a readable version resource.
    virtual std::string FileVersion(const std::string& path) const = 0;

    /// Throws the automation error with `description`.
    [[noreturn]] static void Fail(const std::string& description);
};

/// True when the level is one that UILevel accepts.
bool IsValidUiLevel(int32_t level);

}  // namespace platform
