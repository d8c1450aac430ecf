/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * A program as a device has many of: linked to the library alone, in C, it
 * does one of the steps below and reports what it saw on standard output,
 * one line per step, including whether libsystemd is mapped in it.
 *
 *   kestroval-load-probe STEP...
 *
 *   read     every reading function: "read P=VALUE hwid=0xN records=N"
 *   set      one kestroval_set of P2: "set RESULT"
 *   refused  kestroval_add of an existing "P", an unreadable "SECRET", an
 *            invalid name, a NULL value and a NULL array, then
 *            kestroval_set(NULL): "refused 17 13 22 22 22 22"
 *   maps     "libsystemd mapped" or "libsystemd not mapped"
 *   threads  eight threads' first writes at once: "threads 8 answered 0,
 *            libsystemd opened N times"
 *   fork     a child forked now does "set" and "maps" itself, and exits
 *            before the parent goes on: its lines come first
 *
 * The result of a write is its number, with errno checked to match ("0",
 * "70"). The program links nothing else, so what it maps is the library's.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kestroval.h"

static int libsystemd_opens;
static void *(*next_dlopen)(const char *, int);

/*
 * In front of the C library's dlopen, so that the library's loads of
 * libsystemd can be counted; every call goes on to the real one.
 */
void *dlopen(const char *file, int flags)
{
    if (file != NULL && strcmp(file, "libsystemd.so.0") == 0)
        __atomic_add_fetch(&libsystemd_opens, 1, __ATOMIC_SEQ_CST);
    return next_dlopen(file, flags);
}

static int libsystemd_mapped(void)
{
    char line[4096];
    int found = 0;
    FILE *maps = fopen("/proc/self/maps", "re");
    if (maps == NULL)
        return -1;
    while (fgets(line, sizeof line, maps) != NULL)
        found |= strstr(line, "/libsystemd.so.0") != NULL;
    fclose(maps);
    return found;
}

/* A writing function's result, or -1 when errno does not hold it too. */
static int checked(int result)
{
    return result == errno ? result : -1;
}

static int set_one(void)
{
    const kestroval_param params[] = {{"P2", "v"}, {NULL, NULL}};
    return checked(kestroval_set(params));
}

/* Requests refused by their own checks, before any bus. */
static int refused(void)
{
    const kestroval_param existing[] = {{"NEW", "1"}, {"P", "v"}, {NULL, NULL}};
    const kestroval_param unreadable[] = {{"SECRET", "v"}, {NULL, NULL}};
    const kestroval_param invalid[] = {{".hidden", "v"}, {NULL, NULL}};
    const kestroval_param null_value[] = {{"NEW", NULL}, {NULL, NULL}};
    printf("refused %d %d %d %d %d %d\n", checked(kestroval_add(existing)), checked(kestroval_add(unreadable)),
           checked(kestroval_add(invalid)), checked(kestroval_add(null_value)), checked(kestroval_add(NULL)),
           checked(kestroval_set(NULL)));
    return 1;
}

static int read_all(void)
{
    char *single = kestroval_get_single("P");
    kestroval_ignore_overrides(0);
    unsigned hwid = kestroval_get_hwid();
    const char *cached = kestroval_get("P");
    /* Before the table is listed: a rebuild ends the cached text. */
    int same = single != NULL && cached != NULL && strcmp(single, cached) == 0;
    const kestroval_param *table = kestroval_get_all();
    int records = 0;
    while (table != NULL && table[records].name != NULL)
        records++;
    printf("read P=%s hwid=0x%x records=%d\n", same ? single : "(differs)", hwid, records);
    free(single);
    kestroval_free();
    return same;
}

enum { writers = 8 };
static pthread_barrier_t start_line;
static int answered;

static void *first_write(void *unused)
{
    (void)unused;
    pthread_barrier_wait(&start_line);
    if (set_one() == 0)
        __atomic_add_fetch(&answered, 1, __ATOMIC_SEQ_CST);
    return NULL;
}

static int threads(void)
{
    pthread_t thread[writers];
    pthread_barrier_init(&start_line, NULL, writers);
    for (int i = 0; i < writers; i++)
        if (pthread_create(&thread[i], NULL, first_write, NULL) != 0)
            return 0;
    for (int i = 0; i < writers; i++)
        pthread_join(thread[i], NULL);
    pthread_barrier_destroy(&start_line);
    printf("threads %d answered %d, libsystemd opened %d times\n", writers, answered, libsystemd_opens);
    return 1;
}

static int step(const char *name);

static int forked_child(void)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid < 0)
        return 0;
    if (pid == 0) {
        int ok = step("set") && step("maps");
        fflush(stdout);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static int step(const char *name)
{
    if (strcmp(name, "read") == 0)
        return read_all();
    if (strcmp(name, "set") == 0) {
        printf("set %d\n", set_one());
        return 1;
    }
    if (strcmp(name, "maps") == 0) {
        int mapped = libsystemd_mapped();
        printf("libsystemd %s\n", mapped < 0 ? "unknown" : mapped ? "mapped" : "not mapped");
        return mapped >= 0;
    }
    if (strcmp(name, "refused") == 0)
        return refused();
    if (strcmp(name, "threads") == 0)
        return threads();
    if (strcmp(name, "fork") == 0)
        return forked_child();
    fprintf(stderr, "unknown step '%s'\n", name);
    return 0;
}

int main(int argc, char **argv)
{
    *(void **)&next_dlopen = dlsym(RTLD_NEXT, "dlopen");
    for (int i = 1; i < argc; i++)
        if (!step(argv[i]))
            return 1;
    return 0;
}
