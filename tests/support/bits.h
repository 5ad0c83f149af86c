// The support library's bit-pattern comparison, under the path the camera model's tests use.
#pragma once

#include "velqua/test/bits.h"
