// Everything the driver modules use of the platform stand-in.
#pragma once

#include "platform/DevMode.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinModule.h"
#include "platform/WinNls.h"
#include "platform/WinPrintDc.h"
#include "platform/WinProfile.h"
#include "platform/WinReg.h"
#include "platform/WinSecurity.h"
#include "platform/WinSpool.h"
#include "platform/WinString.h"
#include "platform/WinSvc.h"
#include "platform/WinSync.h"
#include "platform/WinTypes.h"
