// The archive's side of spanning: the disk requests made to the
// components, the span stream's requests for further media, the target
// stream of a spanned write and the final names of a set of image files.
#include "zip/deflate/Errors.h"
#include "zip/DiskIdentity.h"
#include "zip/SpanStream.h"
#include "zip/ZipHelpers.h"
#include "zip/ZipArchive.h"

namespace {

bool HasDriveLetter(const std::string& name) { return name.size() >= 2 && name[1] == ':'; }

// A handler may be replaced while it runs (a component hands a new one
// over at once), so each request calls a copy of it.
template <class THandler, class... TArgs>
void Ask(const THandler& handler, TArgs&... args)
{
    const THandler copy = handler;
    copy(args...);
}

} // namespace

// A reader's disk request answered with abort ends the operation, not
// only the entry at hand: the archive becomes Invalid, so no later entry
// is read from whatever disk is in the drive.
void TZpZipArchive::RequestLastDisk(bool& abort)
{
    if (OnRequestLastDisk)
        Ask(OnRequestLastDisk, abort);
    if (abort)
        Status = ArchiveStatus::Invalid;
}

void TZpZipArchive::RequestNthDisk(int diskNumber, bool& abort)
{
    // Without a handler the disk in the drive would be read as disk N.
    if (!OnRequestNthDisk) {
        Status = ArchiveStatus::Invalid;
        throw EZpNoDiskRequest(diskNumber);
    }
    Ask(OnRequestNthDisk, diskNumber, abort);
    if (abort)
        Status = ArchiveStatus::Invalid;
}

void TZpZipArchive::RequestBlankDisk(bool& abort)
{
    IsSpanned = true;
    // Without a handler the full disk would be offered again for ever.
    if (!OnRequestBlankDisk)
        throw EZpNoDiskRequest(BlankDiskNumber > 0 ? BlankDiskNumber : 2);
    Ask(OnRequestBlankDisk, abort);
}

std::unique_ptr<TZpSpanStream> TZpZipArchive::OpenReadSpan(const std::string& name, TZpMediaKind kind,
                                                           int firstDiskIndex)
{
    auto span = std::make_unique<TZpSpanStream>(name, 0, kind, fmOpenRead, fsShareDenyWrite, firstDiskIndex);
    span->OnImageRequest = [this](TZpSpanStream& s, int number, bool& cancel, std::string& imageName) {
        SpanImageRequest(s, number, cancel, imageName);
    };
    return span;
}

void TZpZipArchive::RequestDisk(int index, bool& abort)
{
    if (!OwnsStream())
        throw EZpZipBadSpanStream();
    if (IsDriveRemovable) {
        // A disk that is not the one asked for is refused and asked for
        // again: read as that disk, its bytes would be taken for the set's.
        for (;;) {
            if (index >= 0) {
                RequestNthDisk(index + 1, abort);
                if (abort)
                    throw EZpUserAbort();
            }
            SetOwnedStream(nullptr);
            std::string wrong;
            if (!ZpFileExists(ArchiveName)) {
                if (index < 0 || !OnWrongDisk)
                    throw EZpFileNotFound();
                wrong = "The disk in drive " + ArchiveName.substr(0, 2) + " holds no " +
                        ArchiveName.substr(ArchiveName.find_last_of('\\') + 1) + ".";
            } else {
                SetOwnedStream(OpenReadSpan(ArchiveName, mkRemovable, index));
                if (index >= 0)
                    wrong = ZpWrongDiskText(*this, index + 1);
            }
            if (wrong.empty())
                break;
            ZpRefuseDisk(*this, wrong);
        }
        if (index >= 0)
            CurrentDisk = static_cast<uint16_t>(index);
        if (CurrentDisk == 0xFFFF && FindEndRecord(*Stream()) < 0) {
            RequestLastDisk(abort);
            if (abort)
                throw EZpUserAbort();
        }
        return;
    }
    if (OnRequestImage) {
        std::string name = ArchiveName;
        Ask(OnRequestImage, index, name, abort);
        if (abort) {
            Status = ArchiveStatus::Invalid;
            throw EZpUserAbort();
        }
        SetOwnedStream(nullptr);
        SetOwnedStream(OpenReadSpan(ZpExpandFileName(name), mkLocal, index));
        if (index >= 0)
            CurrentDisk = static_cast<uint16_t>(index);
        return;
    }
    if (index >= 0) {
        std::string name = ImageNameFor(ArchiveName, index);
        // The last piece of a set written here carries the archive name.
        if (!ZpFileExists(name) && CurrentDisk != 0xFFFF && index == Footer.NumberOfThisDisk)
            name = ArchiveName;
        if (!ZpFileExists(name))
            throw EZpFileNotFound();
        SetOwnedStream(nullptr);
        SetOwnedStream(OpenReadSpan(name, mkLocal, index));
        CurrentDisk = static_cast<uint16_t>(index);
        return;
    }
    AutoImageNames = true;
    for (int i = 1; i <= 99; ++i) {
        std::string name = ImageNameFor(ArchiveName, i);
        if (!ZpFileExists(name)) {
            // The set ends with the piece under the .ZIP name.
            name = ZpChangeFileExt(ArchiveName, ".ZIP");
            if (!ZpFileExists(name) || ZpUpper(name) == ZpUpper(ArchiveName))
                throw EZpFileNotFound();
            i = 99;
        }
        auto span = OpenReadSpan(name, mkLocal, i);
        if (FindEndRecord(*span) >= 0) {
            SetOwnedStream(nullptr);
            SetOwnedStream(std::move(span));
            return;
        }
    }
    throw EZpFileNotFound();
}

void TZpZipArchive::SpanImageRequest(TZpSpanStream& stream, int imageNumber, bool& cancel, std::string& imageName)
{
    if (stream.State() == ssWriting) {
        if (stream.MediaKind() == mkRemovable) {
            // The disk is labelled once the stream has taken it (OnDiskTaken).
            BlankDiskNumber = imageNumber - 1;
            RequestBlankDisk(cancel);
            BlankDiskNumber = 0;
        } else if (OnRequestImage) {
            Ask(OnRequestImage, imageNumber, imageName, cancel);
        } else if (AutoImageNames) {
            imageName = ImageNameFor(ArchiveName, imageNumber);
        }
        return;
    }
    // Reading on past the end of a disk: the stream's number counts removable
    // disks from 1 and images from 0. The disk taken is the current one
    // from then on, so the next entry that starts there does not ask again.
    int index = imageNumber;
    if (stream.MediaKind() == mkRemovable) {
        // The stream reads on from the disk's start: only its label tells.
        for (;;) {
            RequestNthDisk(imageNumber, cancel);
            const std::string wrong = cancel ? std::string() : ZpWrongLabelText(*this, imageNumber);
            if (wrong.empty())
                break;
            ZpRefuseDisk(*this, wrong);
        }
        index = imageNumber - 1;
    } else if (OnRequestImage) {
        Ask(OnRequestImage, imageNumber, imageName, cancel);
    } else if (AutoImageNames) {
        imageName = ImageNameFor(ArchiveName, imageNumber);
        if (!ZpFileExists(imageName))
            imageName = ZpChangeFileExt(ArchiveName, ".ZIP");
    } else if (OnImagePrompt) {
        OnImagePrompt(imageNumber, imageName, cancel);
    }
    if (cancel)
        Status = ArchiveStatus::Invalid;
    else if (index >= 0)
        CurrentDisk = static_cast<uint16_t>(index);
}

std::unique_ptr<TStream> TZpZipArchive::CreateTargetStream()
{
    std::unique_ptr<TZpSpanStream> span;
    if (IsSpanned && IsDriveRemovable) {
        // Found out before the first disk is labelled and written.
        if (!OnRequestBlankDisk)
            throw EZpNoDiskRequest(2);
        CurrentDisk = 0;
        if (HasDriveLetter(ArchiveName))
            SetDiskLabel(ZpSpanDiskLabel(1), ArchiveName[0]);
        span = std::make_unique<TZpSpanStream>(ArchiveName, spanningThreshold_, mkRemovable, fmOpenWrite,
                                               fsShareDenyWrite);
    } else if (spanningThreshold_ > 0) {
        span = std::make_unique<TZpSpanStream>(ArchiveName, spanningThreshold_, mkLocal, fmOpenWrite, fsShareDenyWrite);
    } else {
        return ZpOpenFile(ArchiveName, fmCreate, fsShareDenyWrite);
    }
    span->SetDiskBudget(DiskSize);
    span->OnImageRequest = [this](TZpSpanStream& s, int number, bool& cancel, std::string& imageName) {
        SpanImageRequest(s, number, cancel, imageName);
    };
    span->OnProgress = [this](int percent, bool& abort) { DoSaveProgress(percent, abort); };
    if (HasDriveLetter(ArchiveName))
        span->OnDiskTaken = [this](int diskNumber) { SetDiskLabel(ZpSpanDiskLabel(diskNumber), ArchiveName[0]); };
    return span;
}

std::unique_ptr<TStream> TZpZipArchive::OpenReadStream()
{
    return ZpOpenFile(ArchiveName, fmOpenRead, fsShareDenyWrite);
}

void TZpZipArchive::FinishImageSet()
{
    auto* span = dynamic_cast<TZpSpanStream*>(Stream());
    if (!span || span->MediaKind() != mkLocal || span->ChangeCount() == 0)
        return;
    const std::string last = span->ImageName();
    const int lastIndex = span->ChangeCount();
    SetOwnedStream(nullptr);
    const std::string first = ZpChangeFileExt(ArchiveName, ".Z01");
    if (ZpFileExists(first))
        ZpDeleteFile(first);
    if (!ZpRenameFile(ArchiveName, first))
        throw EZpException("Error Moving File " + ArchiveName + " to " + first, zmcMoveFile);
    if (!ZpRenameFile(last, ArchiveName))
        throw EZpException("Error Moving File " + last + " to " + ArchiveName, zmcMoveFile);
    CurrentDisk = static_cast<uint16_t>(lastIndex);
    SetOwnedStream(OpenReadSpan(ArchiveName, mkLocal, lastIndex));
}
