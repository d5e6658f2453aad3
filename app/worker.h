// The worker thread: an object window with its own queue that runs the long
// operations one at a time, in the order posted.
#pragma once

#include "platform/window.h"

// Starts the thread and returns once its window exists.
void StartWorker();
// Lets the operation in progress (and any already queued) finish, then ends
// the thread; the main thread's queue is served meanwhile.
void StopWorker();
void WorkerMain();
pf::Result WorkerWndProc(pf::Window window, uint32_t msg, pf::Param p1, pf::Param p2);
void LoadCurrentPage(pf::Window owner);
void ScalePage(pf::Window owner, int code);
