// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoder/SampleQueue.h"

#include <algorithm>
#include <cstring>

void TVectorSampleQueue::Append(std::span<const std::int8_t> samples) {
  // Drop the consumed front once it outweighs what waits, so that a long
  // stream does not keep every sample in memory.
  if (head_ > 0 && head_ >= data_.size() - head_) {
    data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
  data_.insert(data_.end(), samples.begin(), samples.end());
}

std::size_t TVectorSampleQueue::Peek(std::int8_t* dst, std::size_t n) {
  const std::size_t count = std::min(n, DataSize());
  if (count > 0) std::memcpy(dst, data_.data() + head_, count);
  return count;
}

std::size_t TVectorSampleQueue::Consume(std::size_t n) {
  const std::size_t count = std::min(n, DataSize());
  head_ += count;
  consumed_ += static_cast<std::int64_t>(count);
  return count;
}

void TVectorSampleQueue::Clear() {
  data_.clear();
  head_ = 0;
  consumed_ = 0;
}
