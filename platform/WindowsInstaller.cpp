/*
 * Answers installer queries from two sources: an INI file with one section per product code, and
 * the package or program files themselves. The constructor reads the section names once, and
 * product lookups match a code against that list before reading a value from the INI file at each
 * call. The set of products therefore stays fixed for the object's life, while their values follow
 * the file. Lookups that find nothing end in Fail with a text naming the call and its arguments.
 */
#include "platform/WindowsInstaller.h"

#include "platform/MsiPackage.h"
#include "platform/PeVersion.h"
#include "platform/PrivateProfile.h"
#include "platform/Text.h"
#include "platform/VqErrore.h"

#include <filesystem>
#include <fstream>

namespace platform {

namespace {

constexpr int32_t kCannotCreateObject = 429;
constexpr size_t kValueChars = 32768;
// A value read from an INI line never holds a line break, so this default marks a missing key.
const std::string kMissing = "\n";

}  // namespace

WindowsInstaller::WindowsInstaller(const std::string& productsFile) : productsFile_(productsFile) {
    // With the error_code overload a failed query doesn't throw. A missing file means no products;
    // a status that can't be determined isn't a regular file and ends in the 429 below.
    std::error_code error;
    const auto status = std::filesystem::status(productsFile, error);
    if (status.type() == std::filesystem::file_type::not_found) return;
    // The INI reader takes an unreadable file for an empty one; here that would hide every
    // installed product, so it has to be told apart first.
    if (!std::filesystem::is_regular_file(status) || !std::ifstream(productsFile, std::ios::binary)) {
        throw VqErrore(kCannotCreateObject, TitoloApplicazione(),
                                "ActiveX component can't create object");
    }
    productCodes_ = PrivateProfile::SectionNames(productsFile);
}

void WindowsInstaller::UILevel(int32_t Nuovo_UILevel) {
    if (!IsValidUiLevel(Nuovo_UILevel)) Fail("UILevel");
    // A valid 0 keeps the current level.
    if (Nuovo_UILevel != 0) uiLevel_ = Nuovo_UILevel;
}

Installer::StringList WindowsInstaller::Products() const { return StringList(productCodes_); }

// Returns the list's own entry, so later reads use the file's spelling of the code, whatever case
// the caller used. The reference lives as long as productCodes_ is unchanged.
const std::string& WindowsInstaller::Section(const std::string& productCode,
                                             const std::string& failure) const {
    for (const std::string& code : productCodes_) {
        if (Text::EqualsAsciiNoCase(code, productCode)) return code;
    }
    Fail(failure);
}

// Keeps a missing key (nullopt) apart from an empty value, which ProductInfo returns as it is.
std::optional<std::string> WindowsInstaller::Attribute(const std::string& section,
                                                       const std::string& name) const {
    std::string value = PrivateProfile::GetString(productsFile_, section, name, kMissing, kValueChars);
    if (value == kMissing) return std::nullopt;
    return value;
}

std::string WindowsInstaller::ProductInfo(const std::string& productCode,
                                          const std::string& attribute) const {
    const std::string failure = "ProductInfo,Product,Attribute";
    const auto value = Attribute(Section(productCode, failure), attribute);
    if (!value) Fail(failure);
    return *value;
}

Installer::Session WindowsInstaller::OpenProduct(const std::string& productCode) const {
    const std::string failure = "OpenProduct,ProductCode";
    const std::string& section = Section(productCode, failure);
    // A named package that can't be read fails the call; only a missing or empty LocalPackage
    // falls through to the section.
    if (const auto localPackage = Attribute(section, "LocalPackage"); localPackage && !localPackage->empty()) {
        auto properties = MsiPackage::ReadProperties(*localPackage);
        if (!properties) Fail(failure);
        return Session(std::move(*properties));
    }
    // Without a cached package the section stands in for the product's Property table.
    std::map<std::string, std::string> properties{{"ProductCode", section}};
    // Property name first, INI key second: VersionString=1.2.0 becomes ProductVersion 1.2.0. A
    // missing key leaves its property out.
    const std::pair<const char*, const char*> answered[] = {
        {"UpgradeCode", "UpgradeCode"},
        {"ProductName", "InstalledProductName"},
        {"ProductVersion", "VersionString"},
    };
    for (const auto& [property, attribute] : answered) {
        if (auto value = Attribute(section, attribute)) properties.emplace(property, std::move(*value));
    }
    return Session(std::move(properties));
}

// Doesn't consult the product list, so the package needn't belong to a listed product.
Installer::Session WindowsInstaller::OpenPackage(const std::string& packagePath) const {
    auto properties = MsiPackage::ReadProperties(packagePath);
    if (!properties) Fail("OpenPackage,PackagePath,Options");
    return Session(std::move(*properties));
}

std::string WindowsInstaller::FileVersion(const std::string& path) const {
    const auto version = PeVersion::Read(path);
    if (!version) Fail("FileVersion,FilePath,Language");
    return version->Text();
}

}  // namespace platform
