// The sample page as a page of a job: the sample picture (photo-like
// landscape, colour bars, fine lines) fitted into the printable page's top
// part, and below it a block drawn with the host's own calls: text at
// several sizes in outline fonts, solid and dashed cosmetic lines at several
// angles, and filled shapes with curves (winding and alternate fills, a fill
// with its outline). So one page reaches every drawing hook of the graphics
// DLL: blits, text, strokes, fills and paints.
#pragma once

#include <memory>
#include <string>

#include "GdiHost.h"
#include "PrintJob.h"

namespace ktrvprint {

// The block of text, lines and shapes inside `area` (page pixels), scaled
// to the DC's resolution.
bool DrawSampleBlock(ktrvhost::GdiHost& host, const RECTL& area, std::string& error);
// The whole sample page on the host's open page.
bool DrawSampleDocumentPage(ktrvhost::GdiHost& host, std::string& error);

std::unique_ptr<JobDocument> SamplePageDocument();

}  // namespace ktrvprint
