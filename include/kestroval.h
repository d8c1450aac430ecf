/* SPDX-License-Identifier: LGPL-2.1-or-later */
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
 *  - Failures are reported through errno (the writing functions also return
 *    the number); the library never prints or logs anything.
 *  - Values are zero-terminated texts of the file's bytes, nothing added or
 *    removed: a trailing newline is part of the value. A value therefore
 *    ends at its first NUL byte; what a file holds after one is not seen.
 *  - Only regular files are parameters. Any other kind of file (a FIFO, a
 *    device, a directory) fails with EIO at once: no read waits for a
 *    writer.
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
 * One parameter: its name and its value, both zero-terminated texts. Arrays
 * of records end with a record whose name is NULL. The layout is part of the
 * interface: two pointers, in this order.
 */
typedef struct kestroval_param {
    const char *name;
    const char *value;
} kestroval_param;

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
 *   ENOMEM  no memory for the value (or for the calling user's entry in
 *           the user database, for "VURNNSKEY");
 *   EIO     not a regular file, or any other failure to read it.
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

/*
 * kestroval_get - read a parameter through the process's cache.
 * @name: the parameter's name, or NULL to load every parameter in advance.
 *
 * Reads each file at most once until kestroval_free: later calls for the
 * same name return the same text. The "HWID" override is cached as well;
 * while overrides are honoured an override that exists but cannot be read
 * is an error, not a reason to fall back to "HWID". Once kestroval_get_all
 * has listed the whole directory, names it did not list are absent.
 *
 * Returns a text that belongs to the library, or NULL and errno is set:
 *   EINVAL  the name is not a valid parameter name;
 *   ENOENT  the parameter does not exist, or is not in a complete table;
 *   EACCES  the caller may not read it;
 *   ENOMEM  no memory for the value or the cache;
 *   EIO     not a regular file, or any other failure to read it.
 * With a NULL name it always returns NULL; errno then tells only of a failed
 * load, as kestroval_get_all sets it.
 *
 * The caller must neither change nor free the text. It stays valid until
 * kestroval_free, or until a kestroval_get_all call that finds the cache
 * incomplete rebuilds it; the override text of "HWID" stays valid until
 * kestroval_free.
 *
 * Thread safety: none. kestroval_get, kestroval_get_all, kestroval_free and
 * kestroval_ignore_overrides share unguarded state: serialise them.
 */
const char *kestroval_get(const char *name);

/*
 * kestroval_get_all - every parameter, as a table.
 *
 * Lists the run-time directory in its own order into the cache and returns
 * it. Regular files only; names holding "-fixed" and the per-user key files
 * ("VURNNSKEY-...") are left out, and so are files the caller may not read.
 * The table holds at most 61 parameters. A table that holds the whole
 * directory is returned again without reading it; an incomplete one (the
 * directory had more, or an earlier listing failed) is rebuilt by each call.
 *
 * Returns an array of records ended by a record whose name is NULL, or NULL
 * and errno is set:
 *   ENOMEM  no memory for the table or a name;
 *   EIO     the directory cannot be opened or read;
 *   ENOENT, EIO, ENOMEM  a listed file vanished or could not be read.
 * A listed "VURNNSKEY" is read as kestroval_get_single reads it: for a
 * caller with a key file of its own ("keystore", "stclient", "daemon") the
 * listing fails with ENOENT while that file ("VURNNSKEY-daemon" for
 * "daemon") is missing, even though "VURNNSKEY" itself is there.
 * After a failure the table keeps what it was given so far.
 *
 * The table and its texts belong to the library: do not change or free
 * them. They stay valid until kestroval_free or until the next call that
 * rebuilds an incomplete table; a rebuild also ends the texts that
 * kestroval_get returned from the table.
 *
 * Thread safety: none; serialise with kestroval_get and kestroval_free.
 */
const kestroval_param *kestroval_get_all(void);

/*
 * kestroval_free - release everything the cache holds.
 *
 * Frees the table, every text kestroval_get and kestroval_get_all returned,
 * and the cached "HWID" override; the next reads go to the files again. The
 * override switch of kestroval_ignore_overrides keeps its state. Sets no
 * error number.
 *
 * Thread safety: none; serialise with kestroval_get and kestroval_get_all.
 */
void kestroval_free(void);

/*
 * Writing. The library writes no file itself: each call below sends one
 * synchronous method call to the parameter service on the system bus, over
 * a connection of its own that is closed before the call returns. A call
 * blocks until the service answers or the bus library's default time-out
 * passes: 25 s for the method call, and up to 90 s on a bus that takes the
 * connection but never completes its handshake. Nothing read through the
 * cache (kestroval_get, kestroval_get_all) changes: cached values stay as
 * they were until kestroval_free. Whether and when the run-time directory
 * shows a change is up to the service.
 *
 * Each returns 0 on success or an error number, and stores that same value
 * in errno before returning, 0 included.
 *
 * The bus library, libsystemd.so.0 (version 221 or later), is loaded by the
 * first of these calls that gets as far as the bus, once per process from
 * whichever thread comes first, and stays loaded. Reading never loads it,
 * nor does a call refused by its own checks (a NULL params, or a refusal of
 * kestroval_add), so a program that only reads runs without it. A child
 * forked after the load uses the loaded library; one forked before loads it
 * for itself. When it cannot be loaded (it is missing, or lacks a function
 * that is needed), that call and every later one in the process return
 * ECOMM, as for an unreachable bus: the failure is kept, the load is not
 * tried again, and nothing is printed.
 */

/*
 * kestroval_set - store parameters through the parameter service.
 * @params: the records to store, ended by a record whose name is NULL; sent
 *          in array order. A NULL value is sent as "". An array whose first
 *          name is NULL is an empty request, sent as such.
 *
 * The names are not checked here; the service decides.
 *
 * Returns 0, or:
 *   EINVAL  params is NULL, or the service rejected a parameter;
 *   ENOSPC  the service holds no more parameters;
 *   EIO     the service's storage failed;
 *   ECOMM   no connection to the bus, the bus library cannot be loaded, a
 *           request that cannot be built (a text that is not valid UTF-8),
 *           no answer in time, or any other answer of the service.
 *
 * Ownership: params stays the caller's; nothing is kept after the return.
 * Thread safety: may run on any thread, also concurrently.
 */
int kestroval_set(const kestroval_param *params);

/*
 * kestroval_add - store parameters that do not exist yet.
 * @params: as for kestroval_set, but no value may be NULL.
 *
 * Tests the records in order and stops at the first that fails: a NULL
 * value or an invalid name is EINVAL; a parameter whose file can be read is
 * EEXIST; one whose file cannot be read for another reason than its absence
 * gives that reason. "VURNNSKEY" is tested in the calling user's own file,
 * as kestroval_get_single reads it; "HWID" in the file "HWID" alone, whatever
 * "HWID-fixed" holds. Nothing is sent, and the bus library is not loaded,
 * unless every record passes.
 *
 * Then the whole request goes to the service's AddParameters, which stores
 * it only when no record names a stored parameter, in one commit: of two
 * adds of one name at once, exactly one succeeds. The service takes names
 * as they are written: "VURNNSKEY" exists while the shared key is stored, so
 * a user with a key file of its own gets EEXIST for it then, even while its
 * own file is missing. A service without AddParameters (or a bus policy that
 * does not name it) is sent SetParameters instead, after the tests above.
 *
 * Returns 0, or:
 *   EINVAL  params is NULL, a value is NULL, a name is invalid, or the
 *           service rejected a parameter;
 *   EEXIST  a parameter exists already (found here, or by the service);
 *   EACCES  the caller may not read a parameter, so cannot tell;
 *   ENOMEM, EIO  a parameter could not be read;
 *   ENOSPC, EIO, ECOMM  as for kestroval_set.
 *
 * Ownership: params stays the caller's; nothing is kept after the return.
 * Thread safety: may run on any thread, also concurrently.
 */
int kestroval_add(const kestroval_param *params);

/*
 * kestroval_clear - ask the parameter service to clear the device's
 * parameters.
 *
 * What clearing erases is up to the service.
 *
 * Returns 0, or:
 *   EIO    the service's storage failed;
 *   ECOMM  no connection to the bus, the bus library cannot be loaded, no
 *          answer in time, or any other answer of the service.
 *
 * Thread safety: may run on any thread, also concurrently.
 */
int kestroval_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* KESTROVAL_H */
