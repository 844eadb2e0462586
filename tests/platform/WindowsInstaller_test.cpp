/*
 * Checks WindowsInstaller on its three sources: .msi packages, a products.ini file that lists the
 * installed products, and the version resource of executables. The products file is read when the
 * installer is created, so a test writes it first and then constructs the object. One real package
 * is built for the whole suite and shared through server_, while every test has its own dir_ for
 * files it writes or damages. Failures go through ExpectFailure, which compares the number, source
 * and opening words of the VqErrore.
 */
#include <gtest/gtest.h>

#include "fixtures/MsiBuilder.h"
#include "fixtures/PeImage.h"
#include "fixtures/TempDir.h"
#include "platform/WindowsInstaller.h"
#include "platform/VqErrore.h"

#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace platform {
namespace {

using fixtures::RunTool;

// The two codes differ so that a test can tell whether an answer came from the package or from the
// products file.
constexpr const char* kServerUpgrade = "{4F6C2E1A-8B3D-4E5F-9A7B-1C2D3E4F5A60}";
constexpr const char* kClientUpgrade = "{7A8B9C0D-1E2F-4A3B-8C4D-5E6F7A8B9C0D}";

// Builds a real installer package with wixl.
std::string BuildMsi(const fixtures::TempDir& dir, const std::string& name,
                     const std::string& productName, const std::string& version,
                     const std::string& upgradeCode) {
    // The result is the path of the package, which lasts only as long as the directory passed in.
    const std::string package = dir.File(name + ".msi");
    fixtures::BuildMsi(package, productName, version, upgradeCode);
    return package;
}

// Runs `call` and expects the installer's own failure, naming `member`.
void ExpectFailure(const std::function<void()>& call, const std::string& member) {
    // ADD_FAILURE records the failure without throwing, so it does not end up in the handler
    // below. An exception of another type is not caught here and fails the test through gtest.
    try {
        call();
        ADD_FAILURE() << member << " did not fail";
    } catch (const platform::VqErrore& error) {
        EXPECT_EQ(error.Numero(), WindowsInstaller::kFailure) << member;
        EXPECT_EQ(error.Sorgente(), "Msi API Error") << member;
        // The description must begin with the member's name; finding it further on is not enough.
        EXPECT_EQ(error.Descrizione().rfind(member, 0), 0u) << error.Descrizione();
    }
}

class WindowsInstallerTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. Tests share the resulting package, so they
    // must only read it and apply any damage to a copy in dir_.
    static void SetUpTestSuite() {
        packages_ = std::make_unique<fixtures::TempDir>();
        server_ = BuildMsi(*packages_, "server", "Vequor Server RN", "2.1.15", kServerUpgrade);
    }
    static void TearDownTestSuite() { packages_.reset(); }

    // Returns the path so that the call can stand directly in the installer's constructor, which
    // puts the writing before the reading.
    std::string WriteProducts(const std::string& text) {
        fixtures::WriteFile(dir_.File("products.ini"), text);
        return dir_.File("products.ini");
    }

    static std::unique_ptr<fixtures::TempDir> packages_;
    static std::string server_;
    // gtest creates a new fixture object for each test, so this directory starts out empty every
    // time, unlike the static members above.
    fixtures::TempDir dir_;
};

std::unique_ptr<fixtures::TempDir> WindowsInstallerTest::packages_;
std::string WindowsInstallerTest::server_;

TEST_F(WindowsInstallerTest, OpenPackageReadsThePropertyTableOfARealPackage) {
    // No products file has been written at this point; opening a package does not need one.
    const WindowsInstaller installer(dir_.File("products.ini"));
    const auto session = installer.OpenPackage(server_);
    EXPECT_EQ(session.ProductProperty("ProductName"), "Vequor Server RN");
    EXPECT_EQ(session.ProductProperty("ProductVersion"), "2.1.15");
    EXPECT_EQ(session.ProductProperty("UpgradeCode"), kServerUpgrade);
    EXPECT_EQ(session.ProductProperty("Manufacturer"), "Vequor");
    // The product code is not among the values given to BuildMsi, so only its form is checked: 36
    // characters of GUID plus two braces make 38.
    EXPECT_EQ(session.ProductProperty("ProductCode").size(), 38u);
    EXPECT_EQ(session.ProductProperty("productversion"), "") << "names are case-sensitive";
    // An unknown property gives an empty string and not a failure, so callers cannot tell it from
    // a property without a value.
    EXPECT_EQ(session.ProductProperty("NoSuchProperty"), "");
}

TEST_F(WindowsInstallerTest, OpenPackageFailsOnAnythingButAPackage) {
    const std::string good = fixtures::ReadFile(server_);
    fixtures::WriteFile(dir_.File("empty.msi"), "");
    fixtures::WriteFile(dir_.File("text.msi"), "[Property]\nProductVersion=2.1.15\n");
    // An .msi is an OLE compound file, whose header takes the first 512 bytes, so this copy has an
    // intact header and nothing after it.
    fixtures::WriteFile(dir_.File("header.msi"), good.substr(0, 512));
    fixtures::WriteFile(dir_.File("half.msi"), good.substr(0, good.size() / 2));
    // A single missing byte at the end must already be enough for a failure.
    fixtures::WriteFile(dir_.File("short.msi"), good.substr(0, good.size() - 1));
    std::filesystem::create_directory(dir_.File("folder.msi"));
    const WindowsInstaller installer(dir_.File("products.ini"));
    for (const char* name :
         {"missing.msi", "empty.msi", "text.msi", "header.msi", "half.msi", "short.msi", "folder.msi"}) {
        SCOPED_TRACE(name);
        ExpectFailure([&] { installer.OpenPackage(dir_.File(name)); }, "OpenPackage");
    }
}

// libmsi itself crashes on some damaged packages; the caller must see a failure, not a crash.
TEST_F(WindowsInstallerTest, DamagedPackagesNeverBringDownTheCaller) {
    const std::string good = fixtures::ReadFile(server_);
    const WindowsInstaller installer(dir_.File("products.ini"));
    // The fixed seed repeats the same damage on every run with the same standard library, so a
    // failing round can be reproduced.
    std::mt19937 random(4242);
    std::uniform_int_distribution<size_t> where(0, good.size() - 1);
    std::uniform_int_distribution<int> value(0, 255);
    int failed = 0;
    for (int round = 0; round < 60; ++round) {
        std::string bytes = good;
        // Damage grows from 1 byte in round 0 to 20 bytes in round 19 and starts again at 1 in
        // round 20, so 60 rounds go through the range three times. A random byte may equal the one
        // it replaces, so some copies may be barely changed.
        for (int k = 0; k < 1 + round % 20; ++k) bytes[where(random)] = static_cast<char>(value(random));
        fixtures::WriteFile(dir_.File("damaged.msi"), bytes);
        try {
            // Opening may succeed, since a changed byte can lie where nobody looks. The only
            // failure accepted is a VqErrore; another exception or a crash ends the test.
            installer.OpenPackage(dir_.File("damaged.msi"));
        } catch (const platform::VqErrore&) {
            ++failed;
        }
    }
    // At least one damaged copy must have been refused, or the rounds would have shown nothing.
    EXPECT_GT(failed, 0);
    // The same installer still has to read the intact package after all the damaged ones.
    EXPECT_EQ(installer.OpenPackage(server_).ProductProperty("ProductVersion"), "2.1.15");
}

TEST_F(WindowsInstallerTest, AMissingProductsFileMeansNoProductIsInstalled) {
    const WindowsInstaller installer(dir_.File("no-such-folder/products.ini"));
    // A missing file, even in a missing folder, counts as an empty list, but asking about a
    // particular product is still a failure.
    EXPECT_EQ(installer.Products().Count(), 0);
    ExpectFailure([&] { installer.ProductInfo("{00000000-0000-0000-0000-000000000000}", "VersionString"); },
                  "ProductInfo");
}

TEST_F(WindowsInstallerTest, AProductsFileThatCannotBeReadPreventsCreation) {
    // Tests run as root, who reads any file whatever its mode: a folder stands in its place.
    std::filesystem::create_directory(dir_.File("products.ini"));
    // Unlike a missing file, one that exists but cannot be read makes the constructor throw, so it
    // is not mistaken for an empty list. The error number differs from the one ExpectFailure looks
    // for, hence the separate handler.
    try {
        WindowsInstaller installer(dir_.File("products.ini"));
        ADD_FAILURE() << "the installer object was created";
    } catch (const platform::VqErrore& error) {
        EXPECT_EQ(error.Numero(), 429);
    }
}

TEST_F(WindowsInstallerTest, ProductsAndProductInfoFollowTheProductsFile) {
    const WindowsInstaller installer(WriteProducts(
        "[{6F2A0B1C-0000-4000-8000-000000000002}]\r\n"
        "InstalledProductName=Vequor Client RN\r\n"
        "VersionString=1.9.3\r\n"
        "\r\n"
        "[{6F2A0B1C-0000-4000-8000-000000000001}]\r\n"
        "InstalledProductName=Vequor Server RN\r\n"
        "VersionString=2.1.15\r\n"
        "PackageName=Vequor Server RN.msi\r\n"
        "InstallSource=/srv/setup/\r\n"
        "Empty=\r\n"));
    const auto products = installer.Products();
    ASSERT_EQ(products.Count(), 2);
    // Products come in the order of the file and are not sorted: the section ending in 2 stands
    // first and has index 0.
    EXPECT_EQ(products.Item(0), "{6F2A0B1C-0000-4000-8000-000000000002}");
    EXPECT_EQ(products.Item(1), "{6F2A0B1C-0000-4000-8000-000000000001}");
    const std::string server = products.Item(1);
    EXPECT_EQ(installer.ProductInfo(server, "InstalledProductName"), "Vequor Server RN");
    EXPECT_EQ(installer.ProductInfo(server, "VersionString"), "2.1.15");
    EXPECT_EQ(installer.ProductInfo(server, "PackageName"), "Vequor Server RN.msi");
    EXPECT_EQ(installer.ProductInfo(server, "InstallSource"), "/srv/setup/");
    // A key with nothing after the equals sign gives an empty string, whereas a key that is
    // absent, as in the next check, is a failure.
    EXPECT_EQ(installer.ProductInfo(server, "Empty"), "");
    EXPECT_EQ(installer.ProductInfo(products.Item(0), "VersionString"), "1.9.3");

    ExpectFailure([&] { installer.ProductInfo(products.Item(0), "PackageName"); }, "ProductInfo");
    ExpectFailure([&] { installer.ProductInfo("{6F2A0B1C-0000-4000-8000-000000000009}", "VersionString"); },
                  "ProductInfo");
    // Valid indexes run from 0 to Count() - 1, here 0 and 1. The failure names StringList, the
    // type of the list, and not Item.
    ExpectFailure([&] { products.Item(2); }, "StringList");
    ExpectFailure([&] { products.Item(-1); }, "StringList");
}

TEST_F(WindowsInstallerTest, OpenProductAnswersFromTheSectionWithoutALocalPackage) {
    const WindowsInstaller installer(WriteProducts(
        "[{6F2A0B1C-0000-4000-8000-000000000001}]\n"
        "InstalledProductName=Vequor Server RN\n"
        "VersionString=2.1.15\n"
        "UpgradeCode=" + std::string(kServerUpgrade) + "\n"
        "[{6F2A0B1C-0000-4000-8000-000000000003}]\n"
        "InstalledProductName=Vequor Server RN\n"));
    // Without a package the properties come from the section under other names: ProductName from
    // InstalledProductName, ProductVersion from VersionString, and ProductCode from the section's
    // own name.
    const auto session = installer.OpenProduct("{6F2A0B1C-0000-4000-8000-000000000001}");
    EXPECT_EQ(session.ProductProperty("UpgradeCode"), kServerUpgrade);
    EXPECT_EQ(session.ProductProperty("ProductVersion"), "2.1.15");
    EXPECT_EQ(session.ProductProperty("ProductName"), "Vequor Server RN");
    EXPECT_EQ(session.ProductProperty("ProductCode"), "{6F2A0B1C-0000-4000-8000-000000000001}");
    // A missing UpgradeCode gives an empty string here, while ProductInfo fails on a missing key.
    // Only an unknown product makes OpenProduct fail.
    EXPECT_EQ(installer.OpenProduct("{6F2A0B1C-0000-4000-8000-000000000003}").ProductProperty("UpgradeCode"), "");
    ExpectFailure([&] { installer.OpenProduct("{6F2A0B1C-0000-4000-8000-000000000009}"); }, "OpenProduct");
}

TEST_F(WindowsInstallerTest, OpenProductReadsTheLocalPackageWhenTheSectionNamesOne) {
    // The section's own upgrade code differs, to show that the package is what answers.
    const WindowsInstaller installer(WriteProducts(
        "[{6F2A0B1C-0000-4000-8000-000000000001}]\n"
        "InstalledProductName=Vequor Server RN\n"
        "UpgradeCode=" + std::string(kClientUpgrade) + "\n"
        "LocalPackage=" + server_ + "\n"
        "[{6F2A0B1C-0000-4000-8000-000000000002}]\n"
        "InstalledProductName=Vequor Server RN\n"
        "UpgradeCode=" + std::string(kServerUpgrade) + "\n"
        "LocalPackage=" + dir_.File("gone.msi") + "\n"));
    // The section claims the client's code, so getting the server's code proves that the package
    // was read.
    EXPECT_EQ(installer.OpenProduct("{6F2A0B1C-0000-4000-8000-000000000001}").ProductProperty("UpgradeCode"),
              kServerUpgrade);
    // The named package does not exist, and the section's own UpgradeCode is not used in its
    // place: the call fails.
    ExpectFailure([&] { installer.OpenProduct("{6F2A0B1C-0000-4000-8000-000000000002}"); }, "OpenProduct");
}

TEST_F(WindowsInstallerTest, MalformedProductsFilesAreReadWithoutTrouble) {
    struct Case {
        const char* what;
        std::string text;
        int32_t count;
    };
    // The binary text needs its length of 10 spelled out, because it contains zero bytes that
    // would otherwise end the string early. A section name cut before its closing bracket does not
    // count, so "[{B" leaves one product.
    const Case cases[] = {
        {"empty", "", 0},
        {"binary", std::string("\0\x01\xFF[\xFE\n\0=]\r", 10), 0},
        {"cut inside a section name", "[{A}]\nInstalledProductName=Vequor Server RN\n[{B", 1},
        {"cut inside a value", "[{A}]\nInstalledProductName=Vequor Ser", 1},
        {"lines without a section", "InstalledProductName=Vequor Server RN\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowsInstaller installer(WriteProducts(c.text));
        const auto products = installer.Products();
        ASSERT_EQ(products.Count(), c.count);
        for (int32_t i = 0; i < products.Count(); ++i) {
            // The value is ignored; the call only has to return without throwing, even when the
            // value was cut short.
            installer.ProductInfo(products.Item(i), "InstalledProductName");
            EXPECT_EQ(installer.OpenProduct(products.Item(i)).ProductProperty("UpgradeCode"), "");
        }
    }
}

TEST_F(WindowsInstallerTest, UILevelTakesTheInstallersLevels) {
    WindowsInstaller installer(dir_.File("products.ini"));
    installer.UILevel(2);
    EXPECT_EQ(installer.UILevel(), 2);
    installer.UILevel(0);
    EXPECT_EQ(installer.UILevel(), 2) << "0 leaves the level as it is";
    // The level may carry a flag on top of the base value: 3 | 64 is stored and returned whole as
    // 67.
    installer.UILevel(3 | 64);
    EXPECT_EQ(installer.UILevel(), 67);
    for (int32_t level : {6, -1, 1000}) {
        ExpectFailure([&] { installer.UILevel(level); }, "UILevel");
    }
    // A rejected level must leave the earlier one in place, so the value is still 67 after three
    // failed calls.
    EXPECT_EQ(installer.UILevel(), 67);
}

TEST_F(WindowsInstallerTest, FileVersionReadsTheVersionResource) {
    fixtures::WriteFile(dir_.File("VQRNUpdate.exe"), fixtures::BuildPeImage(1, 0, 0, 123).Bytes);
    // The text holds the same version as the executable, so a failure on it shows that the version
    // is taken from the resource and not from any matching text.
    fixtures::WriteFile(dir_.File("readme.txt"), "1.0.0.123\n");
    const WindowsInstaller installer(dir_.File("products.ini"));
    EXPECT_EQ(installer.FileVersion(dir_.File("VQRNUpdate.exe")), "1.0.0.123");
    ExpectFailure([&] { installer.FileVersion(dir_.File("readme.txt")); }, "FileVersion");
    ExpectFailure([&] { installer.FileVersion(dir_.File("missing.exe")); }, "FileVersion");
}

// An executable as the mingw tool chain links it: other sections before .rsrc, and a version
// resource with its StringFileInfo and VarFileInfo children.
TEST_F(WindowsInstallerTest, FileVersionReadsAnExecutableLinkedByTheMingwToolChain) {
    // PRODUCTVERSION differs from FILEVERSION, so reading the wrong one of the two would give
    // 3.4.0.0. The part 10000 does not fit in one byte, which exposes a reader that handles the
    // 16-bit parts wrongly.
    fixtures::WriteFile(dir_.File("version.rc"),
                        "1 VERSIONINFO\n"
                        "FILEVERSION 3,4,10000,7\n"
                        "PRODUCTVERSION 3,4,0,0\n"
                        "BEGIN\n"
                        "  BLOCK \"StringFileInfo\"\n"
                        "  BEGIN\n"
                        "    BLOCK \"041004B0\"\n"
                        "    BEGIN\n"
                        "      VALUE \"FileVersion\", \"3.4.10000.7\"\n"
                        "    END\n"
                        "  END\n"
                        "  BLOCK \"VarFileInfo\"\n"
                        "  BEGIN\n"
                        "    VALUE \"Translation\", 0x410, 1200\n"
                        "  END\n"
                        "END\n");
    // A single instruction gives the linker a code section and the entry symbol it is told to use.
    fixtures::WriteFile(dir_.File("start.s"), ".globl start\nstart: ret\n");
    // Each step needs the output of the one before, so ASSERT stops the test at the first tool
    // that fails. Using cat as the preprocessor passes the script through unchanged, so no C
    // preprocessor is needed.
    ASSERT_EQ(RunTool({"x86_64-w64-mingw32-windres", "--preprocessor=cat", "-O", "coff",
                       dir_.File("version.rc"), dir_.File("version.o")}), 0);
    ASSERT_EQ(RunTool({"x86_64-w64-mingw32-as", dir_.File("start.s"), "-o", dir_.File("start.o")}), 0);
    ASSERT_EQ(RunTool({"x86_64-w64-mingw32-ld", "--entry=start", "-o", dir_.File("module.exe"),
                       dir_.File("start.o"), dir_.File("version.o")}), 0);

    const WindowsInstaller installer(dir_.File("products.ini"));
    EXPECT_EQ(installer.FileVersion(dir_.File("module.exe")), "3.4.10000.7");
}

}  // namespace
}  // namespace platform
