#pragma once
// "Main thread only", checked: QN_CHECK_MAIN_THREAD() at the entry points of a class that
// only the main thread may use. In debug and sanitizer builds a call from another thread
// stops the program with the function's name, where a data race would otherwise go unseen;
// release builds compile the check away. Before a main loop is installed there is no main
// thread to hold to, so nothing is checked.

namespace qn {

// Aborts naming `where` when a main loop is installed and this is not its thread.
void checkMainThread(const char* where);

}  // namespace qn

#ifndef NDEBUG
#define QN_CHECK_MAIN_THREAD() ::qn::checkMainThread(__func__)
#else
#define QN_CHECK_MAIN_THREAD() static_cast<void>(0)
#endif
