// WriteZip: the whole archive is built in a scratch stream (every new entry
// first compressed into a scratch of its own, ahead on other threads when
// there are more), and only then copied to the target, so the target is
// touched once all entries are done.
#include <algorithm>

#include "zip/EntryCompress.h"
#include "zip/EntryPipeline.h"
#include "zip/ScratchStream.h"
#include "zip/ZipArchive.h"
#include "zip/ZipFileSystem.h"
#include "zip/deflate/Errors.h"

namespace {

// What the end record holds; past it the ZIP64 end record is written too.
constexpr int64_t kLargestOffset = 0xFFFFFFFFLL;
constexpr int64_t kMostEntries = 0xFFFF;

bool IsNewData(ItemAction a)
{
    return a == ItemAction::Add || a == ItemAction::Freshen || a == ItemAction::Replace ||
           a == ItemAction::AddFromStream;
}

// Where the next record starts, as disk index and offset on that disk
// (without disks, the disk index stays and the offset is the position).
void Locate(int64_t position, int64_t diskSize, int64_t& currentDisk, int64_t& offset)
{
    if (diskSize <= 0) {
        offset = position;
        return;
    }
    currentDisk = position / diskSize;
    offset = position - currentDisk * diskSize;
}

// Failures that are not the entry's: they end the whole write instead of
// leaving one entry out. (An abort answered in an item's progress drops
// only that item.)
bool EndsTheWrite(const std::exception& e)
{
    return dynamic_cast<const EZpUserAbort*>(&e) || dynamic_cast<const EZpAssertionFailed*>(&e) ||
           dynamic_cast<const EZpInternalDeflateError*>(&e) || dynamic_cast<const EZpVMSError*>(&e) ||
           dynamic_cast<const EZpArchiveTooLarge*>(&e);
}

// An entry's compressed data on its way to the scratch: the write fails the
// moment the archive would pass its size limit, not after the rest of the
// set has been compressed for nothing.
class TZpArchiveLimit : public TStream {
public:
    TZpArchiveLimit(TStream& target, int64_t room) : target_(target), room_(room) { }
    size_t Read(std::span<uint8_t> buffer) override { return target_.Read(buffer); }
    size_t Write(std::span<const uint8_t> buffer) override
    {
        if (target_.Position() + static_cast<int64_t>(buffer.size()) > room_)
            throw EZpArchiveTooLarge();
        return target_.Write(buffer);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override { return target_.Seek(offset, origin); }
    int64_t Size() override { return target_.Size(); }
    void SetSize(int64_t size) override { target_.SetSize(size); }

private:
    TStream& target_;
    int64_t room_;
};

} // namespace

struct TZpZipArchive::TWriteState {
    explicit TWriteState(const std::string& folder) : swap(folder), out(folder) { }
    std::string swap;
    TZpVirtualMemoryStream out;
    TMemoryStream directory;
    // Per-disk byte budget (0: no disk bookkeeping) and whether this write
    // may become a spanned set.
    int64_t diskSize = 0;
    bool spannable = false;
    int64_t currentDisk = 0;
    int64_t offset = 0;
    int64_t entries = 0;
    // Where the archive (its entries and directory) must end.
    int64_t limit = INT64_MAX;
    // Packs file entries ahead on other threads (null: each in its turn).
    TZpEntryPipeline* pipeline = nullptr;
};

namespace {

// Only the standard packing of disk files is split over threads; another
// helper is called as it is, in its turn.
bool PacksInParallel(const TZpZipArchive& archive)
{
    if (archive.CompressionThreads < 2)
        return false;
    using TPlain = void (*)(TZpZipArchive&, TZpZipItem&, TStream&);
    const TPlain* helper = archive.InsertFileHelper.target<TPlain>();
    return helper && *helper == &ZipFileItem;
}

// The swap folder stays what the write chose while threads pack into it.
class TSwapPin {
public:
    TSwapPin(std::string& pin, const std::string& folder) : pin_(pin) { pin_ = folder; }
    ~TSwapPin() { pin_.clear(); }
    TSwapPin(const TSwapPin&) = delete;
    TSwapPin& operator=(const TSwapPin&) = delete;

private:
    std::string& pin_;
};

} // namespace

void TZpZipArchive::WriteZip()
{
    if (Items.Count() == 0)
        return;
    CheckWritable();
    if (OwnsStream())
        SetOwnedStream(OpenReadStream());

    // Each source file's folder (and the scratch folder) is resolved once
    // for the whole run, not once per entry.
    TZpFolderListings listings;
    TWriteState state(SwapFolder());
    state.limit = SizeLimit();
    PlanDiskBudget(state);
    WriteLeadIn(state);
    Footer = TZpZipDirectoryFileFooter{};
    state.offset = state.out.Position();
    Stream()->SetPosition(0);
    const int count = Items.Count();
    const TSwapPin pin(pinnedSwapFolder_, state.swap);
    std::unique_ptr<TZpEntryPipeline> pipeline;
    if (PacksInParallel(*this))
        pipeline = std::make_unique<TZpEntryPipeline>(*this, CompressionThreads, state.swap);
    state.pipeline = pipeline.get();
    for (int i = 0; i < count; ++i) {
        auto& item = static_cast<TZpZipItem&>(Items[i]);
        if (pipeline)
            pipeline->FillAhead(i);
        CurrentItem = &item;
        if (item.Action == ItemAction::Unchanged || item.Action == ItemAction::Move)
            CopyUnchangedEntry(state, item);
        else if (IsNewData(item.Action))
            AddNewEntry(state, item, i);
        bool abort = false;
        DoArchiveProgress(PercentOf(9LL * (i + 1), 10LL * count), abort);
        if (abort) {
            CurrentItem = nullptr;
            throw EZpUserAbort();
        }
        Locate(state.out.Position(), state.diskSize, state.currentDisk, state.offset);
    }
    CurrentItem = nullptr;
    pipeline.reset();

    PadForDirectory(state);
    WriteDirectory(state);
    CommitToTarget(state);
    SettleItemActions();
    bool abort = false;
    DoSaveProgress(100, abort);
    DoArchiveProgress(100, abort);
}

void TZpZipArchive::CheckWritable()
{
    if (IsSpanned) {
        for (int i = 0; i < Items.Count(); ++i)
            if (Items[i].Action != ItemAction::Failed)
                Items[i].Action = ItemAction::Unchanged;
        IsDirty = false;
        throw EZpZipSpanOverwrite();
    }
    bool needsHelpers = false;
    for (int i = 0; i < Items.Count(); ++i)
        needsHelpers |= IsNewData(Items[i].Action);
    if (needsHelpers && !InsertFileHelper && !InsertStreamHelper)
        throw EZpZipNoInsertion();
}

void TZpZipArchive::PlanDiskBudget(TWriteState& state)
{
    // Only a removable drive (or a spanning threshold) lays the archive out
    // in disks. A threshold wins, capped at the free space where that is
    // known.
    IsDriveRemovable = !ArchiveName.empty() && DriveIsRemovable(ArchiveName);
    state.spannable = IsDriveRemovable ? Stream()->Size() == 0 : spanningThreshold_ > 0;
    if (spanningThreshold_ > 0) {
        const int64_t free = DriveFreeSpace(ArchiveName);
        state.diskSize = free >= 0 ? std::min(free, spanningThreshold_) : spanningThreshold_;
    } else if (IsDriveRemovable) {
        state.diskSize = std::max<int64_t>(DriveFreeSpace(ArchiveName), 0);
    }
    DiskSize = state.diskSize;
}

void TZpZipArchive::WriteLeadIn(TWriteState& state)
{
    TStream& in = *Stream();
    if (IsExecutable && StubSize > 0) {
        in.SetPosition(0);
        state.out.CopyFrom(in, StubSize);
    } else if (state.spannable) {
        // A set that may span starts with the single-disk marker; a set
        // that did span gets the spanned marker once the layout is known.
        uint8_t marker[4];
        ZpPut32(marker, kZpSingleDiskMarker);
        state.out.WriteBuffer(marker);
    }
}

void TZpZipArchive::CopyUnchangedEntry(TWriteState& state, TZpZipItem& item)
{
    TStream& in = *Stream();
    in.SetPosition(item.LocalHeaderOffset());
    item.SetLocation(static_cast<uint32_t>(state.currentDisk), state.offset);
    TZpZipLocalFileHeader old;
    old.Read(in);
    ZpLocalHeaderFor(item.Header).Write(state.out);
    if (item.CompressedSize() > 0)
        state.out.CopyFrom(in, item.CompressedSize());
    CloseEntry(state, item);
}

void TZpZipArchive::AddNewEntry(TWriteState& state, TZpZipItem& item, int index)
{
    const int64_t itemStart = state.out.Position();
    try {
        // An entry that cannot be recorded is left out rather than recorded
        // wrong.
        if (state.offset > state.limit)
            throw EZpArchiveTooLarge();
        // An entry packed ahead is the other thread's until taken back.
        const bool ahead = state.pipeline && state.pipeline->Holds(index);
        std::unique_ptr<TZpVirtualMemoryStream> packed;
        if (ahead)
            packed = state.pipeline->Take(index);
        item.SetLocation(static_cast<uint32_t>(state.currentDisk), state.offset);
        // The data follows the local header at the end of the scratch.
        const TZpZipLocalFileHeader local = ZpLocalHeaderFor(item.Header);
        const int64_t header = static_cast<int64_t>(TZpZipLocalFileHeader::kFixedSize + local.FileName.size() +
                                                    local.ExtraField.size());
        const int64_t room = state.limit - itemStart - header;
        if (!ahead) {
            packed = std::make_unique<TZpVirtualMemoryStream>(state.swap);
            PackInTurn(item, *packed, room);
        } else if (packed && packed->Size() > room) {
            throw EZpArchiveTooLarge();
        }
        TStream* const data = packed.get();
        item.SettleWideFields();
        ZpLocalHeaderFor(item.Header).Write(state.out);
        if (data && data->Size() > 0) {
            data->SetPosition(0);
            state.out.CopyFrom(*data, data->Size());
        }
        CloseEntry(state, item);
    } catch (const std::exception& e) {
        if (EndsTheWrite(e)) {
            CurrentItem = nullptr;
            throw;
        }
        LastItemErrorMessage = e.what();
        // Whatever reached the scratch for this entry is taken back.
        state.out.SetSize(itemStart);
        state.out.SetPosition(itemStart);
        item.Action = ItemAction::Delete;
        DoItemFailure(item, ptAdd, ecFileOpenError, 0);
    }
}

void TZpZipArchive::PackInTurn(TZpZipItem& item, TStream& data, int64_t room)
{
    TZpArchiveLimit limited(data, room);
    if (item.Action == ItemAction::AddFromStream) {
        if (!InsertStreamHelper || !item.InputStream)
            throw EZpZipNoInsertion();
        InsertStreamHelper(*this, item, limited, *item.InputStream);
    } else {
        if (!InsertFileHelper)
            throw EZpZipNoInsertion();
        InsertFileHelper(*this, item, limited);
    }
}

void TZpZipArchive::CloseEntry(TWriteState& state, const TZpZipItem& item)
{
    // One descriptor when the flags announce one, then the directory record.
    if (item.Header.GeneralPurposeFlags & kZpFlagDataDescriptor) {
        if (item.Header.CompressedSize == 0xFFFFFFFFu || item.Header.UncompressedSize == 0xFFFFFFFFu) {
            // Sizes past 4 GiB: the descriptor holds them in 64 bits.
            uint8_t b[24];
            ZpPut32(b, kZpDataDescriptorSig);
            ZpPut32(b + 4, item.Header.Crc32);
            ZpPut64(b + 8, static_cast<uint64_t>(item.CompressedSize()));
            ZpPut64(b + 16, static_cast<uint64_t>(item.UncompressedSize()));
            state.out.WriteBuffer(b);
        } else {
            TZpZipDataDescriptor{item.Header.Crc32, item.Header.CompressedSize, item.Header.UncompressedSize}.Write(
                state.out);
        }
    }
    if (state.out.Position() > state.limit)
        throw EZpArchiveTooLarge();
    item.Header.Write(state.directory);
    ++state.entries;
}

void TZpZipArchive::PadForDirectory(TWriteState& state)
{
    // The directory (and some slack) must not start on a disk that cannot
    // hold it; the rest of that disk is filled instead.
    if (state.diskSize <= 0)
        return;
    const int64_t remaining = state.diskSize - state.offset;
    if (remaining > 0 && state.directory.Size() + 512 > remaining) {
        const std::vector<uint8_t> zeros(static_cast<size_t>(remaining + 1), 0);
        state.out.WriteBuffer(zeros);
        Locate(state.out.Position(), state.diskSize, state.currentDisk, state.offset);
    }
}

void TZpZipArchive::WriteDirectory(TWriteState& state)
{
    TZpVirtualMemoryStream& out = state.out;
    if (state.offset > state.limit || state.offset + state.directory.Size() > state.limit)
        throw EZpArchiveTooLarge();
    const int64_t directoryDisk = state.currentDisk;
    const int64_t directoryOffset = state.offset;
    const int64_t directorySize = state.directory.Size();
    // Where the ZIP64 end record would start: right after the directory.
    int64_t endDisk = state.currentDisk;
    int64_t endOffset = 0;
    Locate(out.Position() + directorySize, state.diskSize, endDisk, endOffset);
    if (spanningThreshold_ > 0 && state.diskSize > 0)
        state.currentDisk = (out.Position() + directorySize) / state.diskSize;
    // Only an archive the end record cannot describe gets the ZIP64 end
    // record and its locator; the end record then holds what fits and
    // placeholders for the rest.
    const bool zip64 = state.entries > kMostEntries || directoryOffset >= kLargestOffset ||
                       directorySize >= kLargestOffset || state.currentDisk >= 0xFFFF;
    state.directory.SetPosition(directorySize);
    if (zip64) {
        TZpZip64EndRecord record;
        record.NumberOfThisDisk = static_cast<uint32_t>(state.currentDisk);
        record.DiskWithStartOfDirectory = static_cast<uint32_t>(directoryDisk);
        record.EntriesOnThisDisk = record.TotalEntries = static_cast<uint64_t>(state.entries);
        record.DirectorySize = static_cast<uint64_t>(directorySize);
        record.DirectoryOffset = static_cast<uint64_t>(directoryOffset);
        record.Write(state.directory);
        TZpZip64Locator{static_cast<uint32_t>(endDisk), static_cast<uint64_t>(endOffset),
                        static_cast<uint32_t>(endDisk + 1)}
            .Write(state.directory);
    }
    const auto narrow16 = [](int64_t v) { return static_cast<uint16_t>(std::min<int64_t>(v, 0xFFFF)); };
    const auto narrow32 = [](int64_t v) { return static_cast<uint32_t>(std::min<int64_t>(v, kLargestOffset)); };
    Footer.DiskWithStartOfDirectory = narrow16(directoryDisk);
    Footer.DirectoryOffset = narrow32(directoryOffset);
    Footer.DirectorySize = narrow32(directorySize);
    Footer.NumberOfThisDisk = narrow16(state.currentDisk);
    Footer.EntriesOnThisDisk = narrow16(state.entries);
    Footer.TotalEntries = narrow16(state.entries);
    Footer.Write(state.directory);
    state.directory.SetPosition(0);
    out.CopyFrom(state.directory, state.directory.Size());

    IsSpanned = state.currentDisk > 0 && state.diskSize > 0 && out.Size() > state.diskSize && state.spannable;
    if (IsSpanned) {
        uint8_t marker[4];
        ZpPut32(marker, kZpDataDescriptorSig);
        out.SetPosition(0);
        out.WriteBuffer(marker);
    }
}

void TZpZipArchive::CommitToTarget(TWriteState& state)
{
    // A stream the archive owns is replaced by a new one on the archive
    // name; a caller's stream is rewritten in place.
    TZpVirtualMemoryStream& out = state.out;
    out.SetPosition(0);
    if (!OwnsStream()) {
        TStream& target = *Stream();
        target.SetSize(0);
        target.SetPosition(0);
        target.CopyFrom(out, out.Size());
        return;
    }
    try {
        SetOwnedStream(nullptr);
        std::unique_ptr<TStream> target = CreateTargetStream();
        target->SetSize(0);
        if (auto* span = dynamic_cast<TZpSpanStream*>(target.get()))
            span->SetTotalSize(out.Size());
        target->CopyFrom(out, out.Size());
        SetOwnedStream(std::move(target));
        FinishImageSet();
    } catch (const EZpUserAbort&) {
        throw;
    } catch (const EZpNoDiskRequest&) {
        throw;
    } catch (const std::exception& e) {
        throw EZpBadStream(std::string(ZpMessageText(zmcBadStream)) + "\r\n" + e.what());
    }
}

void TZpZipArchive::SettleItemActions()
{
    Items.DeleteWhere([](const TZpArchiveItem& item) { return item.Action == ItemAction::Delete; });
    for (int i = 0; i < Items.Count(); ++i)
        if (Items[i].Action != ItemAction::Failed)
            Items[i].Action = ItemAction::Unchanged;
}
