/*
 * Implements media handling for spanned archives: helpers for the media check, disk labels and
 * image names, and TZpSpanStream, which holds one file_ at a time. Writing measures SpaceLeft from
 * the kind, threshold, budget and drive free space, fills the medium, then NextMedium syncs it and
 * asks OnImageRequest for names until one is accepted and opens, resetting the per-medium byte
 * count. Reading opens the next medium when a read finds the current file exhausted. Seek does not
 * move while writing and stays inside the current file while reading; suspended_ bypasses all
 * switching.
 */
#include "zip/SpanStream.h"

#include <algorithm>
#include <cstdio>

#include "platform/Drives.h"
#include "platform/StableStorage.h"
#include "zip/deflate/Errors.h"
#include "zip/ZipHelpers.h"

namespace {

constexpr int64_t kNoLimit = 2147483647;

// Accepts a UNC path starting with two backslashes or a drive path such as "C:\"; a drive-relative
// "C:name" is refused.
bool IsFullPath(const std::string& name)
{
    if (name.size() >= 2 && name[0] == '\\' && name[1] == '\\')
        return true;
    return name.size() >= 3 && name[1] == ':' && name[2] == '\\';
}

} // namespace

bool ZpMediaCheck(const std::string& name, int64_t& freeBytes)
{
    freeBytes = DriveFreeSpace(name);
    // Fails only when the free space cannot be learned and a file of that name already exists.
    return freeBytes != -1 || !ZpFileExists(name);
}

void SetDiskLabel(const std::string& label, char driveLetter)
{
    const std::string root = std::string(1, driveLetter) + ":\\";
    SetVolumeLabel(root, label.substr(0, 11));
}

std::string ZpSpanDiskLabel(int diskNumber)
{
    char text[32];
    // Pads to three digits, so disk 7 gives "PKBACK# 007".
    std::snprintf(text, sizeof text, "PKBACK# %3.3d", diskNumber);
    return text;
}

std::string ImageNameFor(const std::string& name, int n)
{
    // Wraps n+1 into 0..99, negatives included: n 0 gives 01, n 99 gives 00, n -1 gives 00.
    const int k = ((n + 1) % 100 + 100) % 100;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%02d", k);
    const std::string ext = ZpExtractFileExt(name);
    // Keeps the dot and first letter of the extension: "SET.zip" gives ".z" + "01"; a name with no
    // extension, or a bare ".", gets "." + digits.
    return ZpChangeFileExt(name, (ext.size() > 1 ? ext.substr(0, 2) : std::string(".")) + digits);
}

std::string TZpSpanStream::LocalImageName(const std::string& name, int n)
{
    if (n < 0 || n > 99)
        return {};
    // The dot is searched for only after the last backslash or colon, so a dot in a folder name is
    // ignored: "C:\a.b\SET.tar.zip" with n 5 gives "C:\a.b\SET.z05".
    const size_t slash = name.find_last_of("\\:");
    const size_t dot = name.find('.', slash == std::string::npos ? 0 : slash + 1);
    char ext[16];
    std::snprintf(ext, sizeof ext, ".z%02d", n);
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

TZpSpanStream::TZpSpanStream(const std::string& name, int64_t threshold, TZpMediaKind kind, TFileMode mode,
                             TZpShare share, int firstDiskIndex)
    : state_(mode == fmCreate || mode == fmOpenWrite ? ssWriting : ssReading),
      kind_(kind),
      threshold_(threshold),
      mode_(mode),
      share_(share),
      firstDiskIndex_(firstDiskIndex),
      imageName_(name)
{
    if (!IsFullPath(name))
        throw EZpException(ZpMessageText(zmcFullPathRequired), zmcFullPathRequired);
    int64_t free = 0;
    // Only a writing stream is refused when the media check fails.
    if (!ZpMediaCheck(name, free) && state_ == ssWriting)
        throw EZpException(ZpMessageText(zmcInvalidMedia), zmcInvalidMedia);
    OpenFile();
}

TZpSpanStream::~TZpSpanStream() = default;

void TZpSpanStream::OpenFile() { file_ = ZpOpenFile(imageName_, mode_, share_); }

int64_t TZpSpanStream::SpaceLeft()
{
    int64_t left;
    if (kind_ == mkRemovable) {
        // A removable medium with no threshold is limited only by its free space or the budget.
        left = threshold_ > 0 ? threshold_ : kNoLimit;
        // With a budget the budget rules: the free space was checked when
        // the disk was taken, and asking it again would see whole clusters
        // taken by a partly written last one.
        if (budget_ <= 0)
            left = std::min(left, DriveFreeSpace(imageName_));
    } else if (threshold_ > 0) {
        // On a fixed drive with a threshold: threshold 1000 after 300 bytes leaves 700.
        left = threshold_ - writtenOnMedium_;
    } else {
        left = DriveFreeSpace(imageName_);
    }
    if (budget_ > 0)
        left = std::min(left, budget_ - writtenOnMedium_);
    // A negative result, such as an unknown free space of -1, counts as no space.
    return std::max<int64_t>(left, 0);
}

size_t TZpSpanStream::Write(std::span<const uint8_t> buffer)
{
    if (state_ == ssReading)
        return 0;
    size_t result = 0;
    // Suspended streams, and local sets with neither threshold nor budget, write straight through
    // with no splitting.
    if (suspended_ || (kind_ == mkLocal && threshold_ <= 0 && budget_ <= 0)) {
        result = file_->Write(buffer);
        writtenOnMedium_ += static_cast<int64_t>(result);
    } else {
        const int64_t left = SpaceLeft();
        // A buffer exactly the size of the space left takes the splitting path, fills the medium,
        // and then skips the loop, so no next medium is asked for; with 700 left and 1000 bytes,
        // 700 go here and 300 to the next medium.
        if (static_cast<int64_t>(buffer.size()) < left) {
            file_->WriteBuffer(buffer);
            result = buffer.size();
            writtenOnMedium_ += static_cast<int64_t>(result);
        } else {
            // Fill this medium completely, then go on over new ones.
            size_t n = static_cast<size_t>(left);
            file_->WriteBuffer(buffer.first(n));
            writtenOnMedium_ += static_cast<int64_t>(n);
            result = n;
            while (result < buffer.size()) {
                NextMedium();
                n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buffer.size() - result), SpaceLeft()));
                // A fresh medium with no space would loop for ever, so it ends the write instead.
                if (n == 0)
                    throw EZpZipStreamFull();
                file_->WriteBuffer(buffer.subspan(result, n));
                writtenOnMedium_ += static_cast<int64_t>(n);
                result += n;
            }
        }
    }
    totalWritten_ += static_cast<int64_t>(result);
    if (OnProgress) {
        bool abort = false;
        OnProgress(PercentOf(totalWritten_, totalSize_), abort);
        // An abort from OnProgress makes the call return 0, although the bytes were already
        // written.
        if (abort)
            return 0;
    }
    return result;
}

// A medium is taken when its media check passes and, under a budget, it
// offers at least the budget.
bool TZpSpanStream::MediaAccepted(const std::string& name) const
{
    int64_t free = 0;
    if (!ZpMediaCheck(name, free))
        return false;
    // Budget-based refusal applies to removable media only.
    if (budget_ > 0 && kind_ == mkRemovable && free < budget_)
        return false;
    return true;
}

void TZpSpanStream::NextMedium()
{
    // The file is closed before it and its folder are synced.
    file_.reset();
    // The user takes the medium out when the next one is asked for: what it
    // holds reaches it first.
    if (!SyncFile(imageName_) || !SyncFolder(ZpExtractFilePath(imageName_)))
        throw EZpException(ZpMessageText(zmcBadStream) + std::string(" ") + imageName_, zmcBadStream);
    if (!OnImageRequest)
        throw EZpZipStreamFull();
    std::string name;
    int number;
    if (kind_ == mkRemovable) {
        name = imageName_;
        // First switch with changeCount_ 0: removable media are asked for as number 3 under the
        // same name; a local set proposes image ".z02" as number 1.
        number = changeCount_ + 3;
    } else {
        name = LocalImageName(imageName_, changeCount_ + 2);
        if (name.empty())
            throw EZpZipStreamFull();
        number = changeCount_ + 1;
    }
    // Refused media, or media the file cannot be made on, lead to the same question being asked
    // again with the same proposed name.
    for (;;) {
        bool cancel = false;
        std::string asked = name;
        OnImageRequest(*this, number, cancel, asked);
        if (cancel) {
            cancelled_ = true;
            throw EZpUserAbort();
        }
        if (!MediaAccepted(asked))
            continue;
        std::unique_ptr<TStream> file;
        try {
            // fmCreate makes or truncates the file, then it is reopened in the stream's own mode;
            // an EStreamError from either step re-asks.
            ZpOpenFile(asked, fmCreate, share_).reset();
            file = ZpOpenFile(asked, mode_, share_);
        } catch (const EStreamError&) {
            continue;
        }
        // The stream's state changes only once a medium is accepted and open.
        imageName_ = asked;
        ++changeCount_;
        writtenOnMedium_ = 0;
        file_ = std::move(file);
        if (kind_ == mkRemovable && OnDiskTaken)
            OnDiskTaken(changeCount_ + 1);
        return;
    }
}

size_t TZpSpanStream::Read(std::span<uint8_t> buffer)
{
    if (!file_)
        throw EZpFileNotFound(); // the last change of disk failed
    if (suspended_)
        return file_->Read(buffer);
    // Only a non-empty read at the end of the current file switches media.
    if (!buffer.empty() && file_->Position() >= file_->Size()) {
        if (!OnImageRequest)
            return 0;
        // The file is dropped before asking; if the request is cancelled or the check fails, file_
        // stays empty and later calls raise EZpFileNotFound.
        file_.reset();
        ++changeCount_;
        // With firstDiskIndex_ 0, the first switch asks removable media for number 2 and local
        // sets for number 1.
        const int number = kind_ == mkRemovable ? firstDiskIndex_ + changeCount_ + 1 : firstDiskIndex_ + changeCount_;
        bool cancel = false;
        std::string asked = imageName_;
        OnImageRequest(*this, number, cancel, asked);
        if (cancel) {
            cancelled_ = true;
            throw EZpUserAbort();
        }
        int64_t free = 0;
        // Unlike writing, reading needs the named file to exist.
        if (!ZpMediaCheck(asked, free) || !ZpFileExists(asked))
            throw EZpFileNotFound();
        imageName_ = asked;
        OpenFile();
    }
    return file_->Read(buffer);
}

int64_t TZpSpanStream::Seek(int64_t offset, TSeekOrigin origin)
{
    if (!file_)
        throw EZpFileNotFound();
    const int64_t here = file_->Position();
    // While writing, Seek only reports the position.
    if (state_ == ssWriting && !suspended_)
        return here;
    const int64_t size = file_->Size();
    int64_t target;
    switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = here + offset; break;
    case soFromEnd: target = size + offset; break;
    default: throw EZpBadStream();
    }
    if (suspended_) {
        target = std::clamp<int64_t>(target, 0, size);
    } else if (target < 0 || target > size) {
        // Outside the current medium's file: the reader always asks for a
        // disk first, so such a target means a piece shorter than the
        // records say.
        throw EZpTruncated();
    }
    return file_->Seek(target, soFromBeginning);
}

int64_t TZpSpanStream::Size()
{
    if (!file_)
        throw EZpFileNotFound();
    return file_->Size();
}

void TZpSpanStream::SetSize(int64_t size)
{
    if (size <= 0) {
        file_->SetSize(0);
        return;
    }
    const int64_t free = std::max<int64_t>(DriveFreeSpace(imageName_), 0);
    // Growth is held to the free space: size 1000000 with a 100-byte file and 500 bytes free sets
    // 600.
    file_->SetSize(std::min(size, file_->Size() + free));
}
