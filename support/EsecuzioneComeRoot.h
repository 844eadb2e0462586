#pragma once

#include <string>
#include <vector>

namespace support {

/// A run as root on an update tree that is another user's would leave root's folders and files
/// in it (Log, Aggiornamenti, the lock, the downloads) that the owner's own runs, the service's,
/// could no longer use. The tree's owner is that of the update folder, or, while it does not
/// exist yet, that of the folder that will hold it (the work folder, when the update folder is
/// derived from it).
///
/// Returns the message that refuses such a run: the folder, its owner, and the same command run
/// as the owner (`runuser -u <owner> -- ` then the program's own path and `argomenti`, each
/// quoted for a shell where needed). "" when this process is not root, the tree is root's, or
/// neither folder exists yet.
std::string RifiutoEsecuzioneComeRoot(const std::string& aggiornamenti, const std::vector<std::string>& argomenti);

}  // namespace support
