// The files a run reads and writes, checked before any work: every input a regular file of a
// size no real file of its kind exceeds, opened without waiting on a pipe or a device; every
// output none of the inputs and none of the other outputs, a file of its own in a folder that
// takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "render_error.h"

namespace velqua::render {

// The largest file of each kind read, in bytes: far beyond any real one, so that a runaway
// file is refused before a byte is read.
struct InputKind {
  const char* what;      // as messages name it: "camera description", "OBJ file", ...
  std::uint64_t limit;   // bytes
  Failed failed;         // what failed when such a file cannot be read
};
extern const InputKind kInputKinds[6];

// The kind of an input by the name messages give it; an unknown name reads as "model file".
const InputKind& inputKind(const std::string& what);

// A file's bytes as read.
class InputBytes {
 public:
  InputBytes(std::unique_ptr<char[]> bytes, std::size_t size) : bytes_(std::move(bytes)), size_(size) {}
  std::string_view text() const { return std::string_view(bytes_.get(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

// Called on a reading thread as soon as the bytes of a stretch of a file of `size` bytes, from
// `from` up to `to`, are in memory (`bytes` is the file's first): every stretch of the file
// once, each starting at a multiple of kReadStretch and ending at the next or at the file's end.
using ReadStretch = std::function<void(const char* bytes, std::size_t size, std::size_t from, std::size_t to)>;
constexpr std::size_t kReadStretch = std::size_t{1} << 20;

// Reads a whole regular file of the named kind (see kInputKinds), handing each stretch read to
// `stretchRead` where given. Throws RenderError of the kind's failure naming the file for a
// path that cannot be opened, for a folder, pipe, device or socket there (never waiting on it),
// for a file beyond the kind's limit, and for a file whose size changes while it is read. The
// file is remembered as an input of this run.
InputBytes readInputFile(const std::string& path, const std::string& what, const ReadStretch& stretchRead = nullptr);

// The same checks without reading: for a file another part of the program then reads itself.
void checkInputFile(const std::string& path, const std::string& what);

// A file this run will write, and how a message names it ("the shot").
struct OutputFile {
  std::string path;
  std::string what;
};

// Checks the outputs before anything is written. Throws RenderError:
//   Failed::kOutputPlace for an output that is one of the inputs read or checked so far, the
//   same file by any path or link, or one file with another output, and for a folder, pipe, device or
//   socket where an output goes;
//   Failed::kOutput for an output whose folder cannot be made or written into.
void checkOutputs(const std::vector<OutputFile>& outputs);

}  // namespace velqua::render
