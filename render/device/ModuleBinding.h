// Binding of the companion modules a job needs: the colour module (with the
// VuzedIvori module for colour jobs that ask for it) and the JBIG
// compression module, by the names the printer data gave the PDEV.
//
// Companions are loaded from the printer driver's folder and from nowhere
// else. The graphics DLL runs inside applications, so falling back to a bare
// name would let the host process's search order (the application's folder,
// the current folder) supply a planted DLL; and a stored name that holds a
// folder part or ".." is refused, so that it cannot reach outside the driver
// folder either.
//
// A binding that fails unloads its module at once and leaves no entry point
// behind, so that a PDEV never holds a module handle with missing entries.
#pragma once

#include "Pdev.h"
#include "platform/Win32.h"

// The module of that file name in the driver folder (the folder of the
// driver path DrvEnablePDEV kept), or null: for an empty name, a name with
// "\", "/", ":" or "..", no driver path, a path too long, or a failed load.
HMODULE LoadCompanionModule(LPCWSTR name);

// The colour module of `colorModuleName` with its seven required entry
// points, and the optional TranslateRGBBitmapBitsToCMYK. For a colour job
// whose settings ask for VuzedIvori, also the VuzedIvori module of
// `vuzedIvoriModuleName` and the colour module's three SC converters; that
// part never fails the binding: without the module or any SC converter the
// job runs with the plain converters (VuzedIvori handle null). TRUE when
// bound (also when it was bound already); FALSE with nothing loaded
// otherwise.
BOOL BindColorModule(PDEV* pdev);

// The compression module of `compressModuleName` with JBIGlibInitEncode,
// JBIGlibDoEncode and JBIGlibEndEncode. TRUE when bound (also when it was
// bound already); FALSE with nothing loaded otherwise.
BOOL BindCompressionModule(PDEV* pdev);

// Releases the six transform handles through the colour module, then the
// twelve stored transform blocks they were made from, then unloads the
// colour and VuzedIvori modules and clears both bindings.
void UnbindColorModules(PDEV* pdev);

// Unloads the compression module and clears its binding.
void UnloadCompressionModule(PDEV* pdev);

// What a document start needs of the modules: the compression module, then
// the colour module, each unless already bound (a PDEV made by a reset
// inherits them). Both are required whatever `compress` says. On failure
// both are released again (UnloadCompressionModule, UnbindColorModules) and
// the result is FALSE.
BOOL BindJobModules(PDEV* pdev);

// Has the bound colour module make handle `handle` (0..5) from a stored
// block, releasing the one it replaces. A block the module cannot take (no
// memory, a block it refuses) fails the job with the module's error
// (ERROR_INVALID_DATA when it gives none): a transform that was sent and
// not made would leave the pages without their colour, while a transform
// never sent leaves its handle null and the pages white, as before.
BOOL MakeTransformHandle(PDEV* pdev, int handle, BYTE* block);
