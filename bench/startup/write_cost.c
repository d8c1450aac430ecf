/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The cost of writing, from inside one process: the first kestroval_set,
 * which now loads the bus library, against the writes after it. Prints the
 * first write's time and the median of the later ones, in microseconds.
 *
 *   write-cost WRITES [same|new]
 *
 * same (the default) writes BENCH=1, which the store holds already: nothing
 * is stored. new writes P60 with a value of its own each time: every write
 * is a commit.
 */
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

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
    int new_values = argc > 2 && strcmp(argv[2], "new") == 0;
    double *times = malloc(sizeof *times * (size_t)writes);
    char value[48] = "1";
    kestroval_param params[] = {{new_values ? "P60" : "BENCH", value}, {NULL, NULL}};
    for (int i = 0; i < writes; i++) {
        if (new_values)
            snprintf(value, sizeof value, "cost %ld %d", (long)getpid(), i);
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
