/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The cost of writing, from inside one process: the first kestroval_set,
 * which now loads the bus library, against the writes after it. Prints the
 * first write's time and the median of the later ones, in microseconds.
 *
 *   write-cost WRITES
 */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "kestroval.h"

static double now_us(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static int by_value(const void *a, const void *b)
{
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(int argc, char **argv)
{
    int writes = argc > 1 ? atoi(argv[1]) : 21;
    if (writes < 2 || writes > 10000)
        return 2;
    double *times = malloc(sizeof *times * (size_t)writes);
    const kestroval_param params[] = {{"BENCH", "1"}, {NULL, NULL}};
    for (int i = 0; i < writes; i++) {
        double start = now_us();
        if (kestroval_set(params) != 0)
            return 1;
        times[i] = now_us() - start;
    }
    qsort(times + 1, (size_t)writes - 1, sizeof *times, by_value);
    printf("%.0f %.0f\n", times[0], times[1 + (writes - 1) / 2]);
    free(times);
    return 0;
}
