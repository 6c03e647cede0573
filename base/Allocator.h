// How much freed memory the process keeps. A report run allocates and frees
// many large texts on whichever worker thread it runs; left to itself, the
// allocator keeps that memory in the thread's arena for later, and an idle
// server stays as large as its largest requests made it.
#pragma once

namespace orv {

// At start: large blocks always come straight from the system and go back
// to it when freed, whatever sizes were seen before.
void LimitAllocatorRetention();
// After a large request: hands every whole free page of every arena back.
void ReturnFreedMemory();

}  // namespace orv
