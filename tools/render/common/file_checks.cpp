#include "file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "parallel.h"

namespace velqua::render {

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

}  // namespace

// A saved shot of five channels with the most keys a channel may hold is 80 MiB.
const InputKind kInputKinds[6] = {
    {"camera description", 64 * kMiB, Failed::kInput},
    {"camera file", 256 * kMiB, Failed::kInput},
    {"OBJ file", 32 * kGiB, Failed::kInput},
    {"material file", 256 * kMiB, Failed::kInput},
    {"model file", 8 * kGiB, Failed::kInput},  // glTF, FBX, STL, PLY, COLLADA, 3DS
    {"module", 256 * kMiB, Failed::kModule},
};

const InputKind& inputKind(const std::string& what) {
  for (const InputKind& k : kInputKinds) {
    if (what == k.what) return k;
  }
  return kInputKinds[4];
}

namespace {

// Every input this run has opened, by its file's identity.
struct Input {
  std::string path;
  std::string what;
};
std::mutex inputsLock;
std::map<std::pair<dev_t, ino_t>, Input>& inputs() {
  static std::map<std::pair<dev_t, ino_t>, Input> opened;
  return opened;
}

const char* kindOfFile(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "no regular file";
}

std::string bytesText(std::uint64_t bytes) {
  char text[32];
  if (bytes >= kGiB) std::snprintf(text, sizeof text, "%.4g GiB", static_cast<double>(bytes) / kGiB);
  else std::snprintf(text, sizeof text, "%.4g MiB", static_cast<double>(bytes) / kMiB);
  return text;
}

// A descriptor closed when it goes.
struct Descriptor {
  int fd;
  explicit Descriptor(int opened) : fd(opened) {}
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the file without waiting (a pipe with no writer, a device), then checks what it is.
Descriptor openInput(const std::string& path, const InputKind& kind, struct stat* info) {
  const std::string name = std::string("the ") + kind.what;
  Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  const int opened = errno;
  // A socket cannot be opened at all: say what is there.
  if (file.fd < 0 && (::stat(path.c_str(), info) != 0 || S_ISREG(info->st_mode))) {
    throw RenderError(kind.failed, path + ": cannot open " + name + " (" + std::strerror(opened) + ")");
  }
  if (file.fd >= 0 && ::fstat(file.fd, info) != 0) {
    throw RenderError(kind.failed, path + ": cannot read " + name + " (" + std::strerror(errno) + ")");
  }
  if (!S_ISREG(info->st_mode)) {
    throw RenderError(kind.failed, path + ": " + name + " is " + kindOfFile(info->st_mode) + ", not a file");
  }
  const auto size = static_cast<std::uint64_t>(info->st_size);
  if (size > kind.limit) {
    throw RenderError(kind.failed, path + ": " + name + " is " + bytesText(size) + ", more than the " +
                                     bytesText(kind.limit) + " any " + kind.what + " may be");
  }
  const std::lock_guard<std::mutex> hold(inputsLock);
  inputs().emplace(std::make_pair(info->st_dev, info->st_ino), Input{path, kind.what});
  return file;
}

}  // namespace

InputBytes readInputFile(const std::string& path, const std::string& what, const ReadStretch& stretchRead) {
  const InputKind& kind = inputKind(what);
  struct stat before;
  const Descriptor file = openInput(path, kind, &before);
  const auto size = static_cast<std::size_t>(before.st_size);
  std::unique_ptr<char[]> bytes(new char[size + 1]);
  adviseHugePages(bytes.get(), size);
  // In pieces over the threads (copying a large file's cached pages is quick on many), each
  // whole; then not one byte more. A short piece or a byte more is a file that changed. Each
  // stretch read is handed over while it is in the cache.
  constexpr std::size_t kPiece = std::size_t{4} << 20;
  static_assert(kPiece % kReadStretch == 0, "every piece read in whole stretches, each starting where a stretch may");
  const std::size_t pieces = size / kPiece + 1;
  std::vector<int> failure(pieces, 0);  // errno, or -1 for a piece the file no longer holds
  parallelFor(pieces, size > 4 * kPiece ? workerThreads() : 1, [&](std::size_t k) {
    const std::size_t end = k + 1 == pieces ? size + 1 : (k + 1) * kPiece;
    for (std::size_t from = k * kPiece; from < end; from += kReadStretch) {
      const std::size_t to = stretchRead ? std::min(end, from + kReadStretch) : end;
      for (std::size_t at = from; at < to;) {
        const ssize_t n = ::pread(file.fd, bytes.get() + at, to - at, static_cast<off_t>(at));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (n == 0 && at != size) || at + static_cast<std::size_t>(n) > size) {
          failure[k] = n < 0 ? errno : -1;
          return;
        }
        if (n == 0) break;  // the file's end
        at += static_cast<std::size_t>(n);
      }
      if (!stretchRead) break;
      if (from < size) stretchRead(bytes.get(), size, from, std::min(to, size));
    }
  });
  for (const int e : failure) {
    if (e > 0) throw RenderError(kind.failed, path + ": cannot read the " + what + " (" + std::strerror(e) + ")");
  }
  struct stat after;
  const bool same = ::fstat(file.fd, &after) == 0 && after.st_size == before.st_size &&
                    after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
  if (std::count(failure.begin(), failure.end(), -1) > 0 || !same) {
    throw RenderError(kind.failed, path + ": the " + what + " changed while it was read; read it again once it is written");
  }
  return InputBytes(std::move(bytes), size);
}

void checkInputFile(const std::string& path, const std::string& what) {
  struct stat info;
  openInput(path, inputKind(what), &info);
}

void checkOutputs(const std::vector<OutputFile>& outputs) {
  namespace fs = std::filesystem;
  std::map<std::pair<dev_t, ino_t>, const OutputFile*> existing;
  std::map<std::string, const OutputFile*> named;
  const std::lock_guard<std::mutex> hold(inputsLock);
  for (const OutputFile& o : outputs) {
    // The path as the file system will take it: links resolved, "sub/.." gone (a folder made
    // for the output is no link).
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(o.path), error);
    if (error) resolved = fs::path(o.path).lexically_normal();
    struct stat info;
    if (::stat(resolved.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        throw RenderError(Failed::kOutputPlace, o.path + ": " + o.what + " cannot go there: it is " + kindOfFile(info.st_mode));
      }
      const auto id = std::make_pair(info.st_dev, info.st_ino);
      const auto input = inputs().find(id);
      if (input != inputs().end()) {
        throw RenderError(Failed::kOutputPlace, o.path + ": " + o.what + " would replace the " + input->second.what + " " +
                                          input->second.path + "; write it elsewhere");
      }
      const auto earlier = existing.emplace(id, &o);
      if (!earlier.second) {
        throw RenderError(Failed::kOutputPlace, o.path + ": " + earlier.first->second->what + " and " + o.what + " are one file");
      }
    } else if (errno != ENOENT) {
      throw RenderError(Failed::kOutput, o.path + ": cannot write (" + std::strerror(errno) + ")");
    }
    const auto earlier = named.emplace(resolved.string(), &o);
    if (!earlier.second) {
      throw RenderError(Failed::kOutputPlace, o.path + ": " + earlier.first->second->what + " and " + o.what + " are one file");
    }
    // The nearest folder there is must take a new file (and the folders to be made in it).
    fs::path folder = resolved.parent_path();
    while (!folder.empty() && ::stat(folder.c_str(), &info) != 0 && errno == ENOENT) folder = folder.parent_path();
    if (folder.empty()) folder = ".";
    if (::stat(folder.c_str(), &info) != 0) {
      throw RenderError(Failed::kOutput, o.path + ": cannot write into " + folder.string() + " (" + std::strerror(errno) + ")");
    }
    if (!S_ISDIR(info.st_mode)) {
      throw RenderError(Failed::kOutput, o.path + ": cannot make its folder: " + folder.string() + " is " +
                                         (S_ISREG(info.st_mode) ? "a file" : kindOfFile(info.st_mode)));
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
      throw RenderError(Failed::kOutput, o.path + ": cannot write into " + folder.string() + " (" + std::strerror(errno) + ")");
    }
  }
}

}  // namespace velqua::render
