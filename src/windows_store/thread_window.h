#pragma once

#include <QtGlobal>

namespace WindowsStore {

// True while the thread (its id as QThread::currentThreadId gives it there) shows a visible
// window of its own: a middleware's PIN dialog, which no wait of ours is to cover.
bool threadShowsAWindow(quintptr threadId);

} // namespace WindowsStore
