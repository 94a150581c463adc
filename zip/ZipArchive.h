// The ZIP format of the archive model: the item that owns its central
// directory record, and the ZIP archive. TZpZipArchive is implemented in
// four files: ZipArchive.cpp (items, names, extraction through the helpers),
// ZipReader.cpp (FindEndRecord, ReadZip), ZipWriter.cpp (WriteZip) and
// ZipDiskRequests.cpp (the disk and image requests of spanned sets).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zip/ArchiveBase.h"
#include "zip/SpanStream.h"
#include "zip/ZipRecords.h"

enum TZpZipSupportedMethod { smStored, smDeflated, smBestMethod };
enum TZpZipDeflationOption { doNormal, doMaximum, doFast, doSuperFast, doInvalid };

class TZpZipItem : public TZpArchiveItem {
public:
    TZpZipItem() = default;
    // An item read from the central directory (name decoded here).
    explicit TZpZipItem(TZpZipDirectoryFileHeader header);

    // ZIP64 records take what the 32-bit fields cannot hold.
    int64_t SizeLimit() const override { return INT64_MAX; }
    int64_t CompressedSize() const override { return packedSize_; }
    uint32_t Crc32() const override { return Header.Crc32; }
    uint32_t ExternalFileAttributes() const override { return Header.ExternalFileAttributes; }
    bool IsEncrypted() const override { return (Header.GeneralPurposeFlags & kZpFlagEncrypted) != 0; }
    uint16_t LastModFileDate() const override { return Header.LastModFileDate; }
    uint16_t LastModFileTime() const override { return Header.LastModFileTime; }
    int64_t UncompressedSize() const override { return plainSize_; }

    void SetCompressedSize(int64_t value) override;
    void SetCrc32(uint32_t value) override { Header.Crc32 = value; }
    void SetExternalFileAttributes(uint32_t value) override { Header.ExternalFileAttributes = value; }
    // Encodes the name for the record: Windows-1252 when every character has
    // a byte there, otherwise UTF-8 with flag bit 11 (so no name is lost).
    void SetFileName(const std::string& value) override;
    void SetIsEncrypted(bool value) override;
    void SetLastModFileDate(uint16_t value) override { Header.LastModFileDate = value; }
    void SetLastModFileTime(uint16_t value) override { Header.LastModFileTime = value; }
    void SetUncompressedSize(int64_t value) override;

    // Where the entry's local header is: the disk index and the offset on
    // that disk (a ZIP64 block holds them where the record's fields are
    // too narrow).
    int64_t LocalHeaderOffset() const { return localOffset_; }
    uint32_t DiskNumberStart() const { return diskStart_; }
    void SetLocation(uint32_t disk, int64_t offset);
    // Puts the full-width values into the record: each that fits in its
    // field there, the others in a ZIP64 block (none when all fit, so such
    // an entry is written exactly as without ZIP64).
    void SettleWideFields();

    uint8_t HostSystem() const { return static_cast<uint8_t>(Header.VersionMadeBy >> 8); }
    void SetHostSystem(uint8_t host)
    {
        Header.VersionMadeBy = static_cast<uint16_t>((host << 8) | (Header.VersionMadeBy & 0xFF));
    }

    // The decoded name of record bytes: UTF-8 when flag bit 11 is set (or a
    // Unicode path extra field vouches for it), CP437 for MS-DOS-made
    // entries, Windows-1252 otherwise.
    static std::string DecodeName(const TZpZipDirectoryFileHeader& header);

    TZpZipDirectoryFileHeader Header;
    // Source of an AddFromStream item (not owned).
    TStream* InputStream = nullptr;

private:
    // The record's sizes and location at full width.
    int64_t packedSize_ = 0;
    int64_t plainSize_ = 0;
    int64_t localOffset_ = 0;
    uint32_t diskStart_ = 0;
};

class TZpZipArchive;
using TZpInsertFileHelper = std::function<void(TZpZipArchive& archive, TZpZipItem& item, TStream& target)>;
using TZpInsertStreamHelper =
    std::function<void(TZpZipArchive& archive, TZpZipItem& item, TStream& target, TStream& source)>;
using TZpExtractFileHelper = std::function<void(TZpZipArchive& archive, TZpZipItem& item, const std::string& target)>;
using TZpExtractStreamHelper = std::function<void(TZpZipArchive& archive, TZpZipItem& item, TStream* target)>;
using TZpTestHelper = std::function<void(TZpZipArchive& archive, TZpZipItem& item)>;
using TZpNeedPasswordEvent = std::function<void(std::string& newPassword)>;

enum TZpOpenMode { omOpenRead, omCreate };
// How entries written with a password are encrypted: the traditional zip
// cipher (which anyone can break, kept for the readers that know nothing
// else), or AES-256 with an authentication code (AE-2).
enum TZpEncryption { enTraditional, enAes256 };

class TZpZipArchive : public TZpArchive {
public:
    // omOpenRead opens an existing file with shared read access (read it with
    // Load); omCreate makes a new, empty file. Relative names are expanded.
    TZpZipArchive(const std::string& fileName, TZpOpenMode mode);
    // An archive over a caller's stream (read it with Load; a commit
    // rewrites the stream).
    explicit TZpZipArchive(TStream& stream);
    ~TZpZipArchive() override;

    // Past 4 GiB (or 65,535 entries) the ZIP64 records are written.
    int64_t SizeLimit() const override { return INT64_MAX; }
    bool SupportsEmptyFolders() const override { return true; }
    std::unique_ptr<TZpArchiveItem> MakeItem(const std::string& path, TZpPathKind kind) override;
    void ExtractItemToFile(TZpArchiveItem& item, const std::string& targetName) override;
    void ExtractItemToStream(TZpArchiveItem& item, TStream* target) override;
    void ReadZip() override;
    void WriteZip() override;
    void TestItem(TZpArchiveItem& item) override;
    std::string StoredNameFor(const std::string& path) override;

    // Disk requests (removable media); the reader asks for disk index k
    // (which becomes CurrentDisk once it is in the drive), or the last disk
    // for -1. A single-disk archive needs no other disk: the same file is
    // opened again. A reader's request answered with abort leaves the
    // archive Invalid; one with no handler to ask raises EZpNoDiskRequest.
    virtual void RequestLastDisk(bool& abort);
    virtual void RequestNthDisk(int diskNumber, bool& abort);
    virtual void RequestBlankDisk(bool& abort);
    virtual void RequestDisk(int index, bool& abort);
    // The span stream's request for a further disk or image (by the
    // stream's state and media kind).
    void SpanImageRequest(TZpSpanStream& stream, int imageNumber, bool& cancel, std::string& imageName);

    // Position of the end record in the stream, or -1; the stream is left
    // there (or where it was, when not found).
    static int64_t FindEndRecord(TStream& stream);

    TZpZipDirectoryFileFooter Footer;
    // Where the central directory is: the end record's fields, or those of
    // the ZIP64 end record when the archive has one; the offset is where
    // the directory really starts (past a prefix the offsets do not count).
    struct TDirectoryPlace {
        uint32_t ThisDisk = 0;
        int64_t EntriesOnThisDisk = 0;
        int64_t TotalEntries = 0;
        int64_t Size = 0;
        int64_t Offset = 0;
    };
    TDirectoryPlace Directory;
    bool IsZip64 = false;
    TZpZipSupportedMethod CompressionMethodToUse = smBestMethod;
    TZpZipDeflationOption DeflationOption = doNormal;
    std::string Password;
    TZpEncryption Encryption = enTraditional;
    // Threads that compress: from 2 on, later entries are packed while
    // earlier ones are written, and long files are cut into pieces (a stream
    // that differs from the one-thread one, the same for every count).
    int CompressionThreads = 1;
    int PasswordRetries = 3;
    uint16_t CurrentDisk = 0xFFFF;
    bool IsSpanned = false;
    bool IsDriveRemovable = false;
    bool IsExecutable = false;
    int64_t StubSize = 0;
    bool AutoImageNames = false;
    // The per-disk byte budget the last write laid the archive out with
    // (0: no disk bookkeeping).
    int64_t DiskSize = 0;
    // The number (from 1) of the disk the current blank-disk request of a
    // spanned write is for: a disk refused for want of room is asked for
    // again under the same number. 0 outside such a request.
    int BlankDiskNumber = 0;

    TZpInsertFileHelper InsertFileHelper;
    TZpInsertStreamHelper InsertStreamHelper;
    TZpExtractFileHelper ExtractFileHelper;
    TZpExtractStreamHelper ExtractStreamHelper;
    TZpTestHelper TestHelper;

    TZpRequestDiskEvent OnRequestLastDisk;
    TZpRequestNthDiskEvent OnRequestNthDisk;
    TZpRequestDiskEvent OnRequestBlankDisk;
    // Told why the disk given for a request is refused before it is asked
    // for again; without it such a disk ends the operation.
    std::function<void(const std::string& why)> OnWrongDisk;
    TZpNeedPasswordEvent OnNeedPassword;
    // Asked for an image file of a set being read when neither
    // OnRequestImage nor automatic names give one (the components' default
    // box).
    TZpRequestImageEvent OnImagePrompt;

protected:
    // The stream the finished archive is copied to, replacing the one the
    // archive owns (the seam where spanning puts its own stream).
    virtual std::unique_ptr<TStream> CreateTargetStream();
    // The stream existing entries are read from.
    virtual std::unique_ptr<TStream> OpenReadStream();
    // After the copy to the target: a set of image files gets its final
    // names (first piece .Z01, last piece the archive name).
    void FinishImageSet();
    // A reading span stream on name, its requests connected to this archive.
    std::unique_ptr<TZpSpanStream> OpenReadSpan(const std::string& name, TZpMediaKind kind, int firstDiskIndex);

private:
    // The steps of ReadZip: find the end record (asking for the last disk
    // where needed), take it with its ZIP64 record (returns where the
    // directory ends), load the directory (returns the smallest local
    // header offset), refuse entries that overlap.
    int64_t LocateEndRecord();
    int64_t ReadEndRecord(int64_t endPos);
    int64_t ReadZip64EndRecord(int64_t locatorPos);
    int64_t PrefixLength(int64_t directoryEnd);
    int64_t ReadDirectory(int64_t directoryEnd, int64_t prefix);
    void RefuseOverlaps();

    // The steps of WriteZip, over the scratch the archive is built in.
    struct TWriteState;
    void CheckWritable();
    void PlanDiskBudget(TWriteState& state);
    void WriteLeadIn(TWriteState& state);
    void CopyUnchangedEntry(TWriteState& state, TZpZipItem& item);
    void AddNewEntry(TWriteState& state, TZpZipItem& item, int index);
    // Packs the item into data on this thread through the insert helpers;
    // the data may grow to room bytes.
    void PackInTurn(TZpZipItem& item, TStream& data, int64_t room);
    void CloseEntry(TWriteState& state, const TZpZipItem& item);
    void PadForDirectory(TWriteState& state);
    void WriteDirectory(TWriteState& state);
    void CommitToTarget(TWriteState& state);
    void SettleItemActions();
};
