#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/UniqueFd.h"

struct zip;
struct zip_stat;

namespace platform {

/// Stands for the outside vendor's zip extraction component: an object pointed at an archive
/// and a destination folder, driven by numbered actions, that reports through an error code.
/// Built on libzip.
///
/// Folder names stored in the archive are recreated under the destination. A member whose name
/// is absolute, starts with a drive letter or climbs out with "..", a symbolic-link member, and
/// a member whose path would pass through a link already in the destination, are refused:
/// nothing is ever written outside the destination. What the central directory alone shows
/// (names, links, two files of one name, methods, encryption) is checked by the count action,
/// so that an archive refused for it writes nothing; only what the data shows (a wrong CRC or
/// size, broken compressed bytes, a link already in the destination) stops an extraction.
/// Names without the UTF-8 flag that are not UTF-8 are read in the OEM code page that goes with
/// the ANSI code page (Ansi::CodePage), as Windows' own zip writes them.
/// The archive as a whole is held to what every common reader accepts (bytes after the end
/// record, sizes after the data, zip64 records), not to the consistency of its two headers. Each member is streamed through a bounded
/// buffer into a sibling temporary file, checked against its CRC and size, and renamed over a
/// file of the same name, read-only or not; a failed member leaves no file behind.
///
/// What the central directory declares bounds what an archive may write, checked before its
/// first byte: a large member must not unfold further than real files do, the members together
/// must keep to Limits, and the destination's file system must keep a margin free. No member
/// writes more than it declares.
///
/// One thread at a time drives an object; it need not be the thread that made it.
class UnzipComponent {
  public:
    /// Counts the members of the archive. An archive with a member of more than kLargeMember
    /// bytes that declares more than kMaxRatio times its compressed bytes, or whose members
    /// declare more in all than Limits::declaredTotal, gives kErrorTooLarge; one that would
    /// leave less than Limits::freeMargin free on the destination (when one is set) gives
    /// kErrorWriteFailed with ENOSPC. Neither is ever extracted, the count is 0, and
    /// CountRefusal says which bound it passed. A member that no extract action would write
    /// (kErrorUnsafeMember, kErrorUnsupported, kErrorDuplicateMember) fails the count too,
    /// with MemberName naming it.
    static constexpr int32_t kActionCount = 1;
    /// Loads the attributes of the member at MemberIndex.
    static constexpr int32_t kActionDescribe = 7;
    /// Extracts the member at MemberIndex into the destination.
    static constexpr int32_t kActionExtract = 8;

    /// Attribute bits (those of the Windows file attributes).
    static constexpr int32_t kAttributeReadOnly = 1;
    static constexpr int32_t kAttributeDirectory = 16;

    /// Error codes of the last action; 0 means it succeeded.
    static constexpr int16_t kErrorNone = 0;
    static constexpr int16_t kErrorArchiveUnreadable =
        1;  ///< no archive set, missing or unreadable
    static constexpr int16_t kErrorArchiveDamaged =
        2;  ///< not a zip archive, or its directory is broken
    static constexpr int16_t kErrorNoSuchMember = 3;  ///< MemberIndex outside 0 .. count-1
    static constexpr int16_t kErrorUnsafeMember = 4;  ///< leaves the destination, or is a link
    static constexpr int16_t kErrorMemberDamaged =
        5;                                           ///< wrong CRC or size, broken compressed data
    static constexpr int16_t kErrorWriteFailed = 6;  ///< disk full, no access, a folder in the way
    static constexpr int16_t kErrorNoDestination = 7;  ///< destination not set or not a folder
    static constexpr int16_t kErrorUnknownAction = 8;
    static constexpr int16_t kErrorUnsupported =
        9;  ///< encrypted, or a compression method libzip lacks (see MemberMethod)
    /// Its members declare more than a real package unpacks to (a zip bomb).
    static constexpr int16_t kErrorTooLarge = 10;
    /// The progress handler asked to stop.
    static constexpr int16_t kErrorCancelled = 11;
    /// The file is one part of an archive split over several files.
    static constexpr int16_t kErrorSplitArchive = 12;
    /// Two file members would be written to the same path.
    static constexpr int16_t kErrorDuplicateMember = 13;

    /// Called on the thread of the action with 0 before a member's first byte and with the
    /// size of each chunk written after it; false stops the extraction with kErrorCancelled.
    using ProgressHandler = std::function<bool(int64_t bytes)>;

    /// Members up to this size may unfold as far as their compression goes: files of mostly
    /// zeros (a database's preallocated pages) reach deflate's 1030:1 and far more with BZip2.
    static constexpr uint64_t kLargeMember = uint64_t(1) << 30;
    /// What a larger member may declare per compressed byte. Real content deflates to 23:1 at
    /// most (binaries 2 to 8, text up to 23), a database file with a tenth of it in use to 64:1.
    static constexpr uint64_t kMaxRatio = 100;

    /// What the deployment lets one archive unpack.
    struct Limits {
        /// Bytes that the members of one archive may declare in all: sixteen times the largest
        /// software package measured (510 MB installed), so that a database of some GB fits.
        uint64_t declaredTotal = uint64_t(8192) << 20;
        /// Bytes that must stay free on the destination's file system once they are written.
        uint64_t freeMargin = uint64_t(1) << 30;
    };

    /// The bound that made the last count action refuse the archive.
    enum class Bound { kNone, kMemberRatio, kDeclaredTotal, kFreeMargin };
    struct Refusal {
        Bound bound = Bound::kNone;
        /// The refused member's declared bytes (kMemberRatio), else all members'.
        uint64_t declared = 0;
        /// kMemberRatio: the member's compressed bytes.
        uint64_t compressed = 0;
        /// kMemberRatio: kMaxRatio; kDeclaredTotal: the limit; kFreeMargin: the margin.
        uint64_t limit = 0;
        /// kFreeMargin: the free bytes of the destination's file system.
        uint64_t available = 0;
    };

    /// A fresh component has every option at its default (see ResetOptions) and the default
    /// Limits.
    UnzipComponent();
    explicit UnzipComponent(const Limits& limits);
    virtual ~UnzipComponent();
    UnzipComponent(const UnzipComponent&) = delete;
    UnzipComponent& operator=(const UnzipComponent&) = delete;

    /// The archive path; one pair of enclosing double quotes is removed, so that names with
    /// blanks can be passed quoted. Setting it closes the archive opened before.
    std::string ArchiveFile() const;
    void ArchiveFile(const std::string& Nuovo_ArchiveFile);

    /// The existing folder that members are extracted into, with or without a trailing separator.
    std::string Destination() const;
    void Destination(const std::string& Nuovo_Destination);

    /// Runs an action; its outcome is in ErrorCode. An unknown action gives kErrorUnknownAction.
    virtual void Action(int32_t Nuovo_Action);

    int16_t ErrorCode() const { return errorCode_; }
    /// Members counted by the last count action; 0 before one or when it failed.
    int32_t MemberCount() const { return memberCount_; }

    int32_t MemberIndex() const { return memberIndex_; }
    void MemberIndex(int32_t Nuovo_MemberIndex) { memberIndex_ = Nuovo_MemberIndex; }

    /// Attribute bits of the member loaded by the last describe action, 0 when it failed.
    int32_t MemberAttributes() const { return memberAttributes_; }
    /// The stored name of the member of the last describe or extract action, or of the member
    /// whose ratio a count action refused; "" before one.
    const std::string& MemberName() const { return memberName_; }
    /// The uncompressed bytes that the members counted by the last count action declare.
    int64_t DeclaredBytes() const { return declaredBytes_; }
    /// After kErrorUnsupported: the member's compression method (ZIP_CM_*) and its encryption
    /// method (ZIP_EM_*, ZIP_EM_NONE when it is not encrypted); 0 after any other outcome.
    int32_t MemberMethod() const { return memberMethod_; }
    uint16_t MemberEncryption() const { return memberEncryption_; }
    /// The system's errno behind the last kErrorWriteFailed, 0 after any other outcome.
    int SystemError() const { return systemError_; }
    /// Why the last count action refused the archive; Bound::kNone when it did not.
    const Refusal& CountRefusal() const { return refusal_; }

    /// The handler stays through ResetOptions; an empty one reports nowhere.
    void OnProgress(ProgressHandler handler) { onProgress_ = std::move(handler); }

    /// Back to the defaults: no archive (the open one is closed), no destination, index 0,
    /// count, attributes and error code 0. Nothing set for one archive reaches the next.
    void ResetOptions();

  private:
    struct ZipCloser {
        void operator()(zip* archive) const;
    };

    int16_t Count();
    int16_t Describe();
    int16_t Extract();
    int16_t OpenArchive();
    /// `folder` is the destination's folder of the first `folders` of `parts`, made when
    /// missing; the destination and the last such folder stay open for the next member.
    int16_t OpenFolder(const std::vector<std::string>& parts, size_t folders, int& folder);
    /// Closes the folders kept open: each archive and destination looks at them afresh.
    void ForgetFolders();
    /// Names, links, methods and encryption of the archive's `count` members.
    int16_t CheckMembers(int64_t count);
    /// kErrorUnsupported, with MemberMethod and MemberEncryption set, for a member that
    /// cannot be read.
    int16_t CheckMethod(const struct zip_stat& info);
    /// What the archive's `count` members declare, each and in all, against the bounds.
    int16_t CheckDeclaredSize(int64_t count);

    std::string archiveFile_;
    /// Where names without the UTF-8 flag come from: set from the ANSI code page at open.
    std::string oemCodePage_;
    std::string destination_;
    int32_t memberIndex_ = 0;
    int32_t memberCount_ = 0;
    int32_t memberAttributes_ = 0;
    std::string memberName_;
    int64_t declaredBytes_ = 0;
    int32_t memberMethod_ = 0;
    uint16_t memberEncryption_ = 0;
    int systemError_ = 0;
    int16_t errorCode_ = kErrorNone;
    Refusal refusal_;
    Limits limits_;
    ProgressHandler onProgress_;
    std::unique_ptr<zip, ZipCloser> archive_;
    UniqueFd destinationFolder_;
    UniqueFd lastFolder_;
    std::vector<std::string> lastFolderParts_;
    std::vector<char> buffer_;
};

}  // namespace platform
