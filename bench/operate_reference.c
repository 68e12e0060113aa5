/* The operation model's year written plainly, in scalar C: the anchor the
 * library's time is measured against (doc/performance.md). The same work
 * as bench/operate_bench's year at 100 cells: 525 600 one-minute steps of a
 * daily cycle (a night's charge from the bottom, a day's discharge from the
 * top, standing between), each step diffusion and wall loss by a Thomas
 * solve with precomputed factors, the advection by the two-stage SSP
 * Runge-Kutta step with a limited face value (the superbee limiter),
 * sub-stepped to a Courant number of 1/2, and the inversion pass (adjacent
 * violators pooled). Heat in temperatures at one rho c (the library keeps
 * energy with a rho c of the temperature; the work is the same).
 *   bench/operate_reference [cells]     prints the seconds and a checksum */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#define MAXN 10000

static double t[MAXN], stage[MAXN], change0[MAXN], change1[MAXN], flux[MAXN + 1];
static double lower[MAXN], inv[MAXN], rhs[MAXN], wall[MAXN];
static double blockSum[MAXN];
static int blockStart[MAXN];

static double limited(double a, double b) {
  const double beta = 2.0; /* superbee */
  if (a * b <= 0) return 0;
  if (b > 0) return fmax(fmin(beta * a, b), fmin(a, beta * b)) / 2;
  return fmin(fmax(beta * a, b), fmax(a, beta * b)) / 2;
}

/* The change of every cell in h s of a flow q (m3/s, down positive) entering
 * at one end at `inlet`, leaving at the other. */
static void advection(const double* e, double q, double inlet, double h, double v, int n,
                      double* change) {
  int k;
  flux[0] = 0;
  flux[n] = 0;
  for (k = 1; k < n; ++k) {
    double up, down, beyond;
    if (q > 0) {
      up = e[k - 1];
      down = e[k];
      beyond = k >= 2 ? e[k - 2] : e[k - 1];
    } else {
      up = e[k];
      down = e[k - 1];
      beyond = k + 1 < n ? e[k + 1] : e[k];
    }
    flux[k] = h * q * (up + limited(up - beyond, down - up)) / v;
  }
  for (k = 0; k < n; ++k) change[k] = flux[k] - flux[k + 1];
  if (q > 0) {
    change[0] += h * q * inlet / v;
    change[n - 1] -= h * q * e[n - 1] / v;
  } else if (q < 0) {
    change[n - 1] -= h * q * inlet / v;
    change[0] += h * q * e[0] / v;
  }
}

int main(int argc, char** argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 100;
  const double volume = 200, depth = 4, alpha = 0.0005 / 3600, ambient = 25, h = 60;
  const double rhoC = 4.19e6, dz = depth / n, v = volume / n, area = volume / depth;
  const double diameter = sqrt(4 * area / 3.141592653589793);
  const double g = alpha * area / dz * rhoC, c = rhoC * v / h;
  const int minutes = 365 * 24 * 60;
  int k, step;
  double checksum = 0;
  clock_t begin;
  if (n < 3 || n > MAXN) return 2;
  for (k = 0; k < n; ++k) {
    t[k] = 12;
    wall[k] = 0.4 * 3.141592653589793 * diameter * dz;
  }
  wall[0] += 0.4 * area;
  /* The Thomas factors, once: the matrix is the same every step. */
  for (k = 0; k < n; ++k) {
    double pivot = c + wall[k] + (k > 0 ? g : 0) + (k + 1 < n ? g : 0);
    if (k > 0) {
      lower[k] = -g * inv[k - 1];
      pivot += lower[k] * g;
    }
    inv[k] = 1 / pivot;
  }
  begin = clock();
  for (step = 0; step < minutes; ++step) {
    const int hour = step / 60 % 24;
    /* Charge (cold in at the bottom) from 22 to 6, discharge from 9 to 18. */
    const double flow = hour >= 22 || hour < 6 ? -25.0 : hour >= 9 && hour < 18 ? 22.0 : 0.0;
    const double q = flow / 3600, inlet = flow < 0 ? 5.0 + 0.001 * (step % 60) : 13.0;
    int sub, substeps, blocks, b, j;
    /* Diffusion and loss, backward. */
    for (k = 0; k < n; ++k) {
      rhs[k] = c * t[k] + wall[k] * ambient;
      if (k > 0) rhs[k] -= lower[k] * rhs[k - 1];
    }
    t[n - 1] = rhs[n - 1] * inv[n - 1];
    for (k = n - 2; k >= 0; --k) t[k] = (rhs[k] + g * t[k + 1]) * inv[k];
    /* Advection, sub-stepped. */
    if (q != 0) {
      substeps = (int)ceil(fabs(q) * h / v / 0.5);
      if (substeps < 1) substeps = 1;
      for (sub = 0; sub < substeps; ++sub) {
        const double hs = h / substeps;
        advection(t, q, inlet, hs, v, n, change0);
        for (k = 0; k < n; ++k) stage[k] = t[k] + change0[k];
        advection(stage, q, inlet, hs, v, n, change1);
        for (k = 0; k < n; ++k) t[k] += (change0[k] + change1[k]) / 2;
      }
    }
    /* Inversions: a block colder than the one below sinks into it. */
    blocks = 0;
    for (k = 0; k < n; ++k) {
      blockStart[blocks] = k;
      blockSum[blocks] = t[k];
      ++blocks;
      while (blocks >= 2 && blockSum[blocks - 2] / (blockStart[blocks - 1] - blockStart[blocks - 2]) <
                                blockSum[blocks - 1] / (k + 1 - blockStart[blocks - 1])) {
        blockSum[blocks - 2] += blockSum[blocks - 1];
        --blocks;
      }
    }
    if (blocks < n) {
      for (b = 0; b < blocks; ++b) {
        const int first = blockStart[b], end = b + 1 < blocks ? blockStart[b + 1] : n;
        const double mean = blockSum[b] / (end - first);
        for (j = first; j < end; ++j) t[j] = mean;
      }
    }
  }
  for (k = 0; k < n; ++k) checksum += t[k];
  printf("%d cells, %d steps: %.3f s (checksum %.9g)\n", n, minutes,
         (double)(clock() - begin) / CLOCKS_PER_SEC, checksum);
  return 0;
}
