#include "ModelTable.h"

void FreeModelTable() {}
