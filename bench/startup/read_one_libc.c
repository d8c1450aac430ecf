/* SPDX-License-Identifier: LGPL-2.1-or-later */
/*
 * The same read as read-one, written against the C library alone: the file
 * of the parameter, read whole into a new text and printed. What a program
 * would cost if the library cost nothing.
 *
 *   read-one-libc NAME [--stop]
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "/run/libkestroval/%s", argv[1]);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return 1;
    char *value = malloc((size_t)st.st_size + 1);
    if (value == NULL || read(fd, value, (size_t)st.st_size) != st.st_size)
        return 1;
    value[st.st_size] = '\0';
    close(fd);
    fputs(value, stdout);
    fflush(stdout);
    free(value);
    if (argc > 2 && strcmp(argv[2], "--stop") == 0)
        raise(SIGSTOP);
    return 0;
}
