// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sample input of the decoder core: a queue that can be peeked and then
// consumed, and that counts what was consumed (the stream position of the
// read side). The threaded decoder reads its ring buffer through it; tests
// and tools feed a TVectorSampleQueue.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TSampleQueue {
 public:
  virtual ~TSampleQueue() = default;
  // Samples waiting.
  virtual std::size_t DataSize() = 0;
  // Copies min(n, DataSize()) samples from the read position; returns the count.
  virtual std::size_t Peek(std::int8_t* dst, std::size_t n) = 0;
  // Consumes min(n, DataSize()) samples; returns the count.
  virtual std::size_t Consume(std::size_t n) = 0;
  // Samples consumed since the queue was created or last cleared.
  virtual std::int64_t ConsumedTotal() = 0;
  // Drops everything waiting and restarts the consumed total at 0.
  virtual void Clear() = 0;
};

// Growing in-memory queue. Not thread-safe.
class TVectorSampleQueue final : public TSampleQueue {
 public:
  void Append(std::span<const std::int8_t> samples);
  std::size_t DataSize() override { return data_.size() - head_; }
  std::size_t Peek(std::int8_t* dst, std::size_t n) override;
  std::size_t Consume(std::size_t n) override;
  std::int64_t ConsumedTotal() override { return consumed_; }
  void Clear() override;

 private:
  std::vector<std::int8_t> data_;
  std::size_t head_ = 0;
  std::int64_t consumed_ = 0;
};
