#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct zip;

namespace platform {

/// Stands for the outside vendor's zip extraction component: an object pointed at an archive
/// and a destination folder, driven by numbered actions, that reports through an error code.
/// Built on libzip.
///
/// Folder names stored in the archive are recreated under the destination. A member whose name
/// is absolute, starts with a drive letter or climbs out with "..", a symbolic-link member, and
/// a member whose path would pass through a link already in the destination, are refused:
/// nothing is ever written outside the destination. Each member is streamed through a bounded
/// buffer into a sibling temporary file, checked against its CRC and size, and renamed over a
/// file of the same name, read-only or not; a failed member leaves no file behind.
///
/// One thread at a time drives an object; it need not be the thread that made it.
class UnzipComponent {
  public:
    /// Counts the members of the archive. An archive whose members declare more in all than
    /// the free space of the destination (when one is set) gives kErrorWriteFailed, one that
    /// declares more than its compressed bytes can unfold to kErrorTooLarge: neither is ever
    /// extracted, and the count is 0.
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
        9;  ///< encrypted, or a compression method libzip lacks
    /// Its members declare more than any archive of its size can hold (a zip bomb).
    static constexpr int16_t kErrorTooLarge = 10;
    /// The progress handler asked to stop.
    static constexpr int16_t kErrorCancelled = 11;

    /// Called on the thread of the action with 0 before a member's first byte and with the
    /// size of each chunk written after it; false stops the extraction with kErrorCancelled.
    using ProgressHandler = std::function<bool(int64_t bytes)>;

    /// A fresh component has every option at its default (see ResetOptions).
    UnzipComponent();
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
    /// The stored name of the member of the last describe or extract action, "" before one.
    const std::string& MemberName() const { return memberName_; }
    /// The uncompressed bytes that the members counted by the last count action declare.
    int64_t DeclaredBytes() const { return declaredBytes_; }
    /// The system's errno behind the last kErrorWriteFailed, 0 after any other outcome.
    int SystemError() const { return systemError_; }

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
    /// What the archive's `count` members declare in all, against its size and the free space.
    int16_t CheckDeclaredSize(int64_t count);

    std::string archiveFile_;
    std::string destination_;
    int32_t memberIndex_ = 0;
    int32_t memberCount_ = 0;
    int32_t memberAttributes_ = 0;
    std::string memberName_;
    int64_t declaredBytes_ = 0;
    int systemError_ = 0;
    int16_t errorCode_ = kErrorNone;
    ProgressHandler onProgress_;
    std::unique_ptr<zip, ZipCloser> archive_;
    uint64_t archiveBytes_ = 0;
    std::vector<char> buffer_;
};

}  // namespace platform
