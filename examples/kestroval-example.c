/*
 * Prints the hardware identifier and the value of each parameter named on
 * the command line.
 *
 *   kestroval-example [NAME...]
 */
#include <errno.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <kestroval.h>

static int print_parameter(const char *name)
{
    char *value = kestroval_get_single(name);
    if (value == NULL) {
        fflush(stdout);
        fprintf(stderr, "%s: %s\n", name, strerror(errno));
        return 1;
    }
    printf("%s=%s\n", name, value);
    free(value);
    return 0;
}

int main(int argc, char **argv)
{
    int failed = 0;

    errno = 0;
    uint32_t hwid = kestroval_get_hwid();
    if (hwid != 0)
        printf("hardware identifier: 0x%06" PRIx32 "\n", hwid);
    else
        printf("hardware identifier: none (%s)\n",
               errno != 0 ? strerror(errno) : "not of the form MAJOR.MINOR");

    for (int i = 1; i < argc; i++)
        failed |= print_parameter(argv[i]);
    return failed;
}
