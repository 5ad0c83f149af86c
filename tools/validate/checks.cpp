// The checks, in the order they run.
#include "tools/validate/checks.h"

namespace velqua::validate {

// Keeps the table of checks and looks entries up by name. Its order is the order of --list and of
// a run without --check, and its names are also what the parent hands to each child process on the
// command line. A lookup returns a pointer into the same table, not a copy.
const std::vector<Check>& allChecks() {
  // Built on the first call and const from then on, so callers may keep pointers to its elements,
  // as main does while it runs the checks.
  static const std::vector<Check> checks = {
      {"loading", "loads, activates every server, exports _mod_descrip alone, imports only the expected functions, runs nothing at load",
       &checkLoading},
      {"bad-activation", "unsupported versions and missing services: documented results, nothing written",
       &checkBadActivation},
      {"load-cycles", "load, activate, create, destroy, unload over and over; memory flat",
       &checkLoadCycles},
      {"lifecycle-storm", "random create/copy/load/save/refresh/destroy; channels destroyed once, no leak",
       &checkLifecycleStorm},
      {"refused-channels", "cameras whose channels the host refused save and load the whole state",
       &checkRefusedChannels},
      {"golden-state", "saved states equal the committed golden files byte for byte",
       &checkGoldenState},
      {"state-round-trip", "save, load, save gives the same bytes; pieces and failing streams",
       &checkStateRoundTrip},
      {"state-prefixes", "every prefix of a saved state loads without harm",
       &checkStatePrefixes},
      {"hostile-floats", "NaN payloads, infinities, zeros, subnormals, FLT_MAX: stored as they come",
       &checkHostileFloats},
      {"value-id-sweep", "undeclared panel ids change nothing and notify nobody",
       &checkValueIdSweep},
      {"panel-persistence", "each panel edit survives save and load, until the next refresh",
       &checkPanelPersistence},
      {"concurrency", "one instance from 1, 2, 8 and 64 threads: bit-identical to a serial run",
       &checkConcurrency},
      {"hot-path", "rays and previews allocate nothing, lock nothing, do no I/O; subnormals not slow",
       &checkHotPath},
      {"output-hygiene", "canaries around the outputs intact, frame and instance unmodified",
       &checkOutputHygiene},
  };
  return checks;
}

const Check* findCheck(const std::string& name) {
  for (const Check& check : allChecks()) {
    // The whole name has to match: "hot-path" finds its entry, "hot" does not.
    if (name == check.name) return &check;
  }
  // Null is the normal answer to an unknown name; both callers in main.cpp test for it and exit
  // with 2.
  return nullptr;
}

}  // namespace velqua::validate
