// Everything a declarative panel description is made of: control list, data descriptions,
// hint stream and value callbacks.
#pragma once

#include "host/panel_callbacks.h"
#include "host/panel_control.h"
#include "host/panel_data_description.h"
#include "host/panel_hints.h"
