#pragma once

namespace kyrozand::PaintingPool {

// Qt's raster engine splits a large fill (a batch of 96 spans or more: an image, a
// gradient or a translucent colour over about a hundred rows, as the panel's background
// is) into pieces for QThreadPool::globalInstance() and waits for every piece. A pool
// thread that cannot start (the user's thread limit reached) keeps its piece forever and
// the wait never ends: the program is frozen mid-paint, deaf even to SIGTERM. Image
// conversion and smooth scaling of large images do the same.
//
// So every thread of that pool starts here, before anything paints, and none ever
// expires: later work is handed to a waiting thread or queued for a busy one, and the
// pool never needs a new thread again. Idle threads wait without a timeout and never
// wake. Returns false when not one pool thread could start, so that no fill could ever
// finish; a pool with some threads keeps to those.
[[nodiscard]] bool prepare();

} // namespace kyrozand::PaintingPool
