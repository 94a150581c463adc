/*
 * Tracks each thread's open progress log and restores the previous one on close, so captures nest.
 */
#include "zip/ProgressCapture.h"

namespace {
thread_local TZpProgressLog* t_capture = nullptr;
} // namespace

TZpProgressCapture::TZpProgressCapture(TZpProgressLog& log) : previous_(t_capture) { t_capture = &log; }

TZpProgressCapture::~TZpProgressCapture() { t_capture = previous_; }

TZpProgressLog* TZpProgressCapture::Current() { return t_capture; }
