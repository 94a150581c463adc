#include "zip/EntryExtract.h"

#include <algorithm>
#include <array>
#include <functional>
#include <vector>

#include "zip/deflate/Errors.h"
#include "zip/TempFileStream.h"
#include "zip/ZipFileSystem.h"
#include "zip/deflate/InflateDecoder.h"
#include "zip/deflate/DecryptStream.h"
#include "zip/EntryPasswords.h"
#include "zip/AesCipher.h"
#include "zip/LegacyExtract.h"
#include "zip/LibraryDecoders.h"
#include "zip/ZipHelpers.h"
#include "zip/ZipMethods.h"

namespace {

// DOS bits the extraction restores; the high bits some tools put there
// (Unix modes) mean nothing to the file layer.
constexpr uint32_t kRestoredAttributes = faReadOnly | faHidden | faSysFile | faArchive;

// Passes at most the entry's recorded size on: a stream that decodes to
// more than its record says is damaged (or a bomb) and must not fill the
// disk before its check fails.
class TZpSizeLimit : public TStream {
public:
    TZpSizeLimit(TStream& target, int64_t limit) : target_(target), left_(limit) { }
    size_t Read(std::span<uint8_t> buffer) override { return target_.Read(buffer); }
    size_t Write(std::span<const uint8_t> buffer) override
    {
        if (static_cast<int64_t>(buffer.size()) > left_)
            throw EZpZipBadCRC();
        left_ -= static_cast<int64_t>(buffer.size());
        return target_.Write(buffer);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    int64_t Size() override { return target_.Size(); }

private:
    TStream& target_;
    int64_t left_;
};

// The compressed bytes of one entry as a stream of their own. The decoder
// reads ahead in large pieces and afterwards seeks back to the end of what
// it used; past the entry lie other entries, the directory, or the end of a
// spanned set's last disk (where reading on would ask for a disk that does
// not exist), and after an entry that runs over two disks a seek measured
// from the entry's start would land on the wrong disk's file. Here reading
// stops at the entry's end, and a seek only moves this view's position.
class TZpEntryData : public TStream {
public:
    TZpEntryData(TStream& source, int64_t size) : source_(source), size_(std::max<int64_t>(size, 0)) { }
    size_t Read(std::span<uint8_t> buffer) override
    {
        if (position_ != consumed_) {
            // Reading again after a seek: the source follows.
            source_.Seek(position_ - consumed_, soFromCurrent);
            consumed_ = position_;
        }
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(buffer.size()), size_ - position_));
        const size_t got = want > 0 ? source_.Read(buffer.first(want)) : 0;
        position_ += static_cast<int64_t>(got);
        consumed_ = position_;
        return got;
    }
    size_t Write(std::span<const uint8_t>) override { throw EZpBadStream(); }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : size_;
        position_ = std::clamp<int64_t>(base + offset, 0, size_);
        return position_;
    }
    int64_t Size() override { return size_; }

private:
    TStream& source_;
    int64_t size_;
    int64_t position_ = 0;
    int64_t consumed_ = 0;
};

// The folders made for one target; removed again (innermost first, empty
// ones only) unless the target was put in place.
class TZpMadeFolders {
public:
    TZpMadeFolders(const std::string& folder, bool make)
    {
        if (!make)
            return;
        for (std::string f = folder; !f.empty() && !ZpDirectoryExists(f);) {
            folders_.push_back(f);
            const std::string parent = ZpExtractFilePath(f);
            if (parent.size() < 2 || parent.size() >= f.size())
                break;
            f = parent.back() == '\\' && parent[parent.size() - 2] != ':' ? parent.substr(0, parent.size() - 1)
                                                                          : parent;
        }
        if (!ZpForceDirectories(folder))
            throw EZpNoSuchDirectory();
    }
    ~TZpMadeFolders()
    {
        for (const std::string& f : folders_)
            ZpRemoveDir(f);
    }
    TZpMadeFolders(const TZpMadeFolders&) = delete;
    TZpMadeFolders& operator=(const TZpMadeFolders&) = delete;
    void Keep() { folders_.clear(); }

private:
    std::vector<std::string> folders_; // innermost first
};

} // namespace

uint32_t CopyStoredData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue)
{
    TStream* source = archive.Stream();
    const int64_t size = item.UncompressedSize();
    std::unique_ptr<TZpDfDecryptStream> decrypt;
    int64_t packed = item.CompressedSize();
    if (item.IsEncrypted()) {
        ZpUnlockEntry(archive, [&](const std::string& password) {
            decrypt = std::make_unique<TZpDfDecryptStream>(*archive.Stream(), password, checkValue);
            return decrypt->VerifyHeader();
        });
        source = decrypt.get();
        packed -= kZpCryptHeaderSize;
    }
    // A stored entry holds as many bytes as it says on both sides; reading
    // no further than the packed size keeps a lying record inside its data.
    const int64_t limit = std::min(size, packed);
    // Larger pieces than the classic 1 KiB: the same progress, far fewer reads.
    constexpr size_t kBlock = 64 * 1024;
    bool abort = false;
    const uint32_t crc = ZpCopyWithProgress(archive, *source, target, limit, size, kBlock, abort);
    if (abort)
        throw EZpUserAbort();
    return crc;
}

uint32_t InflateData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue, bool verifyOnly,
                     int64_t* plainSize)
{
    TZpDeflateHelper helper;
    uint32_t options = helper.Options();
    if (item.Header.CompressionMethod == 9)
        options |= dfoDeflate64;
    if (verifyOnly)
        options |= dfoVerifyOnly;
    helper.SetOptions(options);
    helper.SourceSize = item.CompressedSize();
    helper.PercentHook = [&archive](int percent) { archive.InflateProgress(percent); };
    helper.CryptCheck = static_cast<int32_t>(checkValue);
    TZpEntryData data(*archive.Stream(), item.CompressedSize());
    TStream* source = &data;
    uint32_t crc = 0;
    if (item.IsEncrypted()) {
        // A wrong password is found in the header, before anything is
        // decoded or written.
        ZpUnlockEntry(archive, [&](const std::string& password) {
            helper.CryptPassword = password;
            try {
                crc = Inflate(source, &target, &helper);
                return true;
            } catch (const EZpInflatePasswordError&) {
                return false;
            }
        });
    } else {
        crc = Inflate(source, &target, &helper);
    }
    if (plainSize)
        *plainSize = helper.PlainSize;
    return crc;
}

namespace {

// The item's progress as its output grows.
std::function<void(int64_t)> ItemProgress(TZpZipArchive& archive, const TZpZipItem& item)
{
    return [&archive, total = item.UncompressedSize(), last = -1](int64_t done) mutable {
        const int percent = PercentOf(done, total);
        if (percent == last)
            return;
        last = percent;
        bool abort = false;
        archive.DoCurrentItemProgress(percent, abort);
        if (abort)
            throw EZpUserAbort();
    };
}

// The plain bytes of an AES entry's data as it is read.
class TZpAesPlainStream : public TStream {
public:
    TZpAesPlainStream(TStream& source, TZpAesCipher& cipher) : source_(source), cipher_(cipher) { }
    size_t Read(std::span<uint8_t> buffer) override
    {
        const size_t n = source_.Read(buffer);
        cipher_.Crypt(buffer.first(n));
        return n;
    }
    size_t Write(std::span<const uint8_t>) override { throw EZpBadStream(); }
    // The decoders' read-ahead seeks back only to where they stop; nothing
    // is read after that.
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return source_.Seek(offset, origin); }
    int64_t Size() override { return source_.Size(); }

private:
    TStream& source_;
    TZpAesCipher& cipher_;
};

// An AES entry: the password is checked by the verifier, then the
// authentication code over all the encrypted data, and only then is any
// byte decrypted and passed on. AE-2 entries carry no CRC (the code
// vouches for the data); checkCrc says whether the caller compares it.
uint32_t AesEntryData(TZpZipArchive& archive, TZpZipItem& item, const TZpZipLocalFileHeader& local, TStream& target,
                      int64_t& produced, bool& checkCrc)
{
    TZpAesInfo aes;
    if (!aes.Parse(item.Header.ExtraField) && !aes.Parse(local.ExtraField))
        throw EZpZipCorruptData();
    checkCrc = aes.Version == 1;
    const int64_t packed = item.CompressedSize() - static_cast<int64_t>(aes.Overhead());
    if (packed < 0)
        throw EZpTruncated();
    TStream& source = *archive.Stream();
    const int64_t start = source.Position();
    std::vector<uint8_t> head(aes.SaltLength() + kZpAesVerifierSize);
    if (ZpReadUpTo(source, head) < head.size())
        throw EZpTruncated();
    const auto salt = std::span<const uint8_t>(head).first(aes.SaltLength());
    ZpUnlockEntry(archive, [&](const std::string& password) {
        const auto verifier = TZpAesCipher(aes.Strength, password, salt).Verifier();
        return std::equal(verifier.begin(), verifier.end(), head.end() - kZpAesVerifierSize);
    });
    {
        TZpAesCipher check(aes.Strength, archive.Password, salt);
        TZpEntryData data(source, packed);
        std::vector<uint8_t> buffer(64 * 1024);
        int64_t seen = 0;
        while (const size_t n = ZpReadUpTo(data, buffer)) {
            check.Authenticate(std::span(buffer).first(n));
            seen += static_cast<int64_t>(n);
        }
        std::array<uint8_t, kZpAesCodeSize> code{};
        if (seen < packed || ZpReadUpTo(source, code) < code.size())
            throw EZpTruncated();
        if (!check.CodeMatches(code))
            throw EZpAuthFailed();
    }
    source.SetPosition(start + static_cast<int64_t>(head.size()));
    TZpAesCipher cipher(aes.Strength, archive.Password, salt);
    TZpEntryData data(source, packed);
    TZpAesPlainStream plain(data, cipher);
    switch (aes.Method) {
    case 0: {
        bool abort = false;
        const uint32_t crc = ZpCopyWithProgress(archive, plain, target, packed, packed, 64 * 1024, abort);
        if (abort)
            throw EZpUserAbort();
        produced = packed;
        return crc;
    }
    case 8:
    case 9: {
        TZpDeflateHelper helper;
        helper.SetOptions(helper.Options() | (aes.Method == 9 ? uint32_t(dfoDeflate64) : 0u));
        helper.SourceSize = packed;
        helper.PercentHook = [&archive](int percent) { archive.InflateProgress(percent); };
        const uint32_t crc = Inflate(&plain, &target, &helper);
        produced = helper.PlainSize;
        return crc;
    }
    default:
        if (!ZpIsLibraryMethod(aes.Method))
            throw ZpUnsupportedMethod(aes.Method);
        return ZpDecodeLibraryMethod(aes.Method, local.GeneralPurposeFlags, item.UncompressedSize(), plain, target,
                                     produced, ItemProgress(archive, item));
    }
}

uint32_t LibraryMethodData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, uint32_t checkValue,
                           uint16_t method, uint16_t flags, int64_t& produced)
{
    TZpEntryData data(*archive.Stream(), item.CompressedSize());
    TStream* source = &data;
    std::unique_ptr<TZpDfDecryptStream> decrypt;
    if (item.IsEncrypted()) {
        ZpUnlockEntry(archive, [&](const std::string& password) {
            decrypt = std::make_unique<TZpDfDecryptStream>(data, password, checkValue);
            return decrypt->VerifyHeader();
        });
        source = decrypt.get();
    }
    return ZpDecodeLibraryMethod(method, flags, item.UncompressedSize(), *source, target, produced,
                                 ItemProgress(archive, item));
}

} // namespace

bool UnzipItemToStream(TZpZipArchive& archive, TZpZipItem& item, TStream* target)
{
    if (!target)
        throw EZpBadStream();
    // 6.3 covers every method and record read here (ZIP64 4.5, bzip2 4.6,
    // AES 5.1, LZMA 6.3).
    if ((item.Header.VersionNeededToExtract & 0xFF) > 63)
        throw EZpZipVersion();
    if (archive.IsSpanned && archive.CurrentDisk != item.DiskNumberStart()) {
        // The disk becomes the current one only once it is in the drive.
        bool abort = false;
        archive.RequestDisk(static_cast<int>(item.DiskNumberStart()), abort);
        if (abort)
            throw EZpUserAbort();
    }
    TStream& source = *archive.Stream();
    const int64_t streamSize = source.Size();
    source.SetPosition(item.LocalHeaderOffset());
    TZpZipLocalFileHeader local;
    local.Read(source);
    // The data must lie inside the archive; a cut archive is refused before
    // anything is decoded.
    if (!archive.IsSpanned && source.Position() + item.CompressedSize() > streamSize)
        throw EZpTruncated();
    const uint32_t checkValue = (local.GeneralPurposeFlags & kZpFlagDataDescriptor)
                                    ? uint32_t(local.LastModFileTime) << 16
                                    : item.Crc32();

    uint32_t crc = 0;
    int64_t produced = item.UncompressedSize();
    bool checkCrc = true;
    switch (local.CompressionMethod) {
    case 0:
        crc = CopyStoredData(archive, item, *target, checkValue);
        if (item.CompressedSize() != item.UncompressedSize() + (item.IsEncrypted() ? int64_t(kZpCryptHeaderSize) : 0))
            produced = -1;
        break;
    case 8:
    case 9: {
        // Every target, the test sink too, is written (never verify-only), so
        // the produced size is what reached it; the limit stops an overrun.
        TZpSizeLimit limited(*target, item.UncompressedSize());
        crc = InflateData(archive, item, limited, checkValue, false, &produced);
        break;
    }
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6: {
        TZpSizeLimit limited(*target, item.UncompressedSize());
        crc = ExtractLegacyData(archive, item, limited, checkValue, local.CompressionMethod, local.GeneralPurposeFlags,
                                produced);
        break;
    }
    case kZpMethodAes: {
        TZpSizeLimit limited(*target, item.UncompressedSize());
        crc = AesEntryData(archive, item, local, limited, produced, checkCrc);
        break;
    }
    default: {
        if (!ZpIsLibraryMethod(local.CompressionMethod))
            throw ZpUnsupportedMethod(local.CompressionMethod);
        TZpSizeLimit limited(*target, item.UncompressedSize());
        crc = LibraryMethodData(archive, item, limited, checkValue, local.CompressionMethod, local.GeneralPurposeFlags,
                                produced);
        break;
    }
    }
    // A stream that decodes to another length is as wrong as a bad CRC.
    // The check value stands in for the CRC only inside an encrypted
    // entry's header; the data itself is judged by its CRC alone.
    const bool good = (!checkCrc || crc == item.Crc32()) && produced == item.UncompressedSize();
    if (good)
        return true;
    if (archive.OnItemFailure) {
        archive.LastItemErrorMessage = ZpMessageText(zmcBadCRC);
        archive.DoItemFailure(item, ptExtract, ecEngine, zmcBadCRC);
        return false;
    }
    throw EZpZipBadCRC();
}

void TestZipItem(TZpZipArchive& archive, TZpZipItem& item)
{
    if (item.IsDirectory && item.UncompressedSize() == 0 && item.CompressedSize() == 0)
        return;
    TZpTestSink sink;
    UnzipItemToStream(archive, item, &sink);
}

void UnzipItem(TZpZipArchive& archive, TZpZipItem& item, const std::string& targetName)
{
    const std::string name = ZpReplaceAll(targetName, '/', '\\');
    std::string full;
    if (archive.ExtractOptions & eoRestorePath) {
        // The stored folders stay; the caller has already put the name
        // below the base folder (or named a full target itself).
        const bool absolute = name.find(':') != std::string::npos || name.rfind("\\\\", 0) == 0;
        full = absolute ? name : ZpJoinPath(archive.BaseDirectory(), name);
    } else {
        full = ZpJoinPath(archive.BaseDirectory(), ZpExtractFileName(name));
    }
    std::string folder = ZpExtractFilePath(full);
    if (folder.size() > 1 && folder.back() == '\\' && folder[folder.size() - 2] != ':')
        folder.pop_back();
    const bool makeFolder = !folder.empty() && !ZpDirectoryExists(folder);
    if (makeFolder && !(archive.ExtractOptions & eoCreateDirs))
        throw EZpNoSuchDirectory();

    // A new target is written under its own name, private until it has
    // passed its check (removed otherwise, or on an interruption); data for
    // an existing file is staged beside it under a short name and renamed
    // over it in one step, so the user's file is never half replaced.
    // Making the target new is also the test that it does not exist yet.
    TZpMadeFolders made(folder, makeFolder);
    std::unique_ptr<TZpTempFileStream> stagedFile = TZpTempFileStream::NewTarget(full);
    if (!stagedFile) {
        if (ZpFileGetAttr(full) >= 0) {
            bool confirm = true;
            if (archive.OnConfirmOverwrite)
                archive.OnConfirmOverwrite(full, confirm);
            if (full.empty() || !confirm)
                return;
        }
        stagedFile = TZpTempFileStream::For(full, folder, "VZX");
    }
    TZpTempFileStream& staged = *stagedFile;
    const bool good = UnzipItemToStream(archive, item, &staged);
    // Data that failed its check never replaces what the user has, and
    // leaves no folder made for it behind.
    if (!good)
        return;
    // An existing file that cannot be replaced (read-only, say) keeps its
    // old content; that is reported as a failure of the item, not passed
    // over as a success.
    if (!staged.MoveTo(full, ZpDosDateTime(item.LastModFileDate(), item.LastModFileTime()),
                       item.ExternalFileAttributes() & kRestoredAttributes))
        throw EZpException(ZpFormatMessage(zmcMoveFile, {staged.FileName(), full}), zmcMoveFile);
    made.Keep();
}
