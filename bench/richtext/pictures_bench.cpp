// Timing program for pictures in views.
//
// 1. A progressive JPEG of about 1 MB (made by ImageMagick) framed in a
//    binary section and handed to a read-only view in 2048-byte pieces,
//    through the router and the player, beside `djpeg` decoding the same
//    file. Target: at most 2 times.
// 2. Painting one screen of a mail view (tiled background, a header band,
//    three pictures and text) into the off-screen bitmap, beside one
//    StretchDIBits of a screen-sized picture. Target: at most 5 times.
//
// Prints each figure (median of several runs) and the ratios.
#include <unistd.h>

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
#include "bench_timing.h"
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
  char dir[] = "/tmp/richbenchXXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string jpg = std::string(dir) + "/big.jpg";
  const std::string tile = std::string(dir) + "/tile.bmp";
  const std::string small = std::string(dir) + "/small.jpg";
  if (std::system(("convert -size 1400x1000 plasma:fractal -seed 5 -interlace JPEG -quality 97 " + jpg).c_str()) != 0 ||
      std::system(("convert -size 64x64 pattern:checkerboard -type truecolor BMP3:" + tile).c_str()) != 0 ||
      std::system(("convert -size 200x150 gradient:red-blue " + small).c_str()) != 0) {
    std::fprintf(stderr, "ImageMagick is needed\n");
    return 1;
  }
  const std::string bytes = ReadAll(jpg);
  const std::string markup = Framed("big", bytes, 1400, 1000);

  const double ours = Median(5, [&] {
    RichView* v = nullptr;
    HWND w = MakeView(&v, true);
    for (size_t at = 0; at < markup.size(); at += 2048)
      AppendMarkup(v, w, markup.data() + at, static_cast<uint32_t>(std::min<size_t>(2048, markup.size() - at)), 0, 1);
    FlushPendingMarkup(v);
    DestroyWindow(w);
  });
  const double djpeg = Median(5, [&] { (void)std::system(("djpeg -bmp " + jpg + " > /dev/null").c_str()); });
  std::printf("progressive JPEG %zu bytes, 2048-byte pieces: %.1f ms; djpeg: %.1f ms; ratio %.2f (target <= 2)\n",
              bytes.size(), ours * 1000, djpeg * 1000, ours / djpeg);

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
  const double paint = Median(21, [&] {
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
  });
  std::vector<uint8_t> screen(40 + 800 * 600 * 3);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(screen.data());
  h->biSize = 40;
  h->biWidth = 800;
  h->biHeight = 600;
  h->biPlanes = 1;
  h->biBitCount = 24;
  HDC dc = GetDC(w);
  const double blit = Median(21, [&] {
    StretchDIBits(dc, 0, 0, 800, 600, 0, 0, 800, 600, screen.data() + 40, reinterpret_cast<BITMAPINFO*>(h),
                  DIB_RGB_COLORS, SRCCOPY);
  });
  ReleaseDC(w, dc);
  std::printf("painting a mail screen: %.2f ms; one StretchDIBits of the screen: %.2f ms; ratio %.2f (target <= 5)\n",
              paint * 1000, blit * 1000, paint / blit);
  DestroyWindow(w);
  (void)std::system((std::string("rm -rf ") + dir).c_str());
  return 0;
}
