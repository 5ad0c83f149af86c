// Both scene-stream records, for code that reads and writes scenes.
#pragma once

#include "host/load_state.h"
#include "host/save_state.h"
