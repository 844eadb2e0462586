#include "platform/UnzipComponent.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <lzma.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "platform/Ansi.h"
#include "platform/AtomicFile.h"
#include "platform/Deflate64.h"
#include "platform/UniqueFd.h"

namespace platform {

namespace {

constexpr size_t kBufferSize = 256 * 1024;

struct MemberFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

std::string Unquoted(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return text.substr(1, text.size() - 2);
    return text;
}

/// The folder names and file name of a stored name; false when the name is absolute, starts
/// with a drive letter or climbs with "..". Both "/" and "\" separate, because archives made on
/// Windows sometimes store "\". A name of no parts ("./", as bsdtar stores the top folder)
/// names nothing, which only a folder may.
bool SplitSafely(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
    if (name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':')
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") return false;
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return true;
}

/// What the central directory says about one member.
struct Member {
    std::string name;
    uint8_t system = ZIP_OPSYS_DOS;
    uint32_t external = 0;

    bool HasUnixMode() const {
        return (system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X) && UnixMode() != 0;
    }
    mode_t UnixMode() const { return static_cast<mode_t>(external >> 16); }
    /// Systems whose archivers keep the Windows attribute bits in the low byte.
    bool HasWindowsBits() const {
        return system == ZIP_OPSYS_DOS || system == ZIP_OPSYS_WINDOWS_NTFS ||
               system == ZIP_OPSYS_VFAT || system == ZIP_OPSYS_UNIX || system == ZIP_OPSYS_OS_X;
    }

    bool IsLink() const { return HasUnixMode() && S_ISLNK(UnixMode()); }
    bool IsDirectory() const {
        return name.ends_with('/') || name.ends_with('\\') ||
               (HasUnixMode() && S_ISDIR(UnixMode())) ||
               (HasWindowsBits() && (external & UnzipComponent::kAttributeDirectory) != 0);
    }
    int32_t Attributes() const {
        int32_t bits = HasWindowsBits() ? static_cast<int32_t>(external & 0xFF) : 0;
        if (IsDirectory()) bits |= UnzipComponent::kAttributeDirectory;
        if (HasUnixMode() && (UnixMode() & 0222) == 0) bits |= UnzipComponent::kAttributeReadOnly;
        return bits;
    }
    /// Permissions for the extracted file (the process's umask still applies).
    mode_t FileMode() const {
        if (HasUnixMode()) return UnixMode() & 0777;
        return (Attributes() & UnzipComponent::kAttributeReadOnly) != 0 ? 0444 : 0666;
    }
};

int16_t CodeForReadError(int libzipError) {
    switch (libzipError) {
        case ZIP_ER_COMPNOTSUPP:
        case ZIP_ER_ENCRNOTSUPP:
        case ZIP_ER_NOPASSWD:
        case ZIP_ER_WRONGPASSWD:
            return UnzipComponent::kErrorUnsupported;
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return UnzipComponent::kErrorArchiveUnreadable;
        default:
            return UnzipComponent::kErrorMemberDamaged;
    }
}

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

/// `bytes` in `codePage` as UTF-8; "" when iconv cannot convert them.
std::string ToUtf8(std::string_view bytes, const std::string& codePage) {
    const iconv_t opened = iconv_open("UTF-8", codePage.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1)) return {};
    const std::unique_ptr<void, IconvCloser> cd(opened);
    std::string out(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    if (iconv(opened, &in, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) return {};
    out.resize(out.size() - outLeft);
    return out;
}

/// The OEM code page that Windows pairs with an ANSI one (the one its own zip writes names
/// in), "CP437" for those without one.
std::string OemCodePage(const std::string& ansi) {
    static constexpr std::pair<std::string_view, std::string_view> kPairs[] = {
        {"WINDOWS-1250", "CP852"}, {"WINDOWS-1251", "CP866"}, {"WINDOWS-1252", "CP850"},
        {"WINDOWS-1253", "CP737"}, {"WINDOWS-1254", "CP857"}, {"WINDOWS-1255", "CP862"},
        {"WINDOWS-1256", "CP720"}, {"WINDOWS-1257", "CP775"}, {"WINDOWS-1258", "CP1258"},
        {"CP874", "CP874"},        {"CP932", "CP932"},        {"CP936", "CP936"},
        {"CP949", "CP949"},        {"CP950", "CP950"},
    };
    std::string upper;
    for (const char c : ansi) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (upper.starts_with("CP125")) upper = "WINDOWS-" + upper.substr(2);
    for (const auto& [windows, oem] : kPairs) {
        if (upper == windows) return std::string(oem);
    }
    return "CP437";
}

/// Loads member `index`. A name without the UTF-8 flag that is not UTF-8 is in the OEM code
/// page `oem` of the machine that wrote it, where libzip reads CP437.
int16_t LoadMember(zip_t* archive, int32_t index, const std::string& oem, Member& member) {
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (index < 0 || index >= count) return UnzipComponent::kErrorNoSuchMember;
    const auto at = static_cast<zip_uint64_t>(index);
    const char* name = zip_get_name(archive, at, ZIP_FL_ENC_GUESS);
    if (name == nullptr ||
        zip_file_get_external_attributes(archive, at, 0, &member.system, &member.external) != 0) {
        return UnzipComponent::kErrorArchiveDamaged;
    }
    member.name = name;
    const char* raw = zip_get_name(archive, at, ZIP_FL_ENC_RAW);
    // Only a name libzip converted from CP437 is read again: not a flagged or UTF-8 one, nor
    // one taken from its Unicode extra field.
    if (oem != "CP437" && raw != nullptr && member.name != raw && member.name == ToUtf8(raw, "CP437")) {
        if (std::string decoded = ToUtf8(raw, oem); !decoded.empty()) member.name = std::move(decoded);
    }
    return UnzipComponent::kErrorNone;
}

/// Opens the subfolder `name` of `folder`, creating it when missing. A link in the way is
/// refused: following it could lead outside the destination.
int16_t EnterFolder(int folder, const std::string& name, UniqueFd& inner, int& systemError) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, name.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
        if (::mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) {
            systemError = errno;
            return UnzipComponent::kErrorWriteFailed;
        }
        fd = ::openat(folder, name.c_str(), kFlags);
    }
    if (fd < 0) {
        systemError = errno;
        struct stat st {};
        const bool link = errno == ELOOP ||
                          (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISLNK(st.st_mode));
        if (link) systemError = 0;
        return link ? UnzipComponent::kErrorUnsafeMember : UnzipComponent::kErrorWriteFailed;
    }
    inner.Reset(fd);
    return UnzipComponent::kErrorNone;
}

/// How a member's bytes come out of its raw data.
enum class Decoding { kLibzip, kInflate, kLzma, kDeflate64 };

/// The methods read here from the raw data, whether or not libzip reads them.
Decoding DecodingOf(const zip_stat_t& info) {
    constexpr zip_uint64_t kNeeded = ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD | ZIP_STAT_CRC;
    if ((info.valid & kNeeded) != kNeeded || info.encryption_method != ZIP_EM_NONE) return Decoding::kLibzip;
    switch (info.comp_method) {
        case ZIP_CM_DEFLATE:
            return Decoding::kInflate;
        case ZIP_CM_LZMA:
            return Decoding::kLzma;
        case ZIP_CM_DEFLATE64:
            return Decoding::kDeflate64;
        default:
            return Decoding::kLibzip;
    }
}

struct LzmaOptionsFree {
    void operator()(void* options) const { std::free(options); }
};

/// The uncompressed bytes of one member, checked against its CRC at the end. Deflated members
/// are inflated here from their raw data in buffer-sized chunks: libzip hands zlib 8 KiB at a
/// time, and with inputs that small most matches are copied out of zlib's window, which made
/// extraction about 15% slower than libarchive's. LZMA and Deflate64 members, which libzip
/// may not read, are decoded here too; other members go through libzip.
class MemberStream {
  public:
    /// `input` is the scratch space for raw data when the member is decoded here.
    MemberStream(zip_t* archive, zip_uint64_t index, const zip_stat_t& info, char* input,
                 size_t inputSize)
        : decoding_(DecodingOf(info)), input_(input), inputSize_(inputSize), expectedCrc_(info.crc),
          left_(info.size) {
        file_.reset(zip_fopen_index(archive, index, decoding_ == Decoding::kLibzip ? 0 : ZIP_FL_COMPRESSED));
        if (!file_) {
            error_ = CodeForReadError(zip_error_code_zip(zip_get_error(archive)));
            decoding_ = Decoding::kLibzip;
            return;
        }
        switch (decoding_) {
            case Decoding::kInflate:
                if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK) {
                    decoding_ = Decoding::kLibzip;
                    error_ = UnzipComponent::kErrorMemberDamaged;
                }
                break;
            case Decoding::kLzma:
                StartLzma();
                break;
            case Decoding::kDeflate64:
                deflate64_ = std::make_unique<Deflate64>([this](uint8_t* data, size_t size) -> int64_t {
                    const zip_int64_t got = zip_fread(file_.get(), data, size);
                    if (got < 0) error_ = ReadError();
                    return got;
                });
                break;
            case Decoding::kLibzip:
                break;
        }
    }
    ~MemberStream() {
        if (decoding_ == Decoding::kInflate) inflateEnd(&stream_);
        lzma_end(&lzma_);
    }
    MemberStream(const MemberStream&) = delete;
    MemberStream& operator=(const MemberStream&) = delete;

    /// kErrorNone while the stream is sound, otherwise the code of its failure.
    int16_t Error() const { return error_; }

    /// Bytes placed in `data`, 0 at the end, -1 on a failure (see Error).
    zip_int64_t Read(char* data, size_t size) {
        zip_int64_t produced = 0;
        switch (decoding_) {
            case Decoding::kLibzip:
                produced = zip_fread(file_.get(), data, size);
                if (produced < 0) error_ = ReadError();
                return produced;
            case Decoding::kInflate:
                produced = Inflate(data, size);
                break;
            case Decoding::kLzma:
                produced = Unlzma(data, size);
                break;
            case Decoding::kDeflate64:
                produced = deflate64_->Read(reinterpret_cast<uint8_t*>(data), size);
                if (produced < 0) return Fail(error_ != UnzipComponent::kErrorNone ? error_
                                                                                  : UnzipComponent::kErrorMemberDamaged);
                ended_ = deflate64_->GetStatus() == Deflate64::Status::kEnded;
                break;
        }
        if (produced < 0) return -1;
        crc_ = crc32_z(crc_, reinterpret_cast<const Bytef*>(data), static_cast<size_t>(produced));
        if (ended_ && produced == 0 && crc_ != expectedCrc_) {
            return Fail(UnzipComponent::kErrorMemberDamaged);
        }
        return produced;
    }

  private:
    /// Makes room for more raw data in `input_`; false (with the error set) when there is none.
    bool Refill(size_t& got) {
        const zip_int64_t read = zip_fread(file_.get(), input_, inputSize_);
        // Empty: the raw data ended before the compressed stream did.
        if (read <= 0) {
            error_ = read < 0 ? ReadError() : UnzipComponent::kErrorMemberDamaged;
            return false;
        }
        got = static_cast<size_t>(read);
        return true;
    }

    zip_int64_t Inflate(char* data, size_t size) {
        stream_.next_out = reinterpret_cast<Bytef*>(data);
        stream_.avail_out = static_cast<uInt>(size);
        while (stream_.avail_out > 0 && !ended_) {
            if (stream_.avail_in == 0) {
                size_t got = 0;
                if (!Refill(got)) return -1;
                stream_.next_in = reinterpret_cast<Bytef*>(input_);
                stream_.avail_in = static_cast<uInt>(got);
            }
            const int result = inflate(&stream_, Z_NO_FLUSH);
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result != Z_OK) {
                return Fail(UnzipComponent::kErrorMemberDamaged);
            }
        }
        return static_cast<zip_int64_t>(size - stream_.avail_out);
    }

    /// A zip LZMA member begins with the LZMA SDK's version (2 bytes), the size of the
    /// properties (2 bytes, 5) and the properties, then the raw LZMA1 stream.
    void StartLzma() {
        constexpr size_t kHeader = 4;
        constexpr size_t kProperties = 5;
        uint8_t header[kHeader + kProperties];
        if (zip_fread(file_.get(), header, sizeof header) != static_cast<zip_int64_t>(sizeof header) ||
            (header[2] | header[3] << 8) != kProperties) {
            error_ = UnzipComponent::kErrorMemberDamaged;
            return;
        }
        lzma_filter filters[] = {{LZMA_FILTER_LZMA1, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, header + kHeader, kProperties) != LZMA_OK) {
            error_ = UnzipComponent::kErrorMemberDamaged;
            return;
        }
        const std::unique_ptr<void, LzmaOptionsFree> options(filters[0].options);
        if (lzma_raw_decoder(&lzma_, filters) != LZMA_OK) error_ = UnzipComponent::kErrorMemberDamaged;
    }

    /// The stream ends at the declared size, whether or not an end marker follows (bit 1 of
    /// the flags says which); a marker before it leaves the member short.
    zip_int64_t Unlzma(char* data, size_t size) {
        lzma_.next_out = reinterpret_cast<uint8_t*>(data);
        lzma_.avail_out = static_cast<size_t>(std::min<zip_uint64_t>(size, left_));
        const size_t wanted = lzma_.avail_out;
        while (lzma_.avail_out > 0 && !ended_) {
            if (lzma_.avail_in == 0) {
                size_t got = 0;
                if (!Refill(got)) return -1;
                lzma_.next_in = reinterpret_cast<const uint8_t*>(input_);
                lzma_.avail_in = got;
            }
            const lzma_ret result = lzma_code(&lzma_, LZMA_RUN);
            if (result == LZMA_STREAM_END) {
                ended_ = true;
            } else if (result != LZMA_OK) {
                return Fail(UnzipComponent::kErrorMemberDamaged);
            }
        }
        const size_t produced = wanted - lzma_.avail_out;
        left_ -= produced;
        if (left_ == 0) ended_ = true;
        return static_cast<zip_int64_t>(produced);
    }

    int16_t ReadError() const {
        return CodeForReadError(zip_error_code_zip(zip_file_get_error(file_.get())));
    }
    zip_int64_t Fail(int16_t code) {
        error_ = code;
        return -1;
    }

    std::unique_ptr<zip_file_t, MemberFileCloser> file_;
    Decoding decoding_;
    z_stream stream_{};
    lzma_stream lzma_ = LZMA_STREAM_INIT;
    std::unique_ptr<Deflate64> deflate64_;
    bool ended_ = false;
    char* input_;
    size_t inputSize_;
    uLong crc_ = 0;
    zip_uint32_t expectedCrc_;
    zip_uint64_t left_;
    int16_t error_ = UnzipComponent::kErrorNone;
};

/// Where one member goes and what watches it: `buffer` holds two chunks, one for the member's
/// bytes and one for its raw data; `systemError` receives the errno of a failed write.
struct Writing {
    int folder;
    const std::string& name;
    std::vector<char>& buffer;
    const UnzipComponent::ProgressHandler& onProgress;
    int& systemError;

    int16_t WriteFailed(int error) const {
        systemError = error;
        return UnzipComponent::kErrorWriteFailed;
    }
};

/// Streams member `index` as `to` says.
int16_t WriteMember(zip_t* archive, int32_t index, const Member& member, const Writing& to) {
    const auto at = static_cast<zip_uint64_t>(index);
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive, at, 0, &info) != 0 || (info.valid & ZIP_STAT_SIZE) == 0) {
        return UnzipComponent::kErrorArchiveDamaged;
    }
    // A member bigger than the free space would only fill the disk before failing; a small one
    // fails at its first write as soon.
    struct statvfs space {};
    if (info.size > kBufferSize && ::fstatvfs(to.folder, &space) == 0 && space.f_frsize > 0 &&
        info.size / space.f_frsize > space.f_bavail) {
        return to.WriteFailed(ENOSPC);
    }
    char* const chunk = to.buffer.data();
    MemberStream in(archive, at, info, chunk + kBufferSize, kBufferSize);
    if (in.Error() != UnzipComponent::kErrorNone) return in.Error();

    AtomicFile out(to.folder, to.name, member.FileMode(), AtomicFile::Durability::Unsynced);
    if (!out) return to.WriteFailed(out.Error());
    zip_uint64_t total = 0;
    for (;;) {
        const zip_int64_t got = in.Read(chunk, kBufferSize);
        if (got < 0) return in.Error();
        if (got == 0) break;
        total += static_cast<zip_uint64_t>(got);
        // More data than the directory announced: a forged size, so stop before the disk fills.
        if (total > info.size) return UnzipComponent::kErrorMemberDamaged;
        if (const int error = out.Write({chunk, static_cast<size_t>(got)})) return to.WriteFailed(error);
        if (to.onProgress && !to.onProgress(got)) return UnzipComponent::kErrorCancelled;
    }
    if (total != info.size) return UnzipComponent::kErrorMemberDamaged;
    if ((info.valid & ZIP_STAT_MTIME) != 0) {
        const struct timespec times[2] = {{0, UTIME_NOW}, {info.mtime, 0}};
        ::futimens(out.Fd(), times);
    }
    if (const int error = out.Commit()) return to.WriteFailed(error);
    return UnzipComponent::kErrorNone;
}

/// The first part of an archive split over several files begins with the data descriptor's
/// signature, as a marker, and has no end record of its own.
bool IsFirstSplitPart(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    char head[4] = {};
    return file && ::read(file.Get(), head, sizeof head) == sizeof head &&
           std::string_view(head, sizeof head) == std::string_view("PK\x07\x08", 4);
}

/// The bytes before the archive in a file whose end record places the central directory that
/// many bytes before where it is (a stub prepended and the offsets left alone); 0 for none.
uint64_t StubBeforeArchive(const std::string& path, uint64_t size) {
    constexpr uint64_t kEndRecord = 22;
    constexpr uint64_t kLongestComment = 0xFFFF;
    if (size < kEndRecord) return 0;
    const uint64_t tail = std::min(size, kEndRecord + kLongestComment);
    std::string bytes(tail, '\0');
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file || ::pread(file.Get(), bytes.data(), tail, static_cast<off_t>(size - tail)) != static_cast<ssize_t>(tail))
        return 0;
    const size_t at = bytes.rfind(std::string_view("PK\x05\x06", 4));
    if (at == std::string::npos || at + kEndRecord > bytes.size()) return 0;
    const auto u32 = [&](size_t from) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[from + i]);
        return value;
    };
    const uint64_t directorySize = u32(at + 12);
    const uint64_t directoryOffset = u32(at + 16);
    const uint64_t endAt = size - tail + at;
    // A zip64 directory's place is in another record; such self-extractors are left unread.
    if (directoryOffset == 0xFFFFFFFFu || directorySize + directoryOffset >= endAt) return 0;
    return endAt - directorySize - directoryOffset;
}

}  // namespace

void UnzipComponent::ZipCloser::operator()(zip* archive) const {
    zip_discard(archive);
}

UnzipComponent::UnzipComponent() = default;

UnzipComponent::UnzipComponent(const Limits& limits) : limits_(limits) {}

UnzipComponent::~UnzipComponent() = default;

std::string UnzipComponent::ArchiveFile() const {
    return archiveFile_;
}

void UnzipComponent::ArchiveFile(const std::string& Nuovo_ArchiveFile) {
    archiveFile_ = Nuovo_ArchiveFile;
    archive_.reset();
    ForgetFolders();
}

std::string UnzipComponent::Destination() const {
    return destination_;
}

void UnzipComponent::Destination(const std::string& Nuovo_Destination) {
    destination_ = Nuovo_Destination;
    ForgetFolders();
}

void UnzipComponent::ForgetFolders() {
    lastFolder_.Reset();
    lastFolderParts_.clear();
    destinationFolder_.Reset();
}

void UnzipComponent::Action(int32_t Nuovo_Action) {
    systemError_ = 0;
    memberMethod_ = 0;
    memberEncryption_ = 0;
    switch (Nuovo_Action) {
        case kActionCount:
            errorCode_ = Count();
            break;
        case kActionDescribe:
            errorCode_ = Describe();
            break;
        case kActionExtract:
            errorCode_ = Extract();
            break;
        default:
            errorCode_ = kErrorUnknownAction;
            break;
    }
}

void UnzipComponent::ResetOptions() {
    archiveFile_.clear();
    destination_.clear();
    memberIndex_ = 0;
    memberCount_ = 0;
    memberAttributes_ = 0;
    memberName_.clear();
    declaredBytes_ = 0;
    memberMethod_ = 0;
    memberEncryption_ = 0;
    systemError_ = 0;
    errorCode_ = kErrorNone;
    refusal_ = {};
    archive_.reset();
    ForgetFolders();
}

int16_t UnzipComponent::OpenArchive() {
    if (archive_) return kErrorNone;
    const std::string path = Unquoted(archiveFile_);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return kErrorArchiveUnreadable;
    // A package of no bytes is a broken download, whichever way a libzip version reads it.
    if (st.st_size == 0) return kErrorArchiveDamaged;
    oemCodePage_ = OemCodePage(Ansi::CodePage());
    int error = ZIP_ER_OK;
    // No archive-wide consistency check: it refuses what every other reader takes (sizes after
    // the data with real ones in the local header, zip64 records, bytes after the end record,
    // "version needed" differing between the two headers). Each member is checked on its own.
    archive_.reset(zip_open(path.c_str(), ZIP_RDONLY, &error));
    if (archive_) return kErrorNone;
    // A self-extractor whose offsets still count from the archive's own start, not the file's.
    if (const uint64_t stub = StubBeforeArchive(path, static_cast<uint64_t>(st.st_size)); stub > 0) {
        zip_error_t sourceError;
        zip_error_init(&sourceError);
        if (zip_source_t* source = zip_source_file_create(path.c_str(), stub, 0, &sourceError)) {
            archive_.reset(zip_open_from_source(source, ZIP_RDONLY, &sourceError));
            if (!archive_) zip_source_free(source);
        }
        zip_error_fini(&sourceError);
        if (archive_) return kErrorNone;
    }
    switch (error) {
        case ZIP_ER_MULTIDISK:
            return kErrorSplitArchive;
        case ZIP_ER_NOZIP:
            return IsFirstSplitPart(path) ? kErrorSplitArchive : kErrorArchiveDamaged;
        case ZIP_ER_NOENT:
        case ZIP_ER_OPEN:
        case ZIP_ER_READ:
        case ZIP_ER_SEEK:
            return kErrorArchiveUnreadable;
        default:
            return kErrorArchiveDamaged;
    }
}

int16_t UnzipComponent::Count() {
    memberCount_ = 0;
    declaredBytes_ = 0;
    memberName_.clear();
    refusal_ = {};
    if (const int16_t code = OpenArchive(); code != kErrorNone) return code;
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) return kErrorArchiveDamaged;
    if (const int16_t code = CheckMembers(count); code != kErrorNone) return code;
    memberName_.clear();
    if (const int16_t code = CheckDeclaredSize(count); code != kErrorNone) return code;
    memberCount_ = static_cast<int32_t>(count);
    return kErrorNone;
}

int16_t UnzipComponent::CheckMembers(int64_t count) {
    std::unordered_set<std::string> files;
    std::vector<std::string> parts;
    for (int32_t index = 0; index < count; ++index) {
        Member member;
        if (const int16_t code = LoadMember(archive_.get(), index, oemCodePage_, member); code != kErrorNone) return code;
        memberName_ = member.name;
        const bool directory = member.IsDirectory();
        if (member.IsLink() || !SplitSafely(member.name, parts) || (parts.empty() && !directory))
            return kErrorUnsafeMember;
        // Folder entries are never written by themselves: what they are stored with is moot.
        if (directory) continue;
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0)
            return kErrorArchiveDamaged;
        if (const int16_t code = CheckMethod(info); code != kErrorNone) return code;
        std::string path;
        for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
        if (!files.insert(std::move(path)).second) return kErrorDuplicateMember;
    }
    return kErrorNone;
}

int16_t UnzipComponent::CheckMethod(const zip_stat_t& info) {
    const uint16_t encryption =
        (info.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 ? info.encryption_method : ZIP_EM_NONE;
    const int32_t method = (info.valid & ZIP_STAT_COMP_METHOD) != 0 ? info.comp_method : ZIP_CM_STORE;
    // No password is ever given: an encrypted member cannot be read, whatever libzip decrypts.
    const bool decodedHere = method == ZIP_CM_LZMA || method == ZIP_CM_DEFLATE64;
    if (encryption == ZIP_EM_NONE && (decodedHere || zip_compression_method_supported(method, 0) != 0))
        return kErrorNone;
    memberMethod_ = method;
    memberEncryption_ = encryption;
    return kErrorUnsupported;
}

int16_t UnzipComponent::CheckDeclaredSize(int64_t count) {
    constexpr zip_uint64_t kMost = std::numeric_limits<zip_uint64_t>::max();
    zip_uint64_t declared = 0;
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(index), 0, &info) != 0) continue;
        if ((info.valid & ZIP_STAT_SIZE) == 0) continue;
        // Only a large member is held to a ratio: small files of zeros go far beyond any.
        if (info.size > kLargeMember && (info.valid & ZIP_STAT_COMP_SIZE) != 0 &&
            info.size / kMaxRatio > info.comp_size) {
            memberName_ = info.name != nullptr ? info.name : "";
            refusal_ = {Bound::kMemberRatio, info.size, info.comp_size, kMaxRatio, 0};
            return kErrorTooLarge;
        }
        declared = info.size > kMost - declared ? kMost : declared + info.size;
    }
    if (declared > limits_.declaredTotal) {
        refusal_ = {Bound::kDeclaredTotal, declared, 0, limits_.declaredTotal, 0};
        return kErrorTooLarge;
    }
    struct statvfs space {};
    if (!destination_.empty() && ::statvfs(Unquoted(destination_).c_str(), &space) == 0 &&
        space.f_frsize > 0) {
        const zip_uint64_t available = space.f_bavail > kMost / space.f_frsize
                                           ? kMost
                                           : zip_uint64_t{space.f_bavail} * space.f_frsize;
        if (declared > available || available - declared < limits_.freeMargin) {
            refusal_ = {Bound::kFreeMargin, declared, 0, limits_.freeMargin, available};
            systemError_ = ENOSPC;
            return kErrorWriteFailed;
        }
    }
    declaredBytes_ = declared > uint64_t(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                              : static_cast<int64_t>(declared);
    return kErrorNone;
}

int16_t UnzipComponent::OpenFolder(const std::vector<std::string>& parts, size_t folders, int& folder) {
    if (!destinationFolder_) {
        if (!destination_.empty())
            destinationFolder_.Reset(::open(destination_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!destinationFolder_) return kErrorNoDestination;
    }
    folder = destinationFolder_.Get();
    if (folders == 0) return kErrorNone;
    // Members come folder by folder: the last one's folder is most often the next one's.
    if (lastFolder_ && lastFolderParts_.size() == folders &&
        std::equal(lastFolderParts_.begin(), lastFolderParts_.end(), parts.begin())) {
        folder = lastFolder_.Get();
        return kErrorNone;
    }
    lastFolder_.Reset();
    lastFolderParts_.clear();
    UniqueFd inner;
    for (size_t i = 0; i < folders; ++i) {
        if (const int16_t code = EnterFolder(folder, parts[i], inner, systemError_); code != kErrorNone) return code;
        lastFolder_ = std::move(inner);
        folder = lastFolder_.Get();
    }
    lastFolderParts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(folders));
    return kErrorNone;
}

int16_t UnzipComponent::Describe() {
    memberAttributes_ = 0;
    if (const int16_t code = OpenArchive(); code != kErrorNone) return code;
    Member member;
    if (const int16_t code = LoadMember(archive_.get(), memberIndex_, oemCodePage_, member); code != kErrorNone)
        return code;
    memberAttributes_ = member.Attributes();
    memberName_ = member.name;
    return kErrorNone;
}

int16_t UnzipComponent::Extract() {
    if (const int16_t code = OpenArchive(); code != kErrorNone) return code;
    Member member;
    if (const int16_t code = LoadMember(archive_.get(), memberIndex_, oemCodePage_, member); code != kErrorNone)
        return code;
    memberName_ = member.name;
    if (onProgress_ && !onProgress_(0)) return kErrorCancelled;
    std::vector<std::string> parts;
    const bool directory = member.IsDirectory();
    if (member.IsLink() || !SplitSafely(member.name, parts) || (parts.empty() && !directory))
        return kErrorUnsafeMember;

    const size_t folders = directory ? parts.size() : parts.size() - 1;
    int folder = -1;
    if (const int16_t code = OpenFolder(parts, folders, folder); code != kErrorNone) return code;
    if (directory) return kErrorNone;
    if (buffer_.empty()) buffer_.resize(2 * kBufferSize);
    zip_stat_t info;
    zip_stat_init(&info);
    if (zip_stat_index(archive_.get(), static_cast<zip_uint64_t>(memberIndex_), 0, &info) != 0)
        return kErrorArchiveDamaged;
    if (const int16_t code = CheckMethod(info); code != kErrorNone) return code;
    return WriteMember(archive_.get(), memberIndex_, member,
                       Writing{folder, parts.back(), buffer_, onProgress_, systemError_});
}

}  // namespace platform
