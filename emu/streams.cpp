// Scene streams over memory and files, with the host's stream records and injected faults.
#include <algorithm>
#include <cstring>

#include "emu/streams.h"

namespace velqua::emu {

// Points both host records at this object, so a call through either one reaches transfer by way of
// a static function. transfer applies the faults, moves the data one float at a time through the
// subclass's readBytes or writeBytes, and logs the call. Reads and writes share the byte total and
// the failed state, which rewind clears.
Stream::Stream() {
  load_.streamData = this;
  load_.readFloats = &Stream::readFloats;
  save_.streamData = this;
  save_.writeFloats = &Stream::writeFloats;
}

int VELQUA_HOSTCALL Stream::readFloats(void* streamData, float* values, int count) {
  return static_cast<Stream*>(streamData)->transfer(false, values, count);
}

int VELQUA_HOSTCALL Stream::writeFloats(void* streamData, const float* values, int count) {
  return static_cast<Stream*>(streamData)->transfer(true, const_cast<float*>(values), count);
}

int Stream::transfer(bool write, void* values, int count) {
  int reported = 0;
  if (count > 0 && values) {
    std::size_t wanted = static_cast<std::size_t>(count) * 4;
    if (faults.maxBytesPerCall != StreamFaults::kNone) {
      // Rounds down to whole floats but never below one: 10 becomes 8, and 3 becomes 4.
      wanted = std::min(wanted, std::max<std::size_t>(faults.maxBytesPerCall / 4 * 4, 4));
    }
    // Tested on the size left after the piece limit. With a limit of 8 and 4 bytes moved, a call
    // for 8 fails whole.
    if (failed_ || (faults.failAfterBytes != StreamFaults::kNone &&
                    moved_ + wanted > faults.failAfterBytes)) {
      failed_ = true;
      reported = -1;
    } else {
      if (faults.cutAfterBytes != StreamFaults::kNone) {
        // The comparison keeps the unsigned difference from wrapping. A cut at 10 with 4 moved
        // leaves 6, so one float fits.
        const std::size_t room = faults.cutAfterBytes > moved_ ? faults.cutAfterBytes - moved_ : 0;
        wanted = std::min(wanted, room / 4 * 4);
      }
      // Whole floats only; a read that runs out at the end gives what was there.
      std::size_t done = 0;
      unsigned char* bytes = static_cast<unsigned char*>(values);
      while (done < wanted) {
        const bool ok = write ? writeBytes(bytes + done, 4) : readBytes(bytes + done, 4);
        if (!ok) break;
        done += 4;
      }
      moved_ += done;
      reported = static_cast<int>(done / 4);
      // A short read is just the end of the data, but a short write is an error that sticks. A cut
      // has already lowered wanted, so it does not count as one.
      if (done < wanted && write) {
        failed_ = true;
        reported = -1;
      }
    }
  } else if (count < 0) {
    reported = -1;
  }
  transfers_.push_back({write, count, reported});
  return reported;
}

// ---------------------------------------------------------------------------------------------

bool MemoryStream::readBytes(void* data, std::size_t size) {
  // position_ never exceeds the size, so the subtraction cannot wrap.
  if (bytes_.size() - position_ < size) return false;
  std::memcpy(data, bytes_.data() + position_, size);
  position_ += size;
  return true;
}

bool MemoryStream::writeBytes(const void* data, std::size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
  return true;
}

void MemoryStream::rewind() {
  position_ = 0;
  Stream::rewind();
}

// The transfer log and the configured faults are kept.
void Stream::rewind() {
  moved_ = 0;
  failed_ = false;
}

// ---------------------------------------------------------------------------------------------

FileStream::FileStream(const std::string& path, Mode mode) {
  file_ = std::fopen(path.c_str(), mode == Read ? "rb" : "wb");
}

FileStream::~FileStream() { close(); }

bool FileStream::close() {
  if (!file_) return true;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  // Makes a second close, such as the destructor's, do nothing.
  file_ = nullptr;
  return ok && closed;
}

bool FileStream::readBytes(void* data, std::size_t size) {
  return file_ && std::fread(data, 1, size, file_) == size;
}

bool FileStream::writeBytes(const void* data, std::size_t size) {
  return file_ && std::fwrite(data, 1, size, file_) == size;
}

void FileStream::rewind() {
  if (file_) std::fseek(file_, 0, SEEK_SET);
  Stream::rewind();
}

}  // namespace velqua::emu
