// The process-wide table of model records.
#pragma once

// Frees the table at process detach.
void FreeModelTable();
