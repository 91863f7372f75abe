// The print command's --x86: the job's settings are made as always (the
// 64-bit interface DLL merges them, and its document events are recorded
// here, on a DC of this process), and the pages are drawn by the 32-bit
// x86 build of the graphics DLL in a 32-bit process, ktrv-print-x86, run
// natively or by qemu-i386 where this machine does not run 32-bit
// programs. The helper adds the x86 driver to the sandbox (its own
// environment, its own driver folder) and prints through the same host code
// (PrintImages).
#pragma once

#include <string>
#include <vector>

#include "PrintJob.h"

namespace ktrvprint {

// Where the helper is: KTRV_X86_PRINT, else the x86 build beside this one.
std::string X86HelperPath();
// Why the helper cannot be run (not built, with the steps that build it;
// KTRV_X86_PRINT naming no program); empty when it can.
std::string X86HelperProblem();

// The helper's command line for the job (without the program).
std::vector<std::string> X86HelperArguments(const std::string& sandboxRoot, const PreparedJob& job,
                                            const std::string& devmodeFile, const std::string& escapesFile,
                                            const std::vector<PageFile>& pages,
                                            const Placement& placement, const std::u16string& documentName,
                                            const std::u16string& output);

// Records the job's document events (RecordJobEvents) and runs the helper with the job; its progress and result lines go to this
// process's output. False with `error` when it cannot run or fails.
bool PrintImagesX86(const std::string& sandboxRoot, const PreparedJob& job, const std::vector<PageFile>& pages,
                    const Placement& placement, const std::u16string& documentName, const std::u16string& output,
                    std::string& error);

}  // namespace ktrvprint
