// The check functions, one per check; each reports through its context.
#pragma once

#include "tools/validate/validate.h"

namespace velqua::validate {

void checkLoading(Context& c);
void checkBadActivation(Context& c);
void checkLoadCycles(Context& c);
void checkLifecycleStorm(Context& c);
void checkRefusedChannels(Context& c);
void checkGoldenState(Context& c);
void checkStateRoundTrip(Context& c);
void checkStatePrefixes(Context& c);
void checkHostileFloats(Context& c);
void checkValueIdSweep(Context& c);
void checkPanelPersistence(Context& c);
void checkConcurrency(Context& c);
void checkHotPath(Context& c);
void checkOutputHygiene(Context& c);

}  // namespace velqua::validate
