// The bytes behind the host's two stream records, LoadState and SaveState: in memory or in a
// file, with faults a test can inject (a short stream, a failing one, transfers in pieces).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/stream_records.h"

namespace velqua::emu {

// Faults a stream injects. Byte counts are totals over the stream's life since the last
// rewind(); a float moves only whole (4 bytes).
struct StreamFaults {
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Short: transfers stop once this many bytes have moved; the call that reaches the limit
  // moves what fits and reports that count, later calls report 0.
  std::size_t cutAfterBytes = kNone;
  // Failure: a call that would move bytes past this total moves nothing and reports -1, as do
  // all later calls.
  std::size_t failAfterBytes = kNone;
  // Pieces: no one call moves more than this many bytes (a read or write asked for more
  // reports the smaller count). 0 is taken as 4.
  std::size_t maxBytesPerCall = kNone;
};

// A stream of bytes with the host's two stream records over it. The records' streamData is the
// Stream itself and word 9 its readFloats / writeFloats; words 0 and 2 to 8 are zero. The
// records live in the Stream and stay valid while it does.
class Stream {
 public:
  virtual ~Stream() = default;
  const host::LoadState* loadState() { return &load_; }
  const host::SaveState* saveState() { return &save_; }
  StreamFaults faults;

  // Calls made through the records since construction: (count asked, count reported).
  struct Transfer {
    bool write;
    int asked;
    int reported;
  };
  const std::vector<Transfer>& transfers() const { return transfers_; }
  std::size_t bytesMoved() const { return moved_; }

  // Raw access, faults not applied; false on an I/O error or at the end.
  virtual bool readBytes(void* data, std::size_t size) = 0;
  virtual bool writeBytes(const void* data, std::size_t size) = 0;
  // Reading restarts at the first byte; the fault counters restart too.
  virtual void rewind() = 0;

 protected:
  Stream();

 private:
  static int VELQUA_HOSTCALL readFloats(void* streamData, float* values, int count);
  static int VELQUA_HOSTCALL writeFloats(void* streamData, const float* values, int count);
  int transfer(bool write, void* values, int count);
  host::LoadState load_{};
  host::SaveState save_{};
  std::vector<Transfer> transfers_;
  std::size_t moved_ = 0;
  bool failed_ = false;
};

// Bytes in memory. Writing appends; reading starts at the first byte.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t readPosition() const { return position_; }
  bool readBytes(void* data, std::size_t size) override;
  bool writeBytes(const void* data, std::size_t size) override;
  void rewind() override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

// Bytes in a file: opened for reading (an existing file) or writing (created or truncated).
// ok() is false when the file could not be opened; no transfer then moves anything.
class FileStream : public Stream {
 public:
  enum Mode { Read, Write };
  FileStream(const std::string& path, Mode mode);
  ~FileStream() override;
  bool ok() const { return file_ != nullptr; }
  bool close();  // flushes and closes; false on a write error
  bool readBytes(void* data, std::size_t size) override;
  bool writeBytes(const void* data, std::size_t size) override;
  void rewind() override;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace velqua::emu
