// The independent decoder (tools/decoder/decode_job.py) run on a job file:
// its verdict, the pages with their page-end types and plane headers, and
// (when asked) every plane as an image read back from the decoder's
// PBM/PGM files. The decoder shares no code with the writer.
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/WinTypes.h"

#ifndef KTRV_PYTHON
#define KTRV_PYTHON "python3"
#endif

namespace jobdecoder {

// One plane of a decoded page: 1 bit (0/1) or 2 bits (0..3) per pixel.
struct DecodedPlane {
  int width = 0, height = 0, bits = 0;
  std::vector<BYTE> pixels;  // one byte per pixel
  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool AnyInk() const {
    for (BYTE p : pixels)
      if (p) return true;
    return false;
  }
};

struct DecodedPage {
  std::string endType;  // "0xFF", "0x7F"
  int planeCount = 0;
  std::vector<std::string> duplexSides;  // per plane header
  std::map<char, DecodedPlane> planes;   // 'C', 'M', 'Y', 'K'
};

struct DecodedJob {
  int status = -1;
  std::string errors;  // one per line
  std::vector<DecodedPage> pages;
};

inline std::string RunShell(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  std::array<char, 512> buffer;
  while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe)) output += buffer.data();
  const int result = ::pclose(pipe);
  *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

inline bool ReadNetpbm(const std::string& path, DecodedPlane* plane) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string magic;
  int w = 0, h = 0, maxval = 1;
  in >> magic >> w >> h;
  if (magic == "P5") in >> maxval;
  in.get();
  if (w <= 0 || h <= 0) return false;
  plane->width = w;
  plane->height = h;
  plane->pixels.assign(static_cast<std::size_t>(w) * h, 0);
  if (magic == "P4") {
    plane->bits = 1;
    const int stride = (w + 7) / 8;
    std::vector<char> row(stride);
    for (int y = 0; y < h; ++y) {
      in.read(row.data(), stride);
      for (int x = 0; x < w; ++x)
        plane->pixels[static_cast<std::size_t>(y) * w + x] = (static_cast<BYTE>(row[x / 8]) >> (7 - x % 8)) & 1;
    }
  } else {
    plane->bits = 2;
    in.read(reinterpret_cast<char*>(plane->pixels.data()), static_cast<std::streamsize>(plane->pixels.size()));
  }
  return static_cast<bool>(in);
}

// The decoder's verdict on a job file, its pages, and (with `images`) the
// planes of every page.
inline DecodedJob DecodeJob(const std::string& job, bool images) {
  DecodedJob out;
  int status = -1;
  RunShell(std::string(KTRV_PYTHON) + " --version", &status);
  if (status != 0) return out;
  const std::string dir = job + ".planes", report = job + ".json", reader = job + ".read.py";
  std::filesystem::remove_all(dir);
  const std::string decoder = std::string(KTRV_SOURCE_DIR) + "/tools/decoder/decode_job.py";
  const std::string log = RunShell(std::string(KTRV_PYTHON) + " '" + decoder + "' '" + job + "' --json '" + report + "'" +
                                       (images ? " --out '" + dir + "'" : std::string()),
                                   &out.status);
  std::ofstream(reader) << R"(import json, sys
r = json.load(open(sys.argv[1]))
for m in r.get("errors", []): print("E", m["message"].replace("\n", " "))
for p in r.get("pages", []):
    print("P", (p.get("end") or {}).get("type", "none"), len(p.get("planes", [])))
    for pl in p.get("planes", []):
        print("L", "CMYK"[pl["index"] & 3], pl.get("duplex_side", "?"), pl.get("file", "-"))
)";
  int readStatus = -1;
  std::istringstream lines(RunShell(std::string(KTRV_PYTHON) + " '" + reader + "' '" + report + "'", &readStatus));
  if (readStatus != 0) {
    out.errors = "decoder report unreadable: " + log;
    return out;
  }
  std::string kind;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    words >> kind;
    if (kind == "E") {
      out.errors += line.substr(2) + "\n";
    } else if (kind == "P") {
      DecodedPage page;
      words >> page.endType >> page.planeCount;
      out.pages.push_back(page);
    } else if (kind == "L" && !out.pages.empty()) {
      std::string name, side, file;
      words >> name >> side >> file;
      out.pages.back().duplexSides.push_back(side);
      if (file != "-" && !ReadNetpbm(file, &out.pages.back().planes[name[0]]))
        out.errors += "plane image unreadable: " + file + "\n";
    }
  }
  return out;
}

inline std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace jobdecoder
