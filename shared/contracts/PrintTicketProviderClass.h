// Contract owner: KTRV_UI (ui/ptprovider); bound by the print system, as ktrv-pt does it.
// The class of the interface DLL's PrintTicket provider, for those who load
// it as the print system does: DllGetClassObject(CLSID_PTProvider,
// IID_IClassFactory, ...) of KTRV_UI, then IPrintTicketProvider
// (platform/PrintTicketProvider.h). Every document the provider writes or
// reads names the driver's private features in PrivateNamespaceUri, under
// the prefix "ns0000".
#pragma once

#include "platform/ObjBase.h"

inline constexpr CLSID CLSID_PTProvider = {0x46ac151b, 0x8490, 0x4531, {0x96, 0xcc, 0x55, 0xbf, 0x2b, 0xf1, 0x9e, 0x11}};

inline constexpr const WCHAR PrivateNamespaceUri[] = u"http://schemas.pelmark.example/printing/2008/ktrv/printschema";
