#include "zip/EntryCompress.h"

#include <limits>
#include <vector>

#include "platform/SecureRandom.h"
#include "zip/AesCipher.h"

#include "zip/deflate/Errors.h"
#include "zip/HostNameBytes.h"
#include "zip/ZipFileSystem.h"
#include "zip/ScratchStream.h"
#include "zip/deflate/DeflateEncoder.h"
#include "zip/deflate/EncryptStream.h"
#include "zip/deflate/ParallelDeflate.h"

namespace {

void SetDosDateTime(TZpZipItem& item, uint32_t dateTime)
{
    item.SetLastModFileDate(static_cast<uint16_t>(dateTime >> 16));
    item.SetLastModFileTime(static_cast<uint16_t>(dateTime & 0xFFFF));
}

void SetVersionMadeByLow(TZpZipItem& item, uint8_t low)
{
    item.Header.VersionMadeBy = static_cast<uint16_t>((item.Header.VersionMadeBy & 0xFF00) | low);
}

// The two methods with the traditional cipher's password ("" for none).
void StoreWith(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source, const std::string& password)
{
    item.Header.CompressionMethod = 0;
    bool abort = false;
    std::unique_ptr<TZpDfEncryptStream> encrypt;
    if (!password.empty())
        encrypt = std::make_unique<TZpDfEncryptStream>(target, password, uint32_t(item.LastModFileTime()) << 16);
    TStream& out = encrypt ? *encrypt : target;
    item.SetCrc32(ZpCopyWithProgress(archive, source, out, std::numeric_limits<int64_t>::max(), item.UncompressedSize(),
                                     8192, abort));
    if (abort)
        throw EZpUserAbort();
}

void DeflateWith(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source,
                 const std::string& password)
{
    item.Header.CompressionMethod = 8;
    TZpDeflateHelper helper;
    helper.SourceSize = item.UncompressedSize();
    helper.SetPresetLetter('0');
    uint16_t levelBits = 0;
    switch (archive.DeflationOption) {
    case doNormal: helper.SetPresetLetter('n'); break;
    case doMaximum:
        helper.SetPresetLetter('x');
        levelBits = 2;
        break;
    case doFast:
        helper.SetPresetLetter('f');
        levelBits = 4;
        break;
    case doSuperFast:
        helper.SetPresetLetter('s');
        levelBits = 6;
        break;
    case doInvalid: break;
    }
    item.Header.GeneralPurposeFlags |= levelBits;
    helper.PercentHook = [&archive](int percent) { archive.DeflateProgress(percent); };
    helper.CryptCheck = static_cast<int32_t>(uint32_t(item.LastModFileTime()) << 16);
    helper.CryptPassword = password;
    // A long file is cut into pieces for every thread; one thread keeps the
    // one-pass stream.
    const int threads = archive.CompressionThreads;
    if (threads >= 2 && item.UncompressedSize() >= kZpParallelDeflateThreshold)
        item.SetCrc32(DeflateParallel(source, target, helper, threads));
    else
        item.SetCrc32(Deflate(&source, &target, &helper));
}

// AES-256, AE-2: a fresh salt, the verifier, the packed data encrypted,
// the authentication code over it. The entry keeps no CRC (it would tell
// about the content; the code vouches for the data), and its method moves
// into the AES block.
void SealWithAes(TZpZipArchive& archive, TZpZipItem& item, TStream& packed, TStream& target)
{
    TZpAesInfo info;
    info.Method = item.Header.CompressionMethod;
    std::vector<uint8_t> salt(info.SaltLength());
    FillSecureRandom(salt);
    TZpAesCipher cipher(info.Strength, archive.Password, salt);
    target.WriteBuffer(salt);
    target.WriteBuffer(cipher.Verifier());
    packed.SetPosition(0);
    std::vector<uint8_t> buffer(64 * 1024);
    while (const size_t n = ZpReadUpTo(packed, buffer)) {
        const auto piece = std::span(buffer).first(n);
        cipher.Crypt(piece);
        cipher.Authenticate(piece);
        target.WriteBuffer(piece);
    }
    target.WriteBuffer(cipher.Code());
    item.Header.CompressionMethod = kZpMethodAes;
    item.Header.ExtraField = ZpWithoutExtraBlock(item.Header.ExtraField, kZpExtraAes) + info.Block();
    item.SetCrc32(0);
}

} // namespace

TZpOpenedFile ZpOpenFileItem(TZpZipArchive& archive, TZpZipItem& item)
{
    TZpCurrentDir dir(archive.BaseDirectory());
    const std::string& file = item.DiskFileName;
    // A link is never followed, whatever it points at (opening it below
    // refuses it by name), nor taken for the folder it may lead to.
    const int64_t attr = ZpIsLink(file) ? 0 : ZpFileGetAttr(file);
    if (attr < 0)
        throw EZpFileNotFound();
    item.SetExternalFileAttributes(static_cast<uint32_t>(attr));
    ZpAddHostMode(item);
    TZpOpenedFile opened;
    if (attr & faDirectory) {
        item.SetCrc32(0);
        item.Header.VersionNeededToExtract = 20;
        item.Header.CompressionMethod = 0;
        item.SetCompressedSize(0);
        item.SetUncompressedSize(0);
        SetVersionMadeByLow(item, 20);
        // The folder's own time, so the entry carries a real date.
        const uint32_t date = ZpFileGetDate(file);
        SetDosDateTime(item, date == 0xFFFFFFFFu ? ZpNowDosDateTime() : date);
        return opened;
    }
    // Nothing stops another program writing the file while it is read (the
    // share mode is not enforced here), and a file read half old and half
    // new is no backup: such a file is left out, as a locked one would be.
    // The stamp and date are the open file's own: the file read is the one
    // measured, with no look by name between.
    opened.FullName = ZpExpandFileName(file);
    std::unique_ptr<THostFileStream> source = ZpOpenDataFile(file);
    opened.Before = ZpFileStampOf(*source);
    item.SetUncompressedSize(source->Size());
    const uint32_t date = ZpFileGetDate(*source);
    opened.Source = std::move(source);
    SetDosDateTime(item, date == 0xFFFFFFFFu ? ZpNowDosDateTime() : date);
    return opened;
}

void ZpCheckFileItem(const TZpOpenedFile& opened, const TZpZipItem& item)
{
    if (opened.Source &&
        (ZpFileStampOf(opened.FullName) != opened.Before || opened.Before.Size != item.UncompressedSize()))
        throw EZpFileChanged();
}

void ZipFileItem(TZpZipArchive& archive, TZpZipItem& item, TStream& target)
{
    const TZpOpenedFile opened = ZpOpenFileItem(archive, item);
    if (!opened.Source)
        return;
    ZipStreamItem(archive, item, target, *opened.Source);
    ZpCheckFileItem(opened, item);
}

void ZipStreamItem(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source)
{
    const int64_t size = source.Size() - source.Position();
    item.SetUncompressedSize(size);
    item.Header.GeneralPurposeFlags &= kZpFlagUtf8; // the name's encoding stays
    item.SetCompressedSize(0);
    if (!ZpIsFileStream(source)) {
        SetDosDateTime(item, ZpNowDosDateTime());
        item.SetExternalFileAttributes(0);
    }
    SetVersionMadeByLow(item, 20);
    const bool encrypted = !archive.Password.empty();
    const bool aes = encrypted && archive.Encryption == enAes256;
    // The traditional cipher works inside the methods; AES seals what they
    // packed afterwards.
    const std::string traditional = aes ? std::string() : archive.Password;
    std::unique_ptr<TZpVirtualMemoryStream> packed;
    if (aes)
        packed = std::make_unique<TZpVirtualMemoryStream>(archive.SwapFolder());
    TStream& out = aes ? *packed : target;

    if (size > 0) {
        switch (archive.CompressionMethodToUse) {
        case smStored: StoreWith(archive, item, out, source, traditional); break;
        case smDeflated: DeflateWith(archive, item, out, source, traditional); break;
        case smBestMethod: {
            const int64_t start = source.Position();
            auto temp = std::make_unique<TZpVirtualMemoryStream>(archive.SwapFolder());
            DeflateWith(archive, item, *temp, source, traditional);
            // Both sides carry the encryption header when there is one.
            if (size + (traditional.empty() ? 0 : int64_t(kZpCryptHeaderSize)) < temp->Size()) {
                source.SetPosition(start);
                temp = std::make_unique<TZpVirtualMemoryStream>(archive.SwapFolder());
                StoreWith(archive, item, *temp, source, traditional);
            }
            temp->SetPosition(0);
            out.CopyFrom(*temp, temp->Size());
            break;
        }
        }
    } else if (encrypted) {
        // An entry flagged encrypted must carry its header even without
        // data, or every reader fails it.
        StoreWith(archive, item, out, source, traditional);
        item.SetCrc32(0);
    } else {
        TZpVirtualMemoryStream temp(archive.SwapFolder());
        StoreWith(archive, item, temp, source, traditional);
        item.SetCrc32(0);
    }
    if (aes) {
        SealWithAes(archive, item, *packed, target);
        // AES needs version 5.1 to extract.
        item.Header.VersionNeededToExtract = 51;
        item.Header.GeneralPurposeFlags |= kZpFlagEncrypted;
    } else {
        // Traditional encryption needs version 2.0 to extract, stored or not.
        item.Header.VersionNeededToExtract = item.Header.CompressionMethod == 8 || encrypted ? 20 : 10;
        if (encrypted)
            item.Header.GeneralPurposeFlags |= kZpFlagEncrypted | kZpFlagDataDescriptor;
    }
    item.SetCompressedSize(target.Size());
    item.Header.InternalFileAttributes = 0;
}

void StoreData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source)
{
    StoreWith(archive, item, target, source, archive.Password);
}

void DeflateData(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source)
{
    DeflateWith(archive, item, target, source, archive.Password);
}
