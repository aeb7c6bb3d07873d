#pragma once

namespace kyrozand {

class ShelfController;

// Starts the running program's one workspace read service on the plugin host's
// router, with the screens the panel controller lists. Later calls do nothing.
void startWorkspaceReadService(ShelfController& panels);

} // namespace kyrozand
