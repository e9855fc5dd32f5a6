/* An outside application for the external interface tool's tests. It talks
 * to the client through the hidden window "_QEL_EXAPI" as an installed
 * application does, and writes what it did and what it received, one line
 * each, to the file named by QEL_OUTSIDE_APP_LOG.
 *
 *   (no argument or launch text)   the application: it pings, asks whether
 *       the client is online and where it lives, sends a value, has a second
 *       process attach to it, then answers what the tool sends until it is
 *       closed or QEL_OUTSIDE_APP_LINGER ms (default 3000) have passed;
 *   -ATTACH <pid>                   the second process: it attaches to the
 *       application <pid>, lives QEL_OUTSIDE_APP_CHILD ms (default 1500);
 *   -UNINSTALL                      the uninstaller: it notes that it ran;
 *   run under a name holding "setup": the setup program: it notes its
 *       folder and ends after 200 ms.
 *
 * QEL_OUTSIDE_APP_RUNTIME names the folder where the client's windows are
 * found; QEL_OUTSIDE_APP_ID the application id it asks its folder for;
 * QEL_OUTSIDE_APP_VALUE the value it sends (default 1234). */
#include <ctype.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "window_calls.h"

/* What an outside application knows of the client's hidden window: its
 * class, the messages it answers and the copy-data kinds, as the interface
 * of installed applications gives them (written here on their own, so that
 * a wrong number in the tool's header shows as a failed exchange). */
#define EXAPI_WINDOW_CLASS "_QEL_EXAPI"
#define EXAPI_WM_PING 3524
#define EXAPI_WM_SEND_VALUE 3526
#define EXAPI_WM_IS_ONLINE 3625
#define EXAPI_WM_GET_APP_PATH 5424
#define EXAPI_CD_ATTACH 5425
#define EXAPI_CD_APP_PATH 5350
#define EXAPI_CD_LAUNCH_ARGS 5345

extern char** environ;

static int g_closed = 0;

static void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
#include <stdarg.h>
static void Note(const char* format, ...) {
  const char* path = getenv("QEL_OUTSIDE_APP_LOG");
  if (path == NULL) return;
  FILE* f = fopen(path, "a");
  if (f == NULL) return;
  va_list args;
  va_start(args, format);
  fprintf(f, "%d ", (int)getpid());
  vfprintf(f, format, args);
  va_end(args);
  fputc('\n', f);
  fclose(f);
}

static long EnvNumber(const char* name, long fallback) {
  const char* text = getenv(name);
  return text != NULL && *text != '\0' ? strtol(text, NULL, 0) : fallback;
}

static long NowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long)(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

static LRESULT AppProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const COPYDATASTRUCT* data = (const COPYDATASTRUCT*)lParam;
    const char* text = data->cbData > 0 && data->lpData != NULL ? (const char*)data->lpData : "";
    switch (data->dwData) {
      case EXAPI_CD_APP_PATH:
        Note("path %.*s", (int)(data->cbData > 0 ? data->cbData - 1 : 0), text);
        return 1;
      case EXAPI_CD_LAUNCH_ARGS:
        Note("launch %.*s", (int)(data->cbData > 0 ? data->cbData - 1 : 0), text);
        return 1;
      default:
        Note("notify %lu", (unsigned long)data->dwData);
        return 1;
    }
  }
  if (msg == WM_CLOSE) {
    g_closed = 1;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

static HWND FindClient(void) {
  const long end = NowMs() + 5000;
  for (;;) {
    HWND client = FindWindow(EXAPI_WINDOW_CLASS, NULL);
    if (client != NULL || NowMs() > end) return client;
    usleep(20000);
  }
}

static void Pump(long ms) {
  const long end = NowMs() + ms;
  MSG m;
  while (!g_closed && NowMs() < end) {
    while (PeekMessage(&m, NULL, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    usleep(5000);
  }
}

static int Lower(const char* text, const char* part) {
  char buffer[512];
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < sizeof buffer; ++i) buffer[i] = (char)tolower((unsigned char)text[i]);
  buffer[i] = '\0';
  return strstr(buffer, part) != NULL;
}

static int Attach(long parent) {
  HWND client = FindClient();
  if (client == NULL) return 3;
  uint32_t request[4] = {0, (uint32_t)parent, 0, 0};
  COPYDATASTRUCT data = {EXAPI_CD_ATTACH, sizeof request, request};
  Note("attach %ld", (long)SendMessage(client, WM_COPYDATA, 0, (LPARAM)&data));
  Pump(EnvNumber("QEL_OUTSIDE_APP_CHILD", 1500));
  return 0;
}

int main(int argc, char** argv) {
  const char* runtime = getenv("QEL_OUTSIDE_APP_RUNTIME");
  if (runtime != NULL) QelScreenSetRuntimeDir(runtime);
  const char* base = strrchr(argv[0], '/');
  base = base != NULL ? base + 1 : argv[0];
  if (Lower(base, "setup")) {
    char cwd[512] = "";
    if (getcwd(cwd, sizeof cwd) == NULL) cwd[0] = '\0';
    Note("setup %s", cwd);
    usleep(200000);
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "-UNINSTALL") == 0) {
    Note("uninstall");
    return 0;
  }
  if (argc >= 3 && strcmp(argv[1], "-ATTACH") == 0) return Attach(strtol(argv[2], NULL, 10));

  char args[512] = "";
  for (int i = 1; i < argc; ++i) {
    strncat(args, argv[i], sizeof args - strlen(args) - 2);
    if (i + 1 < argc) strcat(args, " ");
  }
  Note("args %s", args);
  WNDCLASS wc;
  memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = AppProc;
  wc.lpszClassName = "QelOutsideApp";
  if (RegisterClass(&wc) == 0) return 11;
  HWND own = CreateWindowEx(0, "QelOutsideApp", "Outside App", WS_POPUP, 0, 0, 10, 10, NULL, NULL, NULL, NULL);
  if (own == NULL) return 12;
  HWND client = FindClient();
  if (client == NULL) {
    Note("no client");
    return 13;
  }
  Note("ping %ld", (long)SendMessage(client, EXAPI_WM_PING, 0, 0));
  Note("online %ld", (long)SendMessage(client, EXAPI_WM_IS_ONLINE, 0, 0));
  Note("getpath %ld", (long)SendMessage(client, EXAPI_WM_GET_APP_PATH, (WPARAM)own,
                                        (LPARAM)EnvNumber("QEL_OUTSIDE_APP_ID", 0)));
  Note("value %ld", (long)SendMessage(client, EXAPI_WM_SEND_VALUE, 0, (LPARAM)EnvNumber("QEL_OUTSIDE_APP_VALUE", 1234)));

  /* A second process of the application attaches itself. */
  char pid[16];
  snprintf(pid, sizeof pid, "%d", (int)getpid());
  char self[1024];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  char* childArgs[] = {self, "-ATTACH", pid, NULL};
  pid_t child = 0;
  if (n > 0 && posix_spawn(&child, self, NULL, NULL, childArgs, environ) == 0) Note("spawned %d", (int)child);

  Pump(EnvNumber("QEL_OUTSIDE_APP_LINGER", 3000));
  Note("end");
  DestroyWindow(own);
  return 0;
}
