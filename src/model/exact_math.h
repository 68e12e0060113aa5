#pragma once
// exp and pow rounded correctly to double, the same on every machine.
//
// The C library's exp and pow are accurate to about half an ulp, which is not
// the same as correctly rounded: about one argument in a thousand gets the
// other neighbour, and which one depends on the variant the library picks for
// the processor (with or without FMA). A tank run feeds its results back into
// every later step, so these two functions are ours: a double-double
// evaluation whose rounding is checked, and where the check cannot decide,
// the quadruple-precision software routines of libquadmath, which run the
// same instructions everywhere.

// The model's exp and pow are the library's public ones (one of each).
#include "tssim/exact_math.h"
