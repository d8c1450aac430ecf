/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * Whole-process times, side by side: runs each command RUNS times, the
 * commands taking turns (and the first of each round moving on), with
 * standard output to /dev/null, and prints each command's median wall-clock
 * time in microseconds, one line per command, in the order given.
 *
 *   spawn-median RUNS COMMAND... [-- COMMAND...]...
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

enum { most_commands = 16 };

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

/* One run of argv; its time, or a negative number when it failed. */
static double run(char **argv, const posix_spawn_file_actions_t *actions)
{
    double start = now_us();
    pid_t pid;
    int status;
    if (posix_spawnp(&pid, argv[0], actions, NULL, argv, environ) != 0)
        return -1;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return now_us() - start;
}

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    int runs = atoi(argv[1]);
    char **commands[most_commands];
    int count = 0;
    commands[count++] = &argv[2];
    for (int i = 2; i < argc; i++) {
        if (strcmp(argv[i], "--") == 0) {
            argv[i] = NULL;
            if (count == most_commands || i + 1 >= argc)
                return 2;
            commands[count++] = &argv[i + 1];
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    double *times = malloc(sizeof *times * (size_t)(runs * count));
    for (int r = 0; r < runs; r++) {
        for (int k = 0; k < count; k++) {
            int c = (r + k) % count;
            double t = run(commands[c], &actions);
            if (t < 0) {
                fprintf(stderr, "spawn-median: %s failed\n", commands[c][0]);
                return 1;
            }
            times[c * runs + r] = t;
        }
    }
    for (int c = 0; c < count; c++) {
        qsort(times + c * runs, (size_t)runs, sizeof *times, by_value);
        printf("%.0f\n", times[c * runs + runs / 2]);
    }
    free(times);
    return 0;
}
