// The caller's duck curve: how far the outgoing low-pass sweep may move at
// each point of the transition.
#pragma once

#include <span>
#include <vector>

#include "dsp/automation.h"

// Lays the part [window_start, window_end] of an evenly sampled curve (at
// least one value) over the transition as the progress curve of every
// low-pass stage; other stages are left alone.
void apply_duck_curve(std::vector<cadral::FilterStage>& stages, std::span<const double> curve,
                      double window_start, double window_end);
