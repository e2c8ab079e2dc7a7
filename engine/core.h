#pragma once
// Everything game code needs from the engine core in one include.
#include "engine/animator.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/game_object.h"
#include "engine/math_types.h"
#include "engine/object.h"
#include "engine/physics.h"
#include "engine/random.h"
#include "engine/routine.h"
#include "engine/singleton.h"
#include "engine/time.h"
#include "engine/transform.h"
