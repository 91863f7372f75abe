// Every C++ allocation of the test process (the test, the tools' code, the
// platform stand-in and, through the allocation gate, the modules) goes
// through the operator new of ProcessAllocations.cpp, which counts them and
// fails the one a test asks for.
#pragma once

namespace ktrvtest {

// The nth C++ allocation from now (1 = the next) fails (std::bad_alloc, or
// null for the nothrow forms); 0 switches it off.
void ProcessFailNthAllocation(long n);
// C++ allocations since the process started.
unsigned long long ProcessAllocationCount();

}  // namespace ktrvtest
