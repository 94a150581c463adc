/*
 * Implements TNetBuffer as a byte queue over one vector. The live bytes sit at [head_, head_ +
 * size_); Write appends after them, and Extract, Remove and Clear advance or reset head_. Space
 * freed at the front is reclaimed lazily: Write slides the live bytes down before it grows the
 * array, and Remove compacts once head_ passes 2048. Remove and a non-empty Clear report the
 * dropped count through OnBytesRemoved. IndexOf returns offsets from the head, which is what
 * Extract and Remove take.
 */
#include "net/ByteQueue.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "net/Errors.h"

namespace {
// Serves three purposes: the spare room added on growth, the head offset past which Remove
// compacts, and the spare room Clear and Compact keep.
constexpr int kGrowStep = 2048;
}

void TNetBuffer::Write(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    // Keeps size_ within int. With size_ at INT_MAX - 10, an 11-byte write throws before anything
    // changes.
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max() - size_))
        throw ENetTooMuchDataInBuffer();
    const size_t need = static_cast<size_t>(head_) + static_cast<size_t>(size_) + bytes.size();
    if (need > data_.size()) {
        // Move the live bytes down first so a drained head does not make the array grow.
        if (head_ > 0) {
            std::memmove(data_.data(), data_.data() + head_, static_cast<size_t>(size_));
            head_ = 0;
        }
        const size_t fit = static_cast<size_t>(size_) + bytes.size();
        // Growth adds kGrowStep of spare room. For example, 100 live bytes plus a 50-byte write
        // into room for 120 resizes the array to 150 + 2048 = 2198.
        if (fit > data_.size())
            data_.resize(fit + kGrowStep);
    }
    std::memcpy(data_.data() + head_ + size_, bytes.data(), bytes.size());
    size_ += static_cast<int>(bytes.size());
}

void TNetBuffer::Write(const std::string& text)
{
    Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::vector<uint8_t> TNetBuffer::Extract(int count)
{
    // Any negative count takes all live bytes, not only -1.
    if (count < 0)
        count = size_;
    if (count > size_) {
        char message[80];
        std::snprintf(message, sizeof message, "Not enough data in buffer. (%d/%d)", count, size_);
        throw ENetNotEnoughDataInBuffer(message);
    }
    std::vector<uint8_t> out(data_.begin() + head_, data_.begin() + head_ + count);
    Remove(count);
    return out;
}

void TNetBuffer::Remove(int count)
{
    if (count > size_) {
        char message[80];
        std::snprintf(message, sizeof message, "Not enough data in buffer. (%d/%d)", count, size_);
        throw ENetNotEnoughDataInBuffer(message);
    }
    // This test comes after the range test, so a zero or negative count returns silently and fires
    // no callback.
    if (count <= 0)
        return;
    head_ += count;
    size_ -= count;
    // An emptied queue restarts at offset 0 with no move.
    if (size_ == 0)
        head_ = 0;
    else if (head_ > kGrowStep)
        Compact();
    if (OnBytesRemoved)
        OnBytesRemoved(count);
}

void TNetBuffer::Clear()
{
    const int had = size_;
    head_ = 0;
    size_ = 0;
    if (data_.size() > kGrowStep) {
        data_.resize(kGrowStep);
        data_.shrink_to_fit();
    }
    if (had > 0 && OnBytesRemoved)
        OnBytesRemoved(had);
}

void TNetBuffer::Compact()
{
    std::memmove(data_.data(), data_.data() + head_, static_cast<size_t>(size_));
    head_ = 0;
    if (data_.size() - static_cast<size_t>(size_) > kGrowStep) {
        data_.resize(static_cast<size_t>(size_) + kGrowStep);
        data_.shrink_to_fit();
    }
}

int TNetBuffer::IndexOf(std::span<const uint8_t> terminator, int start) const
{
    if (terminator.empty())
        throw ENetException("Buffer terminator must be specified.");
    if (start < 0 || (start > 0 && start >= size_))
        throw ENetException("Buffer start position is invalid.");
    const size_t n = terminator.size();
    const uint8_t* base = data_.data() + head_;
    // The bound keeps i + n inside the live bytes, so a terminator longer than the data finds
    // nothing.
    for (size_t i = static_cast<size_t>(start); i + n <= static_cast<size_t>(size_); ++i) {
        if (base[i] == terminator[0] && std::memcmp(base + i, terminator.data(), n) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
