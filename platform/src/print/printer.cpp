// The built-in printer: printer DCs draw on a white Letter page at 300 dpi
// held in a DIB section; every finished page is written as a PNG file
// <doc>-<page>.png into the output folder, and the text drawn on it as
// <doc>-<page>.txt beside it.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "internal/paths.h"
#include "plat/commdlg.h"
#include "plat/snapshot.h"
#include "windows.h"

namespace {

constexpr int kWidth = 2550;   // 8.5 in at 300 dpi
constexpr int kHeight = 3300;  // 11 in
constexpr int kDpi = 300;
constexpr DWORD kErrorInvalidLevel = 124;

struct Printer {
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldBitmap = nullptr;
  ABORTPROC abort = nullptr;
  bool inDoc = false;
  bool inPage = false;
  bool band = false;  // NEXTBAND has handed out the page's one band
  std::string doc;
  int page = 0;  // pages finished in this document
  std::vector<std::string> written;
};

std::mutex g_lock;
std::map<HDC, Printer>& Printers() {
  static std::map<HDC, Printer> printers;
  return printers;
}
std::string& OutputDirSetting() {
  static std::string dir;
  return dir;
}
std::string& OutputDirShown() {
  static std::string dir;
  return dir;
}
std::string& LastPage() {
  static std::string path;
  return path;
}
int g_nextJob = 1;

// The text drawn on the page each printer DC holds, one line per drawing
// call. Its own lock, taken last and never while calling into the drawing
// code, because text is noted from inside drawing calls.
std::mutex g_textLock;
std::map<HDC, std::string>& PageTexts() {
  static std::map<HDC, std::string> texts;
  return texts;
}

void ForgetText(HDC dc) {
  std::lock_guard<std::mutex> guard(g_textLock);
  PageTexts().erase(dc);
}

// The printer of dc. A DC deleted since (its handle may now name another
// DC) no longer holds the page bitmap: its entry and page are dropped.
Printer* Find(HDC dc) {
  auto it = Printers().find(dc);
  if (it == Printers().end()) return nullptr;
  if (GetCurrentObject(dc, OBJ_BITMAP) != (HGDIOBJ)it->second.bitmap) {
    DeleteObject(it->second.bitmap);
    Printers().erase(it);
    ForgetText(dc);
    return nullptr;
  }
  return &it->second;
}

std::string OutputDir() {
  std::string dir = OutputDirSetting();
  if (dir.empty()) return plat::WindowsDirHost() + "/PRINTED";
  if (dir[0] == '/') return dir;
  std::string host;
  if (!plat::MapToHost(dir.c_str(), host)) return plat::WindowsDirHost() + "/PRINTED";
  return host;
}

// The document's name as a file name: characters that could name another
// folder or are not portable become '_'.
std::string FileNameOf(const std::string& doc) {
  std::string out;
  for (char c : doc) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == ' ' || c == '-' || c == '_' || c == '.';
    out += ok ? c : '_';
  }
  while (!out.empty() && out[0] == '.') out[0] = '_';
  if (out.empty()) out = "Untitled";
  return out;
}

void ClearPage(HDC dc) {
  RECT r = {0, 0, kWidth, kHeight};
  FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
  std::lock_guard<std::mutex> guard(g_textLock);
  PageTexts()[dc].clear();
}

// The page's text record beside its picture; false when it cannot be
// written.
bool WritePageText(HDC dc, const std::string& path) {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(g_textLock);
    text = PageTexts()[dc];
  }
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  return fclose(f) == 0 && ok;
}

// Writes the page and its text; false when a file cannot be written.
bool WritePage(HDC dc, Printer* p) {
  std::string dir = OutputDir();
  mkdir(dir.c_str(), 0777);
  char name[32];
  snprintf(name, sizeof name, "-%d", p->page + 1);
  std::string base = dir + "/" + FileNameOf(p->doc) + name;
  std::string path = base + ".png";
  if (!plat::SnapshotBitmapToPng(p->bitmap, path)) return false;
  p->written.push_back(path);
  if (!WritePageText(dc, base + ".txt")) return false;
  p->written.push_back(base + ".txt");
  p->page++;
  LastPage() = path;
  return true;
}

// The default printer line of WIN.INI, written when it is missing.
void EnsureDefaultPrinter() {
  char value[128] = "";
  GetProfileString("windows", "device", "", value, sizeof value);
  if (!value[0]) WriteProfileString("windows", "device", QEL_PRINTER_NAME ",winspool,FILE:");
}

}  // namespace

namespace plat {

void PrinterNoteText(HDC dc, int x, int y, const char* text, int length) {
  std::lock_guard<std::mutex> guard(g_textLock);
  auto it = PageTexts().find(dc);
  // A DC that stopped being a printer's (its handle taken over before the
  // printer noticed) cannot make the record grow without end.
  constexpr size_t kMaxPageText = 4u << 20;
  if (it == PageTexts().end() || length <= 0 || it->second.size() > kMaxPageText) return;
  // One line: the place, then the text with line breaks, tabs and
  // backslashes written as escapes so that it stays on its line.
  std::string& out = it->second;
  out += std::to_string(x) + " " + std::to_string(y) + " ";
  for (int i = 0; i < length; ++i) {
    char c = text[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  out += '\n';
}

bool PrinterIsName(const char* driver, const char* device) {
  return (driver && (!lstrcmpi(driver, "WINSPOOL") || !lstrcmpi(driver, QEL_PRINTER_NAME))) ||
         (device && !lstrcmpi(device, QEL_PRINTER_NAME));
}

HDC PrinterCreateDc() {
  EnsureDefaultPrinter();
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return nullptr;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kWidth;
  bi.bmiHeader.biHeight = -kHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) {
    DeleteDC(dc);
    return nullptr;
  }
  Printer p;
  p.bitmap = bmp;
  p.oldBitmap = SelectObject(dc, bmp);
  ClearPage(dc);
  std::lock_guard<std::mutex> guard(g_lock);
  Printers()[dc] = p;
  return dc;
}

bool PrinterDeviceCaps(HDC dc, int index, int* value) {
  {
    std::lock_guard<std::mutex> guard(g_lock);
    if (!Find(dc)) return false;
  }
  int v = 0;
  switch (index) {
    case TECHNOLOGY: v = DT_RASPRINTER; break;
    case HORZSIZE: v = kWidth * 254 / (kDpi * 10); break;
    case VERTSIZE: v = kHeight * 254 / (kDpi * 10); break;
    case HORZRES: case PHYSICALWIDTH: v = kWidth; break;
    case VERTRES: case PHYSICALHEIGHT: v = kHeight; break;
    case LOGPIXELSX: case LOGPIXELSY: v = kDpi; break;
    case PHYSICALOFFSETX: case PHYSICALOFFSETY: v = 0; break;
    case BITSPIXEL: v = 24; break;
    case PLANES: v = 1; break;
    case NUMCOLORS: v = -1; break;
    case ASPECTX: case ASPECTY: v = kDpi; break;
    case ASPECTXY: v = 424; break;
    case RASTERCAPS:
      v = RC_BITBLT | RC_BANDING | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_BIGFONT |
          RC_STRETCHBLT | RC_STRETCHDIB;
      break;
    case CLIPCAPS: v = 1; break;
    case TEXTCAPS: v = 0x7E07; break;
    case CURVECAPS: case POLYGONALCAPS: v = 0xFF; break;
    case LINECAPS: v = 0xFE; break;
    case DRIVERVERSION: v = 0x4000; break;
    default: v = 0; break;
  }
  *value = v;
  return true;
}

}  // namespace plat

int StartDoc(HDC dc, const DOCINFO* info) {
  std::lock_guard<std::mutex> guard(g_lock);
  Printer* p = Find(dc);
  if (!p || p->inDoc) {
    SetLastError(p ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return SP_ERROR;
  }
  p->inDoc = true;
  p->inPage = false;
  p->page = 0;
  p->written.clear();
  p->doc = info && info->lpszDocName ? info->lpszDocName : "";
  return g_nextJob++;
}

int StartPage(HDC dc) {
  std::lock_guard<std::mutex> guard(g_lock);
  Printer* p = Find(dc);
  if (!p || !p->inDoc) return SP_ERROR;
  p->inPage = true;
  p->band = false;
  ClearPage(dc);
  return 1;
}

int EndPage(HDC dc) {
  ABORTPROC abort = nullptr;
  {
    std::lock_guard<std::mutex> guard(g_lock);
    Printer* p = Find(dc);
    if (!p || !p->inPage) return SP_ERROR;
    p->inPage = false;
    if (!WritePage(dc, p)) return SP_OUTOFDISK;
    abort = p->abort;
  }
  // The job's abort procedure runs between pages, as the spooler calls it.
  if (abort && !abort(dc, 0)) {
    AbortDoc(dc);
    return SP_APPABORT;
  }
  return 1;
}

int EndDoc(HDC dc) {
  std::lock_guard<std::mutex> guard(g_lock);
  Printer* p = Find(dc);
  if (!p || !p->inDoc) return SP_ERROR;
  if (p->inPage) WritePage(dc, p);
  p->inDoc = p->inPage = false;
  return 1;
}

int AbortDoc(HDC dc) {
  std::lock_guard<std::mutex> guard(g_lock);
  Printer* p = Find(dc);
  if (!p || !p->inDoc) return SP_ERROR;
  // An aborted job is thrown away with the pages it had printed.
  for (const std::string& f : p->written) remove(f.c_str());
  p->written.clear();
  p->inDoc = p->inPage = false;
  return 1;
}

int SetAbortProc(HDC dc, ABORTPROC proc) {
  std::lock_guard<std::mutex> guard(g_lock);
  Printer* p = Find(dc);
  if (!p) return SP_ERROR;
  p->abort = proc;
  return 1;
}

int Escape(HDC dc, int escape, int inCount, LPCSTR in, void* out) {
  switch (escape) {
    case QUERYESCSUPPORT: {
      if (!in || inCount < (int)sizeof(int)) return 0;
      int which;
      memcpy(&which, in, sizeof which);
      return which == NEWFRAME || which == ABORTDOC || which == NEXTBAND ||
             which == SETABORTPROC || which == STARTDOC || which == ENDDOC ||
             which == QUERYESCSUPPORT || which == GETPHYSPAGESIZE || which == GETPRINTINGOFFSET;
    }
    case SETABORTPROC: return SetAbortProc(dc, (ABORTPROC)(void*)in);
    case STARTDOC: {
      std::string name = in ? std::string(in, inCount > 0 ? strnlen(in, (size_t)inCount) : strlen(in)) : "";
      DOCINFO di = {};
      di.cbSize = sizeof di;
      di.lpszDocName = name.c_str();
      int r = StartDoc(dc, &di);
      return r > 0 && StartPage(dc) > 0 ? r : SP_ERROR;
    }
    case NEWFRAME: {
      int r = EndPage(dc);
      return r > 0 ? StartPage(dc) : r;
    }
    case ENDDOC: {
      {
        std::lock_guard<std::mutex> guard(g_lock);
        Printer* p = Find(dc);
        // A page begun by STARTDOC or NEWFRAME and never drawn on via
        // NEXTBAND is not printed.
        if (p && p->inPage && !p->band) p->inPage = false;
      }
      return EndDoc(dc);
    }
    case ABORTDOC: return AbortDoc(dc);
    case NEXTBAND: {
      if (!out) return SP_ERROR;
      bool first;
      {
        std::lock_guard<std::mutex> guard(g_lock);
        Printer* p = Find(dc);
        if (!p || !p->inDoc) return SP_ERROR;
        if (!p->inPage) {
          p->inPage = true;
          ClearPage(dc);
        }
        first = !p->band;
        p->band = !p->band;
      }
      RECT* r = (RECT*)out;
      if (first) {
        *r = {0, 0, kWidth, kHeight};
        return 1;
      }
      *r = {0, 0, 0, 0};
      int e = EndPage(dc);
      return e > 0 ? 1 : e;
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (!out) return 0;
      POINT* pt = (POINT*)out;
      *pt = escape == GETPHYSPAGESIZE ? POINT{kWidth, kHeight} : POINT{0, 0};
      return 1;
    }
    default: return 0;
  }
}

BOOL EnumPrinters(DWORD flags, LPSTR name, DWORD level, LPBYTE buf, DWORD size, LPDWORD needed,
                  LPDWORD returned) {
  EnsureDefaultPrinter();
  if (needed) *needed = 0;
  if (returned) *returned = 0;
  if (level != 1 && level != 4 && level != 5) {
    SetLastError(kErrorInvalidLevel);
    return FALSE;
  }
  // A named server or printer that is not this one lists nothing.
  if ((flags & PRINTER_ENUM_NAME) && name && *name && lstrcmpi(name, QEL_PRINTER_NAME)) return TRUE;
  if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_DEFAULT | PRINTER_ENUM_NAME |
                 PRINTER_ENUM_CONNECTIONS))) {
    return TRUE;
  }
  const char* strings[3] = {QEL_PRINTER_NAME, "FILE:", ""};
  const char* desc = QEL_PRINTER_NAME ",Qelora Printer Driver,FILE:";
  size_t rec = level == 1 ? sizeof(PRINTER_INFO_1) : level == 4 ? sizeof(PRINTER_INFO_4) : sizeof(PRINTER_INFO_5);
  size_t text = level == 1 ? strlen(desc) + 1 + strlen(strings[0]) + 1 + 1 : strlen(strings[0]) + 1 + strlen(strings[1]) + 1;
  DWORD need = (DWORD)(rec + text);
  if (needed) *needed = need;
  if (!buf || size < need) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  char* s = (char*)buf + rec;
  auto put = [&](const char* v) {
    char* at = s;
    memcpy(s, v, strlen(v) + 1);
    s += strlen(v) + 1;
    return at;
  };
  if (level == 1) {
    auto* p = (PRINTER_INFO_1*)buf;
    p->Flags = 0x00800000;  // PRINTER_ENUM_ICON8: a printer
    p->pDescription = put(desc);
    p->pName = put(strings[0]);
    p->pComment = put("");
  } else if (level == 4) {
    auto* p = (PRINTER_INFO_4*)buf;
    p->pPrinterName = put(strings[0]);
    p->pServerName = nullptr;
    p->Attributes = PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL;
  } else {
    auto* p = (PRINTER_INFO_5*)buf;
    p->pPrinterName = put(strings[0]);
    p->pPortName = put(strings[1]);
    p->Attributes = PRINTER_ATTRIBUTE_DEFAULT | PRINTER_ATTRIBUTE_LOCAL;
    p->DeviceNotSelectedTimeout = 15000;
    p->TransmissionRetryTimeout = 45000;
  }
  if (returned) *returned = 1;
  return TRUE;
}

void QelPrinterSetOutputDir(const char* dir) {
  std::lock_guard<std::mutex> guard(g_lock);
  OutputDirSetting() = dir ? dir : "";
}

const char* QelPrinterOutputDir(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  OutputDirShown() = OutputDir();
  return OutputDirShown().c_str();
}

const char* QelPrinterLastPage(void) {
  std::lock_guard<std::mutex> guard(g_lock);
  return LastPage().c_str();
}
