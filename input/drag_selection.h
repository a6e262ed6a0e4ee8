// SPDX-License-Identifier: MIT
#pragma once
// The drag record lives in game/drag_selection.h; this name stays only until
// the network and online players include it from there.

#include "game/drag_selection.h"
