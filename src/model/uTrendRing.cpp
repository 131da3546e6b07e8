/*
 * A fixed-size ring of trend samples. first_ is the physical index of the oldest sample and size_
 * is how many are held. At maps a logical index through a modulo, and Pieces splits a logical
 * range into at most two contiguous runs. LowerBound searches by time over the logical order.
 */
#include "model/uTrendRing.h"

#include <algorithm>
#include <cmath>

TTrendRing::TTrendRing(int capacity) : capacity_(std::max(1, capacity)) {}

void TTrendRing::Push(const TTrendSample& sample)
{
    if (store_.empty()) store_.resize(size_t(capacity_));
    if (size_ < capacity_) {
        // While not yet full, the new sample goes just past the newest one.
        store_[size_t((first_ + size_) % capacity_)] = sample;
        ++size_;
    } else {
        // Once full, the oldest slot is overwritten and first_ moves on, so size_ stays at
        // capacity_.
        store_[size_t(first_)] = sample;
        first_ = (first_ + 1) % capacity_;
    }
    ++pushed_;
}

void TTrendRing::PushGap(int64_t time)
{
    TTrendSample gap;
    gap.time = time;
    // Every value is NaN, and valid is left 0 as the gap marker.
    std::fill(std::begin(gap.value), std::end(gap.value), std::nanf(""));
    Push(gap);
}

void TTrendRing::Pieces(int first, int end, TPiece& a, TPiece& b) const
{
    a = b = TPiece{};
    first = std::max(0, first);
    end = std::min(end, size_);
    if (first >= end) return;
    const int start = (first_ + first) % capacity_;
    const int count = end - first;
    // With capacity 10, first_ 8 and range 0..5: start is 8, count 5, tail 2. So a is store[8..9]
    // and b is store[0..2].
    const int tail = std::min(count, capacity_ - start);
    a = TPiece{store_.data() + start, tail};
    if (count > tail) b = TPiece{store_.data(), count - tail};
}

int TTrendRing::LowerBound(int64_t time) const
{
    // The binary search is correct only if sample times never decrease in push order.
    int lo = 0, hi = size_;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (At(mid).time < time)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

size_t TTrendRing::MemoryBytes() const { return sizeof(*this) + store_.capacity() * sizeof(TTrendSample); }

void TTrendRing::Clear()
{
    // The storage is kept and pushed_ is not reset, so Pushed() keeps rising across a clear.
    first_ = 0;
    size_ = 0;
}
