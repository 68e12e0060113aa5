#pragma once

#include <cstdint>

namespace tssim::model {

// The result of `count` serial additions s = s + v, each rounded to double,
// starting from `start`: bit for bit what the loop gives, in about three
// steps per binade that the sum passes instead of one per addition.
double addRepeatedly(double start, double v, int64_t count);

}  // namespace tssim::model
