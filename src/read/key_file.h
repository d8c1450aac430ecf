// SPDX-License-Identifier: LGPL-2.1-or-later
// The per-user redirection of the key parameter "VURNNSKEY".
#pragma once

namespace kestroval {

// The file to read for "VURNNSKEY": the calling process's effective user's
// own key file where the user has one, otherwise "VURNNSKEY" itself (also
// when the user cannot be looked up). Null with errno ENOMEM when the
// user's entry cannot be held: no memory for it, or longer than any sane
// entry. The lookup is never counted as failed for that reason, which would
// read another user's key.
const char *key_file_for_caller() noexcept;

} // namespace kestroval
