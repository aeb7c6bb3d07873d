#pragma once

#include <QObject>

#include <utility>

#include "Support/QuitRequest.h"

namespace kyrozand {

// Has `work` run on the thread of `receiver` (an object of the main thread) from a thread
// of ours, unless the program has begun to end: how such a thread tells what it found.
template <typename Work> void reportUnlessEnding(QObject* receiver, Work work) {
    const QuitRequest::OutsideWork outside;
    if (outside.entered())
        QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

} // namespace kyrozand
