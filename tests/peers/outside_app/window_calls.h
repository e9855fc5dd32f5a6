/* The calls of the client's window library that this outside application
 * uses, declared for a C program as such a program declares what it links:
 * the types have the library's widths (handles and message parameters are
 * pointer-sized, numbers keep their width). */
#ifndef OUTSIDE_APP_WINDOW_CALLS_H
#define OUTSIDE_APP_WINDOW_CALLS_H

#include <stdint.h>

typedef void* HWND;
typedef void* HANDLE;
typedef unsigned int UINT;
typedef uint32_t DWORD;
typedef int BOOL;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

typedef struct {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HANDLE hInstance;
  HANDLE hIcon;
  HANDLE hCursor;
  HANDLE hbrBackground;
  const char* lpszMenuName;
  const char* lpszClassName;
} WNDCLASS;

typedef struct {
  int32_t x, y;
} POINT;

typedef struct {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG;

typedef struct {
  uintptr_t dwData;
  DWORD cbData;
  void* lpData;
} COPYDATASTRUCT;

#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_COPYDATA 0x004A
#define WS_POPUP 0x80000000u
#define PM_REMOVE 0x0001

uint16_t RegisterClass(const WNDCLASS* wc);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HANDLE menu, HANDLE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND FindWindow(const char* className, const char* windowName);
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
LRESULT DispatchMessage(const MSG* msg);
void QelScreenSetRuntimeDir(const char* hostPath);

#endif
