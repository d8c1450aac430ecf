// SPDX-License-Identifier: LGPL-2.1-or-later
// Changes of the run-time directory as its writers make them, for the
// cases of wait and watch.
#pragma once

#include <string>

#include <sys/types.h>

namespace tool_test {

// The service's staging folder, inside the run-time directory: what is
// written there gives the directory no event of its own.
std::string staging_dir();

// Puts NAME in place as the service publishes it: written whole in the
// staging folder, with its mode (and owner, when uid is not -1), then
// renamed into place.
void publish(const std::string &name, const std::string &value, mode_t mode = 0644, uid_t uid = static_cast<uid_t>(-1));

// Removes NAME's file, as ClearDevice does.
void unpublish(const std::string &name);

// Renames one entry of the run-time directory to another name there.
void rename_param(const std::string &from, const std::string &to);

} // namespace tool_test
