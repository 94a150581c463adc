/*
 * Compresses a stream in fixed-size pieces on a pool of worker threads and joins their outputs in
 * input order. The calling thread reads each piece with up to 32 KiB of the preceding input as a
 * dictionary and queues it in TPieceWorkers. A worker computes the piece's CRC-32, compresses it,
 * and marks it done. The caller takes pieces back oldest first, writes them through an optional
 * encrypting stream, and combines their CRCs. All shared piece state is guarded by one mutex, with
 * one condition for queued pieces and one for finished ones.
 */
#include "zip/deflate/ParallelDeflate.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zip/deflate/Crc32.h"
#include "zip/deflate/DeflateEncoder.h"
#include "zip/deflate/EncryptStream.h"

namespace {

constexpr size_t kDictionary = 32768;

struct TPiece {
    std::vector<uint8_t> input; // the dictionary, then the piece
    // Count of leading input bytes that are history rather than output: 0 for the first piece,
    // otherwise up to 32 KiB.
    uint32_t dictionary = 0;
    bool last = false;
    TMemoryStream output;
    // CRC-32 of the piece's own bytes, without the dictionary; DeflateParallel combines these
    // later.
    uint32_t crc = 0;
    // Set under the mutex once crc, output or error are final; TakeOldest waits on this flag
    // alone.
    bool done = false;
    std::exception_ptr error;

    int64_t Length() const { return static_cast<int64_t>(input.size() - dictionary); }
};

// The threads and the pieces in flight, oldest first. Pieces are taken by
// the threads in order and handed back in order.
class TPieceWorkers {
public:
    TPieceWorkers(const TZpDeflateHelper& options, int threads) : options_(options)
    {
        for (int i = 0; i < threads; ++i)
            threads_.emplace_back([this] { Work(); });
    }
    // Threads leave at their next wake even when pieces are still queued. A thread in the middle
    // of a piece finishes that piece first, so join waits for it.
    ~TPieceWorkers()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        queued_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }
    TPieceWorkers(const TPieceWorkers&) = delete;
    TPieceWorkers& operator=(const TPieceWorkers&) = delete;

    size_t InFlight()
    {
        std::lock_guard lock(mutex_);
        return pieces_.size();
    }
    void Add(std::unique_ptr<TPiece> piece)
    {
        {
            std::lock_guard lock(mutex_);
            pieces_.push_back(std::move(piece));
        }
        queued_.notify_one();
    }
    // The oldest piece once compressed; its thread's failure is raised.
    std::unique_ptr<TPiece> TakeOldest()
    {
        std::unique_lock lock(mutex_);
        // Waits for the front piece in particular, so pieces_ must not be empty; the caller checks
        // InFlight first.
        finished_.wait(lock, [this] { return pieces_.front()->done; });
        std::unique_ptr<TPiece> piece = std::move(pieces_.front());
        pieces_.pop_front();
        // The front piece was taken by a thread, so next_ is at least one; removing the piece
        // shifts every index down by one.
        --next_;
        lock.unlock();
        // Rethrown on the calling thread after unlocking, and the piece is dropped.
        if (piece->error)
            std::rethrow_exception(piece->error);
        return piece;
    }

private:
    void Work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            queued_.wait(lock, [this] { return stop_ || next_ < pieces_.size(); });
            if (stop_)
                return;
            // The reference stays valid with the lock released: the TPiece lives on the heap and
            // leaves the deque only after it is done.
            TPiece& piece = *pieces_[next_++];
            lock.unlock();
            try {
                piece.crc = ZpCrc32(piece.input.data() + piece.dictionary, piece.input.size() - piece.dictionary);
                // The input moves into the source stream for compression and is moved back
                // afterwards, so Length still sees its size.
                TMemoryStream source(std::move(piece.input));
                DeflatePiece(&source, piece.dictionary, piece.last, &piece.output, &options_);
                // Only the length is still wanted.
                piece.input = std::move(source.Bytes());
            } catch (...) {
                piece.error = std::current_exception();
            }
            lock.lock();
            piece.done = true;
            // notify_all is used because TakeOldest waits for one particular piece, and any thread
            // may finish first.
            finished_.notify_all();
        }
    }

    const TZpDeflateHelper& options_;
    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    std::deque<std::unique_ptr<TPiece>> pieces_;
    size_t next_ = 0; // the first piece no thread has taken
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

// The next piece from source: up to kZpDeflatePieceSize bytes after the
// dictionary; the last one is the one the source ends in.
std::unique_ptr<TPiece> ReadPiece(TStream& source, const std::vector<uint8_t>& dictionary, int64_t left)
{
    auto piece = std::make_unique<TPiece>();
    piece->dictionary = static_cast<uint32_t>(dictionary.size());
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(left, 0, kZpDeflatePieceSize));
    piece->input.resize(piece->dictionary + want);
    std::copy(dictionary.begin(), dictionary.end(), piece->input.begin());
    size_t got = 0;
    while (got < want) {
        const size_t n = source.Read(std::span(piece->input).subspan(dictionary.size() + got, want - got));
        if (n == 0)
            break;
        got += n;
    }
    piece->input.resize(dictionary.size() + got);
    // The last piece is the one that reaches the expected total or reads nothing. For a 2 MiB
    // stream the second 1 MiB piece is last; an empty stream gives one empty last piece.
    piece->last = got == 0 || static_cast<int64_t>(got) >= left;
    return piece;
}

} // namespace

uint32_t DeflateParallel(TStream& aSource, TStream& aDest, const TZpDeflateHelper& aHelper, int aThreads)
{
    TZpDeflateHelper options;
    options.CopyOptions(aHelper);
    // Workers get neither the hook nor the password: progress is reported here, and encryption is
    // applied once, to the joined stream.
    options.PercentHook = nullptr;
    options.CryptPassword.clear();
    std::unique_ptr<TZpDfEncryptStream> encrypt;
    if (!aHelper.CryptPassword.empty())
        encrypt = std::make_unique<TZpDfEncryptStream>(aDest, aHelper.CryptPassword, uint32_t(aHelper.CryptCheck));
    TStream& out = encrypt ? *encrypt : aDest;

    const int64_t total = aSource.Size() - aSource.Position();
    // Every thread busy and one piece ready for the first to finish.
    const size_t most = static_cast<size_t>(std::max(aThreads, 1)) + 1;
    TPieceWorkers workers(options, std::max(aThreads, 1));
    std::vector<uint8_t> dictionary;
    int64_t read = 0;
    int64_t written = 0;
    uint32_t crc = 0;
    bool more = true;
    for (;;) {
        while (more && workers.InFlight() < most) {
            std::unique_ptr<TPiece> piece = ReadPiece(aSource, dictionary, total - read);
            read += piece->Length();
            more = !piece->last;
            const size_t keep = std::min(kDictionary, piece->input.size());
            // The next dictionary is the final 32 KiB of this input, its own dictionary included,
            // so even a piece shorter than 32 KiB passes on the full 32 KiB before the next piece.
            dictionary.assign(piece->input.end() - static_cast<std::ptrdiff_t>(keep), piece->input.end());
            workers.Add(std::move(piece));
        }
        // Nothing in flight and nothing more to read means every piece has been written.
        if (workers.InFlight() == 0)
            break;
        const std::unique_ptr<TPiece> piece = workers.TakeOldest();
        out.WriteBuffer(piece->output.Bytes());
        // Pieces arrive in input order, so combining with each piece's length yields the CRC of
        // the whole stream.
        crc = ZpCrc32Combine(crc, piece->crc, static_cast<uint64_t>(piece->Length()));
        written += piece->Length();
        // Example: 1 MiB written of 4 MiB reports 25.
        if (aHelper.PercentHook && total > 0)
            aHelper.PercentHook(static_cast<int>(std::nearbyint(double(written) * 100.0 / double(total))));
    }
    return crc;
}
