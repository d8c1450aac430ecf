/*
 * kestroval: read and write the device's parameters.
 *
 * Every parameter is a named text value. Reading goes to the run-time
 * directory /run/libkestroval, one file per parameter, whose whole content
 * is the value. Writing goes to the parameter service on the system bus.
 *
 * Conventions shared by every function below:
 *  - Parameter names are 1 to 62 bytes, do not begin with "." and hold no
 *    "/". Matching is exact and case-sensitive.
 *  - Failures are reported through errno only; the library never prints or
 *    logs anything.
 *  - Values are the file's bytes exactly, followed by a zero byte: a
 *    trailing newline is part of the value.
 *
 * Link with: pkg-config --cflags --libs kestroval
 */
#ifndef KESTROVAL_H
#define KESTROVAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * kestroval_get_single - read one parameter afresh.
 * @name: the parameter's name.
 *
 * Reads the parameter's file on every call; nothing is cached. While
 * overrides are honoured (see kestroval_ignore_overrides), "HWID" is answered
 * from "HWID-fixed" when that file can be read, and from "HWID" otherwise.
 * "VURNNSKEY" is read from the file of the calling process's effective user
 * where that user has one ("keystore", "stclient", "daemon").
 *
 * Returns a new zero-terminated text that the caller owns and releases with
 * free(), or NULL and errno is set:
 *   EINVAL  the name is NULL or not a valid parameter name;
 *   ENOENT  the parameter does not exist;
 *   EACCES  the caller may not read it;
 *   ENOMEM  no memory for the value;
 *   EIO     any other failure to read it.
 *
 * Thread safety: may run on any thread, also concurrently.
 */
char *kestroval_get_single(const char *name);

/*
 * kestroval_ignore_overrides - switch the "HWID" override off or on.
 * @ignore: non-zero to ignore "HWID-fixed", zero to honour it (the default).
 *
 * Takes effect from the next read, for the whole process. Values already
 * cached by kestroval_get stay cached. Sets no error number.
 *
 * Thread safety: not synchronised with reads; set the switch before reading
 * from several threads, or serialise it with them.
 */
void kestroval_ignore_overrides(int ignore);

/*
 * kestroval_get_hwid - the hardware identifier as a number.
 *
 * Reads "HWID" as kestroval_get_single does (the override applies unless it
 * is ignored) and decodes its MAJOR or MAJOR.MINOR form, both hexadecimal
 * with MAJOR below 0x10000 and MINOR below 0x100, into (MAJOR << 8) | MINOR.
 *
 * Returns the number, or 0 when there is none. When "HWID" cannot be read,
 * errno is set as by kestroval_get_single; a value of another form leaves
 * errno untouched, so it cannot be told apart from a value of 0.
 *
 * Thread safety: may run on any thread, also concurrently.
 */
uint32_t kestroval_get_hwid(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVAL_H */
