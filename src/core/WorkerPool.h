#pragma once

class QThreadPool;

namespace core {

// The threads the program's own long work runs on: file reading, model training, figures made off
// the GUI thread. Qt's global pool stays free for Qt itself: on Qt 6.4 the raster paint engine
// splits large fills across that pool and waits for the parts, so a long job of ours there holds
// up every repaint of the window until it ends.
//
// The pool waits for its jobs when the application object goes, while that object still exists,
// so a job may post its result to the application to the end.
QThreadPool* workerPool();

} // namespace core
