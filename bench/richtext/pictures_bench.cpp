// Timing program for pictures in views.
//
// 1. A progressive JPEG of about 1 MB (made by ImageMagick from a fixed
//    seed, so the same picture every run) framed in a binary section and
//    handed to a read-only view in 2048-byte pieces, through the router and
//    the player, beside libjpeg-turbo decoding the same file from memory in
//    this process. Target: at most 2 times.
// 2. Painting one screen of a mail view (tiled background, a header band,
//    three pictures and text) into the off-screen bitmap, beside one
//    StretchDIBits of a screen-sized picture. Target: at most 5 times.
//
// Each row's two sides take turns (which goes first alternating); prints the
// median times, the median ratio (ours / the anchor, lower is better) and
// its range.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embed_entries.h"
#include "markup_attributes.h"
#include "jpeg_memory.h"
#include "../common/ratio_timer.h"
#include "markup_reader.h"
#include "painting.h"
#include "rich_tool.h"
#include "textengine.h"
#include "window_proc.h"
#include "windows.h"

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

HWND MakeView(RichView** out, bool readOnly) {
  HWND hwnd = CreateWindow("RICHCNTL", "", WS_POPUP | WS_VISIBLE | ES_MULTILINE, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
  RichView* v = RichNewView(0);
  v->window = hwnd;
  v->multiLine = 1;
  v->readOnly = readOnly ? 1 : 0;
  v->textLimit = 64000;
  RichAttachView(hwnd, v);
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(QELRichClassProc));
  RichTool().currentView = v;
  *out = v;
  return hwnd;
}

std::string Framed(const std::string& id, const std::string& bytes, int w, int h) {
  const std::string n = std::to_string(bytes.size());
  return "<HTML><IMG ID=\"" + id + "\" WIDTH=\"" + std::to_string(w) + "\" HEIGHT=\"" + std::to_string(h) +
         "\" DATASIZE=\"" + n + "\"></HTML><BINARY><DATA ID=\"" + id + "\" DATASIZE=\"" + n + "\">" + bytes +
         "</DATA></BINARY>";
}

}  // namespace

int main() {
  InitPaigeLibs(nullptr, "Arial", nullptr);
  RichRegisterClass();
  ratiobench::ScratchFolder dir("richbench");
  if (!dir.ok()) return 1;
  const std::string jpg = dir / "big.jpg";
  const std::string tile = dir / "tile.bmp";
  const std::string small = dir / "small.jpg";
  if (std::system(("convert -seed 5 -size 1400x1000 plasma:fractal -interlace JPEG -quality 97 " + jpg).c_str()) != 0 ||
      std::system(("convert -size 64x64 pattern:checkerboard -type truecolor BMP3:" + tile).c_str()) != 0 ||
      std::system(("convert -size 200x150 gradient:red-blue " + small).c_str()) != 0) {
    std::fprintf(stderr, "ImageMagick is needed\n");
    return 1;
  }
  const std::string bytes = ReadAll(jpg);
  const std::string markup = Framed("big", bytes, 1400, 1000);
  const std::vector<uint8_t> file(bytes.begin(), bytes.end());
  std::vector<uint8_t> rows;
  ratiobench::PrintHeader("anchor");
  char name[96];
  std::snprintf(name, sizeof(name), "progressive JPEG %zu B, 2048-byte pieces / libjpeg", bytes.size());
  const auto view = [&] {
    RichView* v = nullptr;
    HWND w = MakeView(&v, true);
    for (size_t at = 0; at < markup.size(); at += 2048)
      AppendMarkup(v, w, markup.data() + at, static_cast<uint32_t>(std::min<size_t>(2048, markup.size() - at)), 0, 1);
    FlushPendingMarkup(v);
    DestroyWindow(w);
  };
  ratiobench::PrintRow(name, ratiobench::Interleaved(view, [&] { jpegmem::Decode(file, rows); }), "(target at most 2)");

  // One screen of a mail: background tile, a header band, three pictures.
  RichView* v = nullptr;
  HWND w = MakeView(&v, true);
  const std::string tileBytes = ReadAll(tile), smallBytes = ReadAll(small);
  std::string mail = "<HTML><BODY QELMAILHEADER BACKGROUND=\"t.bmp\" ID=\"bg\" DATASIZE=\"" +
                     std::to_string(tileBytes.size()) + "\">From: someone\rSubject: pictures</HTML><HTML>";
  for (int i = 0; i < 3; i++)
    mail += "Some text of the mail, line " + std::to_string(i) + ".\r<IMG ID=\"p" + std::to_string(i) +
            "\" WIDTH=200 HEIGHT=150 DATASIZE=\"" + std::to_string(smallBytes.size()) + "\">\r";
  mail += "</HTML><BINARY><DATA ID=\"bg\">" + tileBytes + "</DATA>";
  for (int i = 0; i < 3; i++) mail += "<DATA ID=\"p" + std::to_string(i) + "\">" + smallBytes + "</DATA>";
  mail += "</BINARY>";
  AppendMarkup(v, w, mail.data(), static_cast<uint32_t>(mail.size()), 0, 1);
  FlushPendingMarkup(v);
  std::vector<uint8_t> screen(40 + 800 * 600 * 3);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(screen.data());
  h->biSize = 40;
  h->biWidth = 800;
  h->biHeight = 600;
  h->biPlanes = 1;
  h->biBitCount = 24;
  HDC dc = GetDC(w);
  const auto paint = [&] {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
  };
  const auto blit = [&] {
    StretchDIBits(dc, 0, 0, 800, 600, 0, 0, 800, 600, screen.data() + 40, reinterpret_cast<BITMAPINFO*>(h),
                  DIB_RGB_COLORS, SRCCOPY);
  };
  ratiobench::PrintRow("painting a mail screen / one StretchDIBits", ratiobench::Interleaved(paint, blit),
                       "(target at most 5)");
  ReleaseDC(w, dc);
  DestroyWindow(w);
  return 0;
}
