// Runs a fuzz target over files and directories of inputs, for builds without libFuzzer (the
// 32-bit Windows build): the seed corpora replay as regression tests there too.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

bool runFile(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.string().c_str(), "rb");
  if (!file) return false;
  std::vector<std::uint8_t> bytes;
  unsigned char chunk[4096];
  std::size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long inputs = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path path = argv[i];
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(path)) {
        if (entry.is_regular_file() && runFile(entry.path())) ++inputs;
      }
    } else if (runFile(path)) {
      ++inputs;
    } else {
      std::printf("cannot read %s\n", argv[i]);
      return 1;
    }
  }
  std::printf("replayed %ld inputs\n", inputs);
  return 0;
}
