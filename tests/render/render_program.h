// velqua-render run as a user runs it, in a test's own folder, with what it says on standard
// error kept for the test.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_folder.h"

namespace velqua::test {

class RenderProgramTest : public TempFolderTest {
 protected:
  // Runs the program with the arguments (in the test folder); returns its exit code.
  int run(const std::string& arguments) {
    const std::string command = "cd '" + dir_.string() + "' && '" VELQUA_RENDER_PROGRAM "' " +
                                arguments + " >stdout.txt 2>stderr.txt";
    const int status = std::system(command.c_str());
    stderr_ = read("stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string stderr_;
};

}  // namespace velqua::test
