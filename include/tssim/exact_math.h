#pragma once
// exp and pow rounded correctly to double, the same on every machine and
// with every compiler: what the model computes with, for callers whose own
// numbers must not depend on the C library either (a study's log-spaced
// values, say).

namespace tssim {

double exactExp(double x);
double exactPow(double x, double y);

}  // namespace tssim
