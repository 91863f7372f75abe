// A job under way with the real compression and colour modules bound from
// the installed driver folder, a PDEV given the plane geometry of a
// resolution class, the VELOXR records of what was sent, and the
// independent decoder reading a finished job back into planes.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "JobOutputTestSupport.h"
#include "ModuleBinding.h"
#include "PageStream.h"
#include "PjlStream.h"
#include "PrinterData.h"
#include "SpoolBuffer.h"
#include "platform/Control.h"

#ifndef KTRV_PYTHON
#define KTRV_PYTHON "python3"
#endif

namespace pagestreamtest {

using Bytes = std::vector<BYTE>;

inline uint32_t Be32(const std::string& s, std::size_t at) {
  return (uint32_t(BYTE(s[at])) << 24) | (uint32_t(BYTE(s[at + 1])) << 16) | (uint32_t(BYTE(s[at + 2])) << 8) |
         uint32_t(BYTE(s[at + 3]));
}

struct Record {
  uint32_t length = 0;
  uint32_t type = 0;
  std::string bytes;  // the whole record
  uint32_t Word(int i) const { return Be32(bytes, 4 * i); }
  // Plane blocks: the plane index and the data.
  uint32_t Plane() const { return Word(3) >> 24; }
  std::string Data() const { return bytes.substr(20); }
};

// Records of a run of VELOXR bytes; a record that does not fit fails.
inline std::vector<Record> ParseRecords(const std::string& s) {
  std::vector<Record> out;
  std::size_t at = 0;
  while (at < s.size()) {
    if (s.size() - at < 8) {
      ADD_FAILURE() << "truncated record at " << at;
      break;
    }
    Record r;
    r.length = Be32(s, at);
    r.type = Be32(s, at + 4);
    if (r.length < 8 || r.length > s.size() - at) {
      ADD_FAILURE() << "record of " << r.length << " bytes at " << at << " does not fit";
      break;
    }
    r.bytes = s.substr(at, r.length);
    out.push_back(r);
    at += r.length;
  }
  return out;
}

// Resolution classes of the tests.
enum class Res { k300, kDoubled300, k600, k600x1200, kTwoBit };

// One plane of a test page: bytesPerLine x lines, one or two bits a pixel.
struct TestPlane {
  uint32_t bytesPerLine = 0, lines = 0;
  Bytes bits;
};

// Halftone-like random content: clusters of ink on white with probability
// `density`, plus a white band so that white stripes follow ink.
inline Bytes RandomPlane(uint32_t bytesPerLine, uint32_t lines, uint32_t seed, double density = 0.3) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Bytes b(static_cast<std::size_t>(bytesPerLine) * lines, 0);
  for (uint32_t y = 0; y < lines; ++y) {
    if ((y / 40) % 4 == 3) continue;  // white bands
    for (uint32_t x = 0; x < bytesPerLine; ++x)
      if (u(rng) < density) b[std::size_t(y) * bytesPerLine + x] = static_cast<BYTE>(rng());
  }
  return b;
}

class PageStreamTest : public rendertest::JobOutputTest {
 protected:
  void SetUp() override {
    JobOutputTest::SetUp();
    if (HasFatalFailure()) return;
    m_taken = 0;
    ASSERT_TRUE(SetDriverPath(DriverFile(u"KTRV_UM.DLL").c_str()));
    platform::CopyText(Pdev()->colorModuleName, 64, u"KTRVCMSU.DLL");
    platform::CopyText(Pdev()->compressModuleName, 32, u"KTRVSQMU.DLL");
    ASSERT_TRUE(BindJobModules(Pdev()));
    Pdev()->copies = 1;
  }
  void TearDown() override {
    PDEV* pdev = Pdev();
    if (pdev) {
      for (JbigEncoderHandle& e : pdev->encoders) {
        if (e && pdev->compressModule.JBIGlibEndEncode) pdev->compressModule.JBIGlibEndEncode(e, JBIGLIB_MODE);
        e = nullptr;
      }
      FreeBlocks();
      FreePlanes();
      FreeHalftoneScreenSet(&pdev->screensColor);
      FreeHalftoneScreenSet(&pdev->screensColorTurned);
      FreeHalftoneScreenSet(&pdev->screensMono);
      FreeHalftoneScreenSet(&pdev->screensMonoTurned);
      UnloadCompressionModule(pdev);
      UnbindColorModules(pdev);
    }
    JobOutputTest::TearDown();
  }

  // The plane geometry the PDEV builder gives a page of `width` x `height`
  // device pixels in the resolution class, and block buffers as a document
  // start makes them (BandingMode unless `planeMode`).
  void Geometry(Res res, uint32_t width, uint32_t height, bool compress, bool colour, bool planeMode = false) {
    PDEV* pdev = Pdev();
    pdev->resolution = res == Res::k300 || res == Res::kDoubled300 ? 300 : 600;
    pdev->resolutionFlags = res == Res::kDoubled300 ? kResolutionDoubled300
                            : res == Res::k600x1200 ? kResolution600x1200
                            : res == Res::kTwoBit   ? kResolutionTwoBit
                                                    : 0;
    pdev->devmode.Private.ColorFlag = colour ? 1 : 0;
    if (planeMode)
      pdev->devmode.Private.BlackFinishFlags &= ~kBlackFinishBanding;
    else
      pdev->devmode.Private.BlackFinishFlags |= kBlackFinishBanding;
    pdev->planeWidth = width;
    pdev->planeHeight = height;
    pdev->pageWidth = width;
    pdev->pageHeight = height;
    pdev->planeBitsPerLine = (width + 7) / 8 * 8 * (res == Res::kDoubled300 ? 2 : 1);
    pdev->planeBytesPerLine = pdev->planeBitsPerLine / 8 * (res == Res::kTwoBit && planeMode ? 2 : 1);
    pdev->blockLines = 256;
    pdev->blockLineCount = 0;
    const uint32_t rounded = (height + 255) / 256 * 256;
    pdev->planeLines = res == Res::kTwoBit                                     ? (4 * height + 255) / 256 * 256
                       : res == Res::k600x1200 || res == Res::kDoubled300 ? 2 * rounded
                                                                            : rounded;
    pdev->compress = compress ? 1 : 0;
    pdev->twoBitMode = res == Res::kTwoBit ? 3 : 0;
    FreeBlocks();
    const std::size_t blockBytes = std::size_t(pdev->blockLines + 1) * pdev->planeBytesPerLine * 2;
    for (PlaneBlockBuffer& b : pdev->blocks) {
      b.base = static_cast<BYTE*>(GlobalAlloc(GPTR, blockBytes));
      b.cursor = b.base;
      b.filled = 0;
      b.capacity = 0;
    }
  }
  void FreeBlocks() {
    for (PlaneBlockBuffer& b : Pdev()->blocks) {
      if (b.base) GlobalFree(b.base);
      b = PlaneBlockBuffer{};
    }
  }
  // Page planes of PlaneMode: (lines + 1) x planeBytesPerLine bytes.
  void AllocatePlanes(bool colour) {
    PDEV* pdev = Pdev();
    FreePlanes();
    const uint32_t lines = pdev->planeHeight *
                           ((pdev->resolutionFlags & (kResolution600x1200 | kResolutionDoubled300)) ? 2 : 1);
    for (int plane = colour ? 0 : 3; plane < 4; ++plane)
      pdev->planes.plane[plane] =
          static_cast<BYTE*>(GlobalAlloc(GPTR, std::size_t(lines + 1) * pdev->planeBytesPerLine));
  }
  void FreePlanes() {
    for (BYTE*& plane : Pdev()->planes.plane) {
      if (plane) GlobalFree(plane);
      plane = nullptr;
    }
  }

  // What was sent since the last call, after a flush.
  std::string Take() {
    FlushSpoolBuffer(Pdev());
    const std::string all = Sent();
    std::string fresh = all.substr(std::min(m_taken, all.size()));
    m_taken = all.size();
    return fresh;
  }

  // A page of the band pipeline's kind: `lines` one-bit lines per plane
  // (planes C, M, Y, K or K alone, each bytesPerLine x lines), written in
  // blocks of 256 as they fill, the rest padded at the page finish.
  void WriteBandedPage(const std::vector<const Bytes*>& planes, uint32_t lines) {
    PDEV* pdev = Pdev();
    const uint32_t bpl = pdev->planeBytesPerLine;
    const uint32_t first = planes.size() == 4 ? 0 : 3;
    uint32_t done = 0;
    while (done < lines) {
      const uint32_t chunk = std::min(256 - pdev->blockLineCount, lines - done);
      for (uint32_t i = 0; i < planes.size(); ++i) {
        PlaneBlockBuffer& b = pdev->blocks[first + i];
        std::memcpy(b.cursor, planes[i]->data() + std::size_t(done) * bpl, std::size_t(chunk) * bpl);
        b.cursor += std::size_t(chunk) * bpl;
        b.filled += chunk * bpl;
      }
      pdev->blockLineCount += chunk;
      done += chunk;
      if (pdev->blockLineCount == 256) {
        for (uint32_t i = 0; i < planes.size(); ++i)
          ASSERT_TRUE(WritePlaneBlock(pdev, (first + i) << 24, &pdev->blocks[first + i]));
        pdev->blockLineCount = 0;
      }
    }
    ASSERT_TRUE(FinishPagePlanes(pdev));
  }

  // The decoder's planes of a finished job: index page * 4 + plane; each
  // plane as lines of (width + 7) / 8 bytes (one bit) or of width bytes
  // holding levels 0..3 (two bits). Fails the test when the decoder reports
  // an error.
  struct Decoded {
    bool present = false;
    uint32_t width = 0, height = 0, bits = 1;
    Bytes rows;
  };
  std::vector<Decoded> DecodeJob(int pages, std::string* errors = nullptr) {
    std::vector<Decoded> out(pages * 4);
    int status = -1;
    RunCommand(std::string(KTRV_PYTHON) + " --version", &status);
    if (status != 0) {
      ADD_FAILURE() << "python3 is not available";
      return out;
    }
    const std::string job = platform::MapPath(platform::JobBytesFile(kJobFile));
    const std::string dir = job + ".planes", report = job + ".json";
    std::filesystem::create_directories(dir);
    const std::string decoder = std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py";
    const std::string output =
        RunCommand(std::string(KTRV_PYTHON) + " '" + decoder + "' '" + job + "' --out '" + dir + "' --json '" + report + "'", &status);
    if (errors) {
      *errors = output;
    } else {
      EXPECT_EQ(status, 0) << output << ReadText(report);
    }
    for (int page = 0; page < pages; ++page)
      for (int plane = 0; plane < 4; ++plane) {
        char name[32];
        for (const char* ext : {"pbm", "pgm"}) {
          std::snprintf(name, sizeof name, "/page%03d-%c.%s", page + 1, "CMYK"[plane], ext);
          if (std::filesystem::exists(dir + name)) out[page * 4 + plane] = ReadNetpbm(dir + name);
        }
      }
    return out;
  }

  static std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static Decoded ReadNetpbm(const std::string& path) {
    Decoded d;
    const std::string s = ReadText(path);
    std::size_t at = 0;
    auto token = [&]() {
      while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
      std::size_t start = at;
      while (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at]))) ++at;
      return s.substr(start, at - start);
    };
    const std::string magic = token();
    d.width = static_cast<uint32_t>(std::stoul(token()));
    d.height = static_cast<uint32_t>(std::stoul(token()));
    d.bits = magic == "P5" ? 2 : 1;
    if (d.bits == 2) token();
    ++at;
    d.rows.assign(s.begin() + static_cast<std::ptrdiff_t>(at), s.end());
    d.present = true;
    return d;
  }
  static std::string RunCommand(const std::string& command, int* status) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return output;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
    const int result = ::pclose(pipe);
    *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
  }

  // A one-bit plane as the decoder gives it: lines of (width + 7) / 8 bytes,
  // bits past the width cleared, white lines up to `lines`.
  static Bytes AsDecoded1(const Bytes& plane, uint32_t bytesPerLine, uint32_t width, uint32_t planeLines,
                          uint32_t lines) {
    const uint32_t stride = (width + 7) / 8;
    Bytes out(std::size_t(stride) * lines, 0);
    for (uint32_t y = 0; y < std::min(planeLines, lines); ++y)
      for (uint32_t x = 0; x < stride; ++x) out[std::size_t(y) * stride + x] = plane[std::size_t(y) * bytesPerLine + x];
    if (width % 8)
      for (uint32_t y = 0; y < lines; ++y) out[std::size_t(y) * stride + stride - 1] &= BYTE(0xFF00 >> (width % 8));
    return out;
  }
  // A two-bit plane as levels, one byte a pixel.
  static Bytes AsLevels(const Bytes& plane, uint32_t bytesPerLine, uint32_t width, uint32_t planeLines,
                        uint32_t lines) {
    Bytes out(std::size_t(width) * lines, 0);
    for (uint32_t y = 0; y < std::min(planeLines, lines); ++y)
      for (uint32_t x = 0; x < width; ++x)
        out[std::size_t(y) * width + x] = (plane[std::size_t(y) * bytesPerLine + x / 4] >> (6 - 2 * (x % 4))) & 3;
    return out;
  }

  std::size_t m_taken = 0;
};

}  // namespace pagestreamtest
