// Window longs (GWL_* and extra bytes), CallWindowProc, properties and
// window text.
#include <algorithm>
#include <cstring>

#include "user/user_deps.h"
#include "user/user_internal.h"

using namespace user;

// ---------------------------------------------------------------------------
// Window longs.

namespace {

// Keeps what a window stores for its callers: fields, extra bytes, named properties and title. The
// six long and word forms all end in WndField, which reads the old value and, when set is not
// null, writes the new one under the same lock; width matters only for extra bytes, since a
// negative index handles a whole field. Properties are a list in Wnd, searched under the lock.
// Code that may call out, such as SetParent, enumeration callbacks and the text messages, runs
// after the lock taken here is released. Windows of other processes are answered from their
// recorded styles and title.
bool WndField(HWND hwnd, int index, LONG_PTR* value, const LONG_PTR* set, size_t width) {
  HWND newParent = nullptr;
  bool styleChange = false;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    // A window of another process shows its styles as the last walk of
    // that process's windows saw them, and changes nothing.
    if (w && w->remote && !set && (index == GWL_STYLE || index == GWL_EXSTYLE)) {
      *value = static_cast<LONG>(index == GWL_STYLE ? w->style : w->exStyle);
      // Zero is a valid field value, so success clears the last error; a caller tells a stored 0
      // from a failure by it.
      SetLastError(0);
      return true;
    }
    if (!w || w->remote) {
      if (w) SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (index >= 0) {
      // The whole item must fit: with 8 extra bytes and width 4, index 4 passes (4 + 4 = 8) and
      // index 5 is refused.
      if (size_t(index) + width > w->extra.size()) {
        SetLastError(ERROR_INVALID_INDEX);
        return false;
      }
      LONG_PTR old = 0;
      memcpy(&old, &w->extra[size_t(index)], width);
      // Widens with the sign, so four bytes of FF read back as -1, as the LONG forms expect.
      if (width == 4) old = static_cast<LONG>(old);
      if (width == 2) old = static_cast<WORD>(old);
      if (set) memcpy(&w->extra[size_t(index)], set, width);
      *value = old;
      SetLastError(0);
      return true;
    }
    LONG_PTR old = 0;
    switch (index) {
      case GWL_WNDPROC: old = reinterpret_cast<LONG_PTR>(w->proc);
        if (set) w->proc = reinterpret_cast<WNDPROC>(*set);
        break;
      case GWL_HINSTANCE: old = reinterpret_cast<LONG_PTR>(w->instance);
        if (set) w->instance = reinterpret_cast<HINSTANCE>(*set);
        break;
      case GWL_HWNDPARENT:
        old = reinterpret_cast<LONG_PTR>((w->style & WS_CHILD) ? w->parent : w->owner);
        if (set) {
          if (w->style & WS_CHILD) {
            // Only noted here; SetParent is called below, once the guard's block has ended.
            newParent = reinterpret_cast<HWND>(*set);
          } else {
            w->owner = *set ? TopLevelOf(reinterpret_cast<HWND>(*set)) : nullptr;
          }
        }
        break;
      case GWL_STYLE: old = static_cast<LONG>(w->style);
        if (set) {
          // Visibility is kept by ShowWindow; the rest changes at once.
          DWORD keep = w->style & WS_VISIBLE;
          w->style = (DWORD(*set) & ~DWORD(WS_VISIBLE)) | keep;
          // A style write can turn the visible bit on, but a window already visible keeps it even
          // when the new style lacks it.
          if ((DWORD(*set) & WS_VISIBLE) && !keep) w->style |= WS_VISIBLE;
          styleChange = true;
        }
        break;
      case GWL_EXSTYLE: old = static_cast<LONG>(w->exStyle);
        if (set) {
          w->exStyle = DWORD(*set);
          styleChange = true;
        }
        break;
      case GWL_USERDATA: old = w->userData;
        if (set) w->userData = *set;
        break;
      case GWL_ID: old = w->id;
        if (set) w->id = *set;
        break;
      default:
        SetLastError(ERROR_INVALID_INDEX);
        return false;
    }
    *value = old;
    SetLastError(0);
  }
  (void)styleChange;
  if (newParent) SetParent(hwnd, newParent);
  return true;
}

// The long forms ask this before WndField, which has no such check of its own.
bool WndPtrIndex(int index) {
  return index == GWL_WNDPROC || index == GWL_HINSTANCE || index == GWL_USERDATA;
}

}  // namespace

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return WndField(hwnd, index, &v, nullptr, sizeof(LONG_PTR)) ? v : 0;
}

// Returns the previous value; 0 means either a failure or an old value of 0, told apart by the
// last error.
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  LONG_PTR v = 0;
  return WndField(hwnd, index, &v, &value, sizeof(LONG_PTR)) ? v : 0;
}

// The 32-bit forms refuse the fields that hold pointers (use the Ptr forms):
// a pointer cut to 32 bits would be called or dereferenced later.
LONG GetWindowLong(HWND hwnd, int index) {
  if (WndPtrIndex(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v = 0;
  return WndField(hwnd, index, &v, nullptr, 4) ? static_cast<LONG>(v) : 0;
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  if (WndPtrIndex(index)) {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR v = 0, nv = value;
  if (index >= 0) {
    // WndField copies the first four bytes of nv into the extra bytes, so the value must lie at
    // its start.
    nv = 0;
    memcpy(&nv, &value, 4);
  } else if (index == GWL_STYLE || index == GWL_EXSTYLE) {
    // Styles are bit masks and are widened without the sign; other fields keep it, so an id of -1
    // stays -1 in the wider field.
    nv = static_cast<LONG_PTR>(static_cast<DWORD>(value));
  }
  return WndField(hwnd, index, &v, &nv, 4) ? static_cast<LONG>(v) : 0;
}

WORD GetWindowWord(HWND hwnd, int index) {
  LONG_PTR v = 0;
  return WndField(hwnd, index, &v, nullptr, 2) ? WORD(v) : 0;
}

WORD SetWindowWord(HWND hwnd, int index, WORD value) {
  LONG_PTR v = 0, nv = 0;
  memcpy(&nv, &value, 2);
  // A negative index stores nv as a whole field rather than copying two bytes, so it takes the
  // number itself.
  if (index < 0) nv = value;
  return WndField(hwnd, index, &v, &nv, 2) ? WORD(v) : 0;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------
// Properties.

namespace {

// Turns an atom into text, so atom 5 and the string "#5" name the same property. The name must not
// be null, which callers test first: null counts as a resource number and would become "#0".
std::string PropKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(LOWORD(name));
  return name;
}

}  // namespace

BOOL SetProp(HWND hwnd, LPCSTR name, HANDLE data) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return FALSE;
  std::string key = PropKey(name);
  // Names match without regard to case. A match keeps its place and its first spelling and only
  // takes the new data, so a name is listed once.
  for (Prop& p : w->props) {
    if (EqualNoCase(p.name, key.c_str())) {
      p.data = data;
      return TRUE;
    }
  }
  w->props.push_back({key, data});
  return TRUE;
}

// Null means no such property, or one whose stored data is null.
HANDLE GetProp(HWND hwnd, LPCSTR name) {
  if (!name) return nullptr;
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return nullptr;
  std::string key = PropKey(name);
  for (Prop& p : w->props)
    if (EqualNoCase(p.name, key.c_str())) return p.data;
  return nullptr;
}

HANDLE RemoveProp(HWND hwnd, LPCSTR name) {
  if (!name) return nullptr;
  Guard g(Lock());
  Wnd* w = Get(hwnd);
  if (!w) return nullptr;
  std::string key = PropKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (EqualNoCase(it->name, key.c_str())) {
      // Taken before the erase, which ends the entry's life. The handle goes back to the caller
      // and is not freed here.
      HANDLE d = it->data;
      w->props.erase(it);
      return d;
    }
  }
  return nullptr;
}

// Walks a copy taken under the lock, so the callback may add or remove properties without
// upsetting the loop. Returns -1 for no window, no callback or no properties, else the callback's
// last result; a result of 0 stops the walk.
int EnumPropsEx(HWND hwnd, PROPENUMPROCEX fn, LPARAM lParam) {
  std::vector<Prop> copy;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w || !fn) return -1;
    copy = w->props;
  }
  if (copy.empty()) return -1;
  int last = -1;
  // Newest first, as Windows lists them.
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    std::string name = it->name;
    // Undoes PropKey: "#5" goes to the callback as atom 5, other names as text that lives only for
    // the call.
    LPSTR arg = name[0] == '#' ? MAKEINTATOM(atoi(name.c_str() + 1)) : name.data();
    last = fn(hwnd, arg, it->data, ULONG_PTR(lParam));
    if (!last) break;
  }
  return last;
}

int EnumProps(HWND hwnd, PROPENUMPROC fn) {
  std::vector<Prop> copy;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w || !fn) return -1;
    copy = w->props;
  }
  if (copy.empty()) return -1;
  int last = -1;
  for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
    std::string name = it->name;
    LPCSTR arg = name[0] == '#' ? MAKEINTATOM(atoi(name.c_str() + 1)) : name.c_str();
    last = fn(hwnd, arg, it->data);
    if (!last) break;
  }
  return last;
}

// ---------------------------------------------------------------------------
// Text.

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  {
    // Held only for the check, so the window procedure does not run under this guard.
    Guard g(Lock());
    if (!Get(hwnd)) return FALSE;
  }
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE
                                                                                      : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) {
      buffer[0] = 0;
      return 0;
    }
    // Another process's window is not asked (its text would come back
    // through a pointer): its title as the last walk saw it, as Windows
    // answers from its own record.
    if (w->remote) {
      // One byte is kept for the zero: with size 5, "Window" gives "Wind" and the result 4.
      size_t n = std::min(w->text.size(), size_t(size - 1));
      memcpy(buffer, w->text.data(), n);
      buffer[n] = 0;
      return static_cast<int>(n);
    }
  }
  // Leaves an empty string if the window procedure writes nothing.
  buffer[0] = 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
  {
    Guard g(Lock());
    Wnd* w = Get(hwnd);
    if (!w) return 0;
    if (w->remote) return static_cast<int>(w->text.size());
  }
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
