// The in-process classes of the stand-in's XML layer, created by
// CoCreateInstance (Com.cpp).
#pragma once

#include "platform/MsXml.h"

namespace platform {

// A new empty DOMDocument60 through interface `iid`.
HRESULT CreateXmlDocument(REFIID iid, void** object);
// A new MXNamespaceManager60 through interface `iid`.
HRESULT CreateNamespaceManager(REFIID iid, void** object);

}  // namespace platform
