// The command line as velqua-render reads it: any bytes as its arguments (each ended by a NUL
// byte), parsed, then read for the picture, its files, the shot and its frames as a run reads
// them before it opens any file. Every refusal is one printable line with an exit code the
// program ends on: the parser's and the options' a usage fault.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "exit_code.h"
#include "options.h"
#include "render_error.h"
#include "shot.h"
#include "shot_options.h"
#include "fuzz/fuzz_require.h"

namespace {

using namespace velqua::render;

// A refusal's text: not empty, one line, every byte printable.
void requireOneLine(std::string_view text) {
  VELQUA_FUZZ_REQUIRE(!text.empty(), "a refusal without words");
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    VELQUA_FUZZ_REQUIRE(byte >= 0x20 && byte != 0x7F, "a refusal that is not one printable line");
  }
}

void requireRefusal(ExitCode code, std::string_view text) {
  requireOneLine(text);
  VELQUA_FUZZ_REQUIRE(code >= kExitFailure && code <= kExitOutput, "a refusal with no exit code the program has");
}

// What a run reads of the options before it opens a file: the picture, the outputs, the
// drawing's page, the threads, the shot (unless a file gives it) and the frames.
void readOptions(const Options& options) {
  PictureSettings picture;
  bool exactSize = false;
  readPictureOptions(options, picture, &exactSize);
  options.integer("--threads", 1, 1024, "a number of threads", 0);
  const OutputPath output = outputPath(options);
  if (options.has("--camera") || options.has("--load")) return;
  Shot shot;
  bool filmFromFile = false, reachFromFile = false;
  describeShot(options, false, exactSize, shot, picture, &filmFromFile, &reachFromFile);
  checkDrawing(output, picture);
  drawingPage(options, output.drawing);
  const std::vector<int> frames = selectFrames(options, shot.description.frames);
  VELQUA_FUZZ_REQUIRE(!frames.empty(), "a shot of no frames taken");
  for (const int f : frames) {
    VELQUA_FUZZ_REQUIRE(f >= 0 && f < shot.description.frames, "a frame chosen beyond the shot");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The arguments: each runs to a NUL byte or the end.
  std::vector<std::string> arguments;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = std::min(bytes.find('\0', at), bytes.size());
    arguments.emplace_back(bytes.substr(at, end - at));
    at = end + 1;
  }
  const ParsedCommandLine parsed = parseCommandLine(arguments);
  if (!parsed.options) {
    requireRefusal(parsed.code, parsed.message);
    VELQUA_FUZZ_REQUIRE(parsed.code == kExitUsage, "the parser refused with another code than a usage fault's");
    return 0;
  }
  VELQUA_FUZZ_REQUIRE(parsed.message.empty(), "a command line taken with a refusal beside it");
  try {
    readOptions(*parsed.options);
  } catch (const CommandError& e) {
    requireRefusal(e.tag(), e.what());
  } catch (const RenderError& e) {
    requireRefusal(exitCodeOf(e.tag()), e.what());
  }
  return 0;
}
