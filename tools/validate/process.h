// Running a check in a process of its own: the validator starts itself again with other
// arguments, waits with a time limit, and tells how the child ended.
#pragma once

#include <string>
#include <vector>

namespace velqua::validate {

struct ChildResult {
  bool exitedNormally = false;  // false: crashed, killed or never started
  int exitCode = -1;
  std::string description;      // "exit code 3", "crashed: signal 11 (SIGSEGV)", "timed out"
};

// Starts this program with args (argv[1...]), its output going where ours goes, and waits for
// it at most timeoutSeconds.
ChildResult runSelf(const std::vector<std::string>& args, int timeoutSeconds);

// In a child: a crash is reported on its output before the process dies. On Windows this also
// keeps the system's crash dialog and debugger out of the way.
void installCrashReporter();

unsigned long currentProcessId();

// A path as this build's file functions take it (on Windows under Wine, "/x" becomes "Z:/x").
std::string hostPath(const std::string& path);

}  // namespace velqua::validate
