/*
 * Implements the paged scratch stream. Read and Write split each request at page boundaries and
 * reach every page through GetPage, which keeps pages_ sorted by index and stamps each access from
 * counter_. When maxPages_ pages are held, Evict drops the one with the lowest stamp and writes it
 * to the swap file only if it is dirty; the swap file is opened by the first such write. ReadSwap
 * fills a new page from the swap or with zeros, and swapValid_ records how many swap bytes hold
 * data. SetSize trims pages and swapValid_ so that bytes cut off read as zeros if the stream grows
 * again.
 */
#include "zip/ScratchStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "zip/deflate/Errors.h"
#include "zip/ZipFileSystem.h"

TZpVirtualMemoryStream::TZpVirtualMemoryStream(const std::string& swapFolder, size_t memoryBytes)
    : swapFolder_(swapFolder)
{
    // Rounds up to whole pages and keeps at least one: the default 102400 bytes gives
    // (102400+4095)/4096 = 25 pages, 0 bytes gives 1, and anything above 256 pages is capped at
    // 256.
    maxPages_ = std::clamp<size_t>((memoryBytes + kPageSize - 1) / kPageSize, 1, kMaxPagesCap);
    pages_.reserve(maxPages_);
}

TZpVirtualMemoryStream::~TZpVirtualMemoryStream()
{
    // The swap file was opened exclusive, so its stream is closed before the file is deleted.
    swap_.reset();
    if (!swapName_.empty())
        ZpDeleteFile(swapName_);
}

void TZpVirtualMemoryStream::OpenSwap()
{
    // An empty or missing swap folder falls back to the system's temporary folder.
    const std::string folder = (!swapFolder_.empty() && ZpDirectoryExists(swapFolder_)) ? swapFolder_ : ZpTempFolder();
    std::string name;
    {
        TSignalHold hold;
        name = ZpCreateUniqueTempFile(folder, "VMS");
        if (!name.empty())
            swapWatch_.Watch(ZpHostPath(name));
    }
    if (name.empty())
        throw EZpVMSErrorOpenSwap(ZpFormatMessage(zmcVMSOpenSwap, {folder}));
    // If the new file cannot be opened it is deleted again, and the error names that file rather
    // than the folder.
    try {
        swap_ = ZpOpenFile(name, fmOpenReadWrite, fsShareExclusive);
    } catch (const std::exception&) {
        ZpDeleteFile(name);
        throw EZpVMSErrorOpenSwap(ZpFormatMessage(zmcVMSOpenSwap, {name}));
    }
    swapName_ = std::move(name);
}

void TZpVirtualMemoryStream::WriteSwap(const TPage& page)
{
    if (!swap_)
        OpenSwap();
    // Page n sits at byte n*4096 of the swap file, so page 3 is at 12288; the index alone locates
    // it.
    const int64_t at = page.index * static_cast<int64_t>(kPageSize);
    try {
        if (swap_->Seek(at, soFromBeginning) != at)
            throw EZpVMSSeekFail(ZpFormatMessage(zmcVMSSeekFail, {swapName_}));
        swap_->WriteBuffer(std::span<const uint8_t>(page.data.get(), kPageSize));
    } catch (const EZpException&) {
        throw;
    } catch (const std::exception&) {
        throw EZpVMSWriteFail(ZpFormatMessage(zmcVMSWriteFail, {std::to_string(kPageSize), swapName_}));
    }
    // swapValid_ only grows here, up to the end of the furthest page written.
    swapValid_ = std::max(swapValid_, at + static_cast<int64_t>(kPageSize));
}

void TZpVirtualMemoryStream::ReadSwap(TPage& page)
{
    // Zeroing first means bytes never written, or lying past swapValid_, read as zeros.
    std::memset(page.data.get(), 0, kPageSize);
    const int64_t at = page.index * static_cast<int64_t>(kPageSize);
    if (!swap_ || at >= swapValid_)
        return;
    // A page can be only partly valid after SetSize: with swapValid_ 5000, page 1 at 4096 reads
    // 904 bytes and keeps the rest zero.
    const size_t want = static_cast<size_t>(std::min<int64_t>(kPageSize, swapValid_ - at));
    try {
        if (swap_->Seek(at, soFromBeginning) != at)
            throw EZpVMSSeekFail(ZpFormatMessage(zmcVMSSeekFail, {swapName_}));
        size_t got = 0;
        // Reads may come back short; a zero-byte read ends the loop and leaves the remainder zero.
        while (got < want) {
            const size_t n = swap_->Read(std::span(page.data.get() + got, want - got));
            if (n == 0)
                break;
            got += n;
        }
    } catch (const EZpException&) {
        throw;
    } catch (const std::exception&) {
        throw EZpVMSReadFail(ZpFormatMessage(zmcVMSReadFail, {std::to_string(want), swapName_}));
    }
}

void TZpVirtualMemoryStream::Evict()
{
    // pages_ is never empty here, since GetPage calls this only when it holds maxPages_ (at least
    // 1) pages; the lowest stamp is the least recently used page.
    auto victim = std::min_element(pages_.begin(), pages_.end(),
                                   [](const TPage& a, const TPage& b) { return a.stamp < b.stamp; });
    if (victim->dirty)
        WriteSwap(*victim);
    pages_.erase(victim);
}

TZpVirtualMemoryStream::TPage& TZpVirtualMemoryStream::GetPage(int64_t index)
{
    // When the counter is about to wrap, every stamp is reset to 0 so new stamps still compare
    // above old ones.
    if (counter_ == std::numeric_limits<uint64_t>::max()) {
        counter_ = 0;
        for (TPage& p : pages_)
            p.stamp = 0;
    }
    auto it = std::lower_bound(pages_.begin(), pages_.end(), index,
                               [](const TPage& p, int64_t i) { return p.index < i; });
    if (it != pages_.end() && it->index == index) {
        it->stamp = ++counter_;
        return *it;
    }
    TPage page;
    page.index = index;
    page.data = std::make_unique<uint8_t[]>(kPageSize);
    // Reading before evicting means a failed swap read leaves the cache as it was.
    ReadSwap(page);
    if (pages_.size() >= maxPages_)
        Evict();
    // The iterator from the first search may be invalid after Evict erased an element, so the
    // search is repeated.
    it = std::lower_bound(pages_.begin(), pages_.end(), index, [](const TPage& p, int64_t i) { return p.index < i; });
    page.stamp = ++counter_;
    return *pages_.insert(it, std::move(page));
}

size_t TZpVirtualMemoryStream::Read(std::span<uint8_t> buffer)
{
    if (position_ >= size_ || buffer.empty())
        return 0;
    // Reads stop at the end: with size_ 10000, position_ 9000 and a 4096-byte buffer, total is
    // 1000.
    const size_t total = static_cast<size_t>(std::min<int64_t>(buffer.size(), size_ - position_));
    size_t done = 0;
    while (done < total) {
        // Position 5000 gives page 1, offset 904, so at most 3192 bytes come from that page.
        const int64_t index = position_ / static_cast<int64_t>(kPageSize);
        const size_t offset = static_cast<size_t>(position_ % static_cast<int64_t>(kPageSize));
        const size_t n = std::min(total - done, kPageSize - offset);
        TPage& page = GetPage(index);
        std::memcpy(buffer.data() + done, page.data.get() + offset, n);
        done += n;
        position_ += static_cast<int64_t>(n);
    }
    return total;
}

size_t TZpVirtualMemoryStream::Write(std::span<const uint8_t> buffer)
{
    size_t done = 0;
    while (done < buffer.size()) {
        const int64_t index = position_ / static_cast<int64_t>(kPageSize);
        const size_t offset = static_cast<size_t>(position_ % static_cast<int64_t>(kPageSize));
        const size_t n = std::min(buffer.size() - done, kPageSize - offset);
        TPage& page = GetPage(index);
        std::memcpy(page.data.get() + offset, buffer.data() + done, n);
        page.dirty = true;
        done += n;
        position_ += static_cast<int64_t>(n);
    }
    // Writing past the end after a Seek leaves a gap whose pages were never stored, so those bytes
    // read as zeros.
    size_ = std::max(size_, position_);
    return done;
}

int64_t TZpVirtualMemoryStream::Seek(int64_t offset, TSeekOrigin origin)
{
    int64_t target;
    switch (origin) {
    case soFromBeginning: target = offset; break;
    case soFromCurrent: target = position_ + offset; break;
    case soFromEnd: target = size_ + offset; break;
    default:
        throw EZpVMSInvalidOrigin(ZpFormatMessage(zmcVMSInvalidOrigin, {std::to_string(static_cast<int>(origin))}));
    }
    // Negative targets are clamped to 0; targets past size_ are allowed and only extend the stream
    // on a later Write.
    position_ = std::max<int64_t>(target, 0);
    return position_;
}

void TZpVirtualMemoryStream::SetSize(int64_t size)
{
    size = std::max<int64_t>(size, 0);
    if (size < size_) {
        // Bytes past the new end must read as zeros if the stream grows
        // again: drop whole pages, clear the tail of the last one, and stop
        // trusting the swap file beyond the new end.
        const int64_t lastIndex = size / static_cast<int64_t>(kPageSize);
        // For size 5000, lastIndex 1 and tail 904: pages from 2 on are dropped and page 1 is
        // cleared from byte 904; for size 8192, tail 0 drops page 2 as well.
        const size_t tail = static_cast<size_t>(size % static_cast<int64_t>(kPageSize));
        std::erase_if(pages_,
                      [&](const TPage& p) { return p.index > lastIndex || (p.index == lastIndex && tail == 0); });
        for (TPage& p : pages_)
            if (p.index == lastIndex)
                std::memset(p.data.get() + tail, 0, kPageSize - tail);
        // Later ReadSwap calls then ignore swap bytes past the new end.
        swapValid_ = std::min(swapValid_, size);
    }
    size_ = size;
    position_ = std::min(position_, size_);
}
