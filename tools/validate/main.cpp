// velqua-validate MODULE [--tier fast|deep] [--seed S] [--check NAME[,NAME...]] [--golden DIR]
//
// Runs every check (or the named ones) on the module file, each in a fresh process: the
// validator starts itself again with the hidden arguments --run-check NAME --seed S, so a check
// that crashes or hangs is one failed check, not a crashed validator. Prints the seed, each
// check's name, figures and failures, and ends with one line "N passed, N failed".
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/validate/process.h"
#include "tools/validate/validate.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#ifndef VELQUA_GOLDEN_DIR
// Parses the command line and then takes one of several roads: print the list, write golden files
// or a corpus, run a single check in this process, or act as the parent that starts one child per
// check. Parent and child are the same program, told apart by --run-check, so whatever a check
// depends on has to travel through the arguments. The parent judges a child by how it ended and by
// its exit code, and adds these verdicts up for its last line and its own exit code.
#define VELQUA_GOLDEN_DIR "tests/golden"
#endif

namespace velqua::validate {
namespace {

void usage() {
  std::printf(
      "usage: velqua-validate MODULE [--tier fast|deep] [--seed S] [--check NAME[,NAME...]]\n"
      "                       [--golden DIR] [--write-golden DIR] [--write-corpus DIR] [--list]\n"
      "Loads the camera module file MODULE (Velqua.so natively, Velqua.p on Windows) and runs\n"
      "each check in a fresh process. Replay one check with --seed S --check NAME.\n");
}

// Empty pieces are dropped, so "a,,b," gives "a" and "b", and an empty list gives no names at all.
std::vector<std::string> splitNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The bound includes the size itself: after a trailing comma start equals the size, where substr
  // is still valid and yields an empty name.
  while (start <= list.size()) {
    const std::size_t comma = list.find(',', start);
    const std::string name = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!name.empty()) names.push_back(name);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return names;
}

std::uint64_t freshSeed() {
  // Time and process id: a new seed each run, printed so that any run can be replayed.
  const std::uint64_t t = static_cast<std::uint64_t>(nowSeconds() * 1e6);
  // The process id goes into the upper half, so two runs started at the same moment still get
  // different seeds. The remainder keeps the result below 1000000000, at most nine digits to
  // retype.
  Random mix(t ^ (static_cast<std::uint64_t>(currentProcessId()) << 32));
  return mix.next() % 1000000000ull;
}

const char* tierName(Tier tier) { return tier == Tier::Deep ? "deep" : "fast"; }

// The hidden child side: one check, in this process. Exit 0 passed, 1 failed.
int runOne(const Options& options, const std::string& name) {
  const Check* check = findCheck(name);
  if (!check) {
    std::printf("  no check named %s\n", name.c_str());
    // A code apart from 1, so the parent does not report this as failures found by the check.
    return 2;
  }
  // Installed before the context and the check exist, so that it covers both.
  installCrashReporter();
  Context context(options, name);
  check->run(context);
  std::fflush(stdout);
  return context.failures() == 0 ? 0 : 1;
}

// Declared ahead because main calls it and its body comes after main; both places sit in the
// unnamed namespace and so name the same function.
int writeGolden(const Options& options, const std::string& dir);

}  // namespace

// Stands outside the unnamed namespace because its definition in corpus.cpp has external linkage.
int writeCorpus(const Options& options, const std::string& dir);  // corpus.cpp

}  // namespace velqua::validate

// Exits with 0 on success, 1 when a check or a writing mode failed, and 2 when the command line
// cannot be used.
int main(int argc, char** argv) {
  using namespace velqua::validate;
#if defined(_WIN32)
  _setmode(_fileno(stdout), _O_BINARY);  // plain "\n" lines, as natively
#endif
  // Without a buffer, the lines a check printed before it crashed are already out when its process
  // dies.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  Options options;
  options.goldenDir = VELQUA_GOLDEN_DIR;
  bool seedGiven = false;
  std::string runCheck;
  std::string writeGoldenDir;
  std::string writeCorpusDir;
  std::vector<std::string> selected;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the argument after the current option and moves i past it, which is why i is captured
    // by reference; the loop then goes on with the next option.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        std::printf("%s needs %s\n", arg.c_str(), what);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--seed") {
      options.seed = std::strtoull(value("a number").c_str(), nullptr, 10);
      // Kept apart from the seed's value so that an explicit --seed 0 is not replaced by a fresh
      // one.
      seedGiven = true;
    } else if (arg == "--tier") {
      const std::string tier = value("fast or deep");
      if (tier == "fast") {
        options.tier = Tier::Fast;
      } else if (tier == "deep") {
        options.tier = Tier::Deep;
      } else {
        std::printf("unknown tier %s\n", tier.c_str());
        return 2;
      }
    } else if (arg == "--check") {
      // Repeated options add up: --check a,b --check c selects a, b and c, in that order, and a
      // name given twice runs twice.
      for (const std::string& name : splitNames(value("check names"))) selected.push_back(name);
    } else if (arg == "--golden") {
      options.goldenDir = value("a directory");
    } else if (arg == "--write-golden") {
      writeGoldenDir = value("a directory");
    } else if (arg == "--write-corpus") {
      writeCorpusDir = value("a directory");
    } else if (arg == "--run-check") {
      runCheck = value("a check name");
    } else if (arg == "--list") {
      list = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      std::printf("unknown option %s\n", arg.c_str());
      usage();
      return 2;
    } else if (options.modulePath.empty()) {
      options.modulePath = arg;
    } else {
      std::printf("one module file at a time (%s and %s)\n", options.modulePath.c_str(), arg.c_str());
      return 2;
    }
  }

  // Answered before the module path is required, so --list works without one.
  if (list) {
    for (const Check& check : allChecks()) std::printf("%-18s %s\n", check.name, check.summary);
    return 0;
  }
  if (options.modulePath.empty()) {
    usage();
    return 2;
  }
  // A child receives the converted path through --golden and converts it again here, so hostPath
  // has to accept its own result.
  options.goldenDir = hostPath(options.goldenDir);
  if (!writeGoldenDir.empty()) return writeGolden(options, hostPath(writeGoldenDir));
  if (!writeCorpusDir.empty()) return writeCorpus(options, hostPath(writeCorpusDir));
  // The child leaves here, before a fresh seed could be drawn, and so works with the seed its
  // parent passed.
  if (!runCheck.empty()) return runOne(options, runCheck);

  // Drawn once in the parent; every check of the run gets this same seed, which is what makes the
  // replay line work.
  if (!seedGiven) options.seed = freshSeed();
  std::vector<const Check*> checks;
  if (selected.empty()) {
    for (const Check& check : allChecks()) checks.push_back(&check);
  } else {
    // All names are resolved before the first child starts, so a misspelt one ends the run at once
    // and not halfway through.
    for (const std::string& name : selected) {
      const Check* check = findCheck(name);
      if (!check) {
        std::printf("no check named %s (--list shows them)\n", name.c_str());
        return 2;
      }
      checks.push_back(check);
    }
  }

  std::printf("velqua-validate: %s, tier %s, seed %" PRIu64 "\n", options.modulePath.c_str(),
              tierName(options.tier), options.seed);
  // The limit applies to each check separately, not to the whole run.
  const int timeout = options.tier == Tier::Deep ? 3600 : 300;
  int passed = 0;
  int failed = 0;
  int index = 0;
  for (const Check* check : checks) {
    ++index;
    std::printf("[%2d/%zu] %s: %s\n", index, checks.size(), check->name, check->summary);
    // The child parses these like any other command line. Tier, seed and golden folder are spelled
    // out because it would otherwise fall back to its own defaults.
    std::vector<std::string> args = {options.modulePath, "--run-check", check->name, "--seed",
                                     std::to_string(options.seed), "--tier",
                                     tierName(options.tier), "--golden", options.goldenDir};
    const double start = nowSeconds();
    ChildResult result = runSelf(args, timeout);
    const double seconds = nowSeconds() - start;
    // Only a normal exit with 0 counts as passed; a crash or any other code is a failure, and the
    // loop goes on to the next check.
    if (result.exitedNormally && result.exitCode == 0) {
      ++passed;
      std::printf("  passed (%.2f s)\n", seconds);
    } else {
      // Exit code 1 means the check itself reported failures, so the line points to them. Any
      // other ending, such as code 2, shows the description from runSelf.
      ++failed;
      std::printf("  FAILED (%s, %.2f s); replay: velqua-validate %s --tier %s --seed %" PRIu64
                  " --check %s\n",
                  result.exitedNormally && result.exitCode == 1 ? "failures above"
                                                                : result.description.c_str(),
                  seconds, options.modulePath.c_str(), tierName(options.tier), options.seed,
                  check->name);
    }
  }
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}

namespace velqua::validate {
namespace {

// Saves each golden case through the module into DIR (to refresh the committed files after an
// intended change of the persisted form).
int writeGolden(const Options& options, const std::string& dir) {
  Context context(options, "write-golden");
  Session s;
  if (!s.open(context)) return 1;
  for (int i = 0; i < kGoldenCaseCount; ++i) {
    const GoldenCase& golden = kGoldenCases[i];
    void* instance = s.create(context);
    if (!instance) return 1;
    applyGoldenCase(s, instance, golden);
    host::HostError error = nullptr;
    const std::vector<std::uint8_t> bytes = s.save(instance, &error);
    // Destroyed before the error is looked at, so the early return below leaves no instance
    // behind.
    s.camera.destroy(instance);
    const std::string path = dir + "/" + golden.file;
    // A failed save skips writeFile, so the file of that case is not touched. The first failure
    // ends the loop, while files written for earlier cases stay.
    if (error || !writeFile(path, bytes)) {
      std::printf("could not write %s\n", path.c_str());
      return 1;
    }
    std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
  }
  return 0;
}

}  // namespace
}  // namespace velqua::validate
