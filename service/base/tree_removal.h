// SPDX-License-Identifier: LGPL-2.1-or-later
// Removing whatever stands at a name, a folder with everything below it
// included, whatever its depth: what a stale copy left where the service
// publishes. No symbolic link is ever followed, and the descriptors it holds
// stay a handful however deep the tree goes.
#pragma once

namespace kestrovald {

// Removes name in dir: a file or a link (never followed) is unlinked, a
// folder emptied and removed. Folders are entered one at a time and left
// through "..", each checked to be the folder it was entered from, so a
// folder moved away meanwhile leads nowhere outside the tree. 0 (also when
// nothing was there), or a negative errno: -ESTALE when a folder of the
// tree was moved while it was being removed (the rest is left as it is).
int remove_tree(int dir, const char *name) noexcept;

} // namespace kestrovald
