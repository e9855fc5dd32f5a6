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
 *   -UNINSTALL                      the uninstaller: it notes that it ran
 *       and, with QEL_OUTSIDE_APP_UNINSTALL_FAILS set, reports that it
 *       failed (EXAPI_WM_UNINSTALL_FAILED, wParam 1);
 *   -FOREIGN <session>              a program the client did not start: it
 *       sends, then posts, the messages the tool posts to itself
 *       (EXAPI_WM_SETUP_ENDED, EXAPI_WM_APP_ENDED with the session id) and
 *       EXAPI_WM_UNINSTALL_FAILED (wParam 1); with QEL_OUTSIDE_APP_CLAIM
 *       its requests claim that process id as their sender;
 *   run under a name holding "setup": the setup program: it notes its
 *       folder and ends after 200 ms.
 *
 * QEL_OUTSIDE_APP_RUNTIME names the folder where the client's windows are
 * found; QEL_OUTSIDE_APP_ID the application id it asks its folder for;
 * QEL_OUTSIDE_APP_VALUE the value it sends (default 1234).
 *
 * It links nothing of the client's: it speaks the window-message protocol of
 * the runtime folder itself. Every process with top-level windows listens on
 * "<pid>.sock" there; a request is the magic "QELW" (u32), a kind (u8) and
 * the kind's fields, all little-endian:
 *   FIND (1)       u8 hasClass, u16 len, class, u8 hasTitle, u16 len, title;
 *                  answer u32 window (0: none)
 *   SEND/POST (2/3) u32 window, u32 msg, u64 wParam, u64 lParam,
 *                  u32 sender pid, u8 hasData [u64 kind, u32 size, bytes];
 *                  answer u8 delivered, i64 result
 *   LIST (4)       answer u32 count, per window u32 window, u32 style,
 *                  u32 exStyle, u16 len, class, u16 len, title
 * This process has one window ("QelOutsideApp", "Outside App"), number 1. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

/* What an outside application knows of the client's hidden window: its
 * class, the messages it answers and the copy-data kinds, as the interface
 * of installed applications gives them (written here on their own, so that
 * a wrong number in the tool's header shows as a failed exchange). */
#define EXAPI_WINDOW_CLASS "_QEL_EXAPI"
#define EXAPI_WM_PING 3524
#define EXAPI_WM_SETUP_ENDED 3525
#define EXAPI_WM_SEND_VALUE 3526
#define EXAPI_WM_UNINSTALL_FAILED 3527
#define EXAPI_WM_APP_ENDED 3528
#define EXAPI_WM_IS_ONLINE 3625
#define EXAPI_WM_GET_APP_PATH 5424
#define EXAPI_CD_ATTACH 5425
#define EXAPI_CD_APP_PATH 5350
#define EXAPI_CD_LAUNCH_ARGS 5345

#define WM_CLOSE 0x0010
#define WM_COPYDATA 0x004A
#define WS_POPUP 0x80000000u

#define WIRE_MAGIC 0x574C4551u /* "QELW" */
enum { KIND_FIND = 1, KIND_SEND = 2, KIND_POST = 3, KIND_LIST = 4 };
#define MAX_NAME 4096
#define MAX_DATA (1u << 20)
#define READ_TIMEOUT_MS 2000
#define SEND_TIMEOUT_MS 30000

#define OWN_WINDOW 1u
#define OWN_CLASS "QelOutsideApp"
#define OWN_TITLE "Outside App"

extern char** environ;

static char g_runtime[512];
static char g_socket[600];
static int g_listen = -1; /* only while this process has its window */
static int g_closed = 0;

static void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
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

/* ---- Frames ---------------------------------------------------------- */

typedef struct {
  unsigned char bytes[256];
  size_t size;
} Frame;

static void Put(Frame* f, uint64_t value, int width) {
  for (int i = 0; i < width && f->size < sizeof f->bytes; ++i) f->bytes[f->size++] = (unsigned char)(value >> (8 * i));
}

static void PutText(Frame* f, const char* text) {
  const size_t n = strlen(text);
  Put(f, n, 2);
  for (size_t i = 0; i < n && f->size < sizeof f->bytes; ++i) f->bytes[f->size++] = (unsigned char)text[i];
}

static uint64_t Get(const unsigned char* p, int width) {
  uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

static int WriteAll(int fd, const void* data, size_t n) {
  const char* p = data;
  while (n > 0) {
    const ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

/* Reads exactly n bytes; fails on a short stream or a peer that stalls. */
static int ReadAll(int fd, void* data, size_t n) {
  char* p = data;
  while (n > 0) {
    struct pollfd pf = {fd, POLLIN, 0};
    const int r = poll(&pf, 1, READ_TIMEOUT_MS);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return 0;
    const ssize_t got = recv(fd, p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    p += got;
    n -= (size_t)got;
  }
  return 1;
}

static int ReadNum(int fd, int width, uint64_t* value) {
  unsigned char b[8];
  if (!ReadAll(fd, b, (size_t)width)) return 0;
  *value = Get(b, width);
  return 1;
}

/* A name of a FIND request, and whether it is the given one. */
static int ReadName(int fd, const char* mine, int caseless, int* matches) {
  uint64_t present, len;
  char name[MAX_NAME + 1];
  if (!ReadNum(fd, 1, &present) || !ReadNum(fd, 2, &len) || len > MAX_NAME || !ReadAll(fd, name, (size_t)len)) return 0;
  name[len] = '\0';
  *matches = !present || (strlen(name) == len && (caseless ? strcasecmp(name, mine) : strcmp(name, mine)) == 0);
  return 1;
}

/* Only processes of this user may talk to it, as the folder's rule is. */
static int PeerIsUs(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

/* ---- This process's window -------------------------------------------- */

static void Answer(int fd, int delivered, int64_t result) {
  Frame f = {{0}, 0};
  Put(&f, delivered ? 1 : 0, 1);
  Put(&f, (uint64_t)result, 8);
  WriteAll(fd, f.bytes, f.size);
}

/* What the window does with a message; returns its result. */
static int64_t WindowProc(uint32_t msg, uint64_t dataKind, const char* data, uint32_t size) {
  if (msg == WM_CLOSE) {
    g_closed = 1;
    return 0;
  }
  if (msg != WM_COPYDATA) return 0;
  const int textLength = size > 0 ? (int)size - 1 : 0;
  if (dataKind == EXAPI_CD_APP_PATH) {
    Note("path %.*s", textLength, data);
  } else if (dataKind == EXAPI_CD_LAUNCH_ARGS) {
    Note("launch %.*s", textLength, data);
  } else {
    Note("notify %lu", (unsigned long)dataKind);
  }
  return 1;
}

static void ServeMessage(int fd, int post) {
  uint64_t window, msg, wParam, lParam, sender, hasData, kind = 0, size = 0;
  if (!ReadNum(fd, 4, &window) || !ReadNum(fd, 4, &msg) || !ReadNum(fd, 8, &wParam) || !ReadNum(fd, 8, &lParam) ||
      !ReadNum(fd, 4, &sender) || !ReadNum(fd, 1, &hasData)) {
    return;
  }
  char* data = NULL;
  if (hasData) {
    if (!ReadNum(fd, 8, &kind) || !ReadNum(fd, 4, &size) || size > MAX_DATA) return;
    data = calloc((size_t)size + 1, 1);
    if (data == NULL || !ReadAll(fd, data, (size_t)size)) {
      free(data);
      return;
    }
  }
  /* WM_COPYDATA comes only sent and with its data, as the protocol says. */
  if (window != OWN_WINDOW || (msg == WM_COPYDATA && (post || !hasData))) {
    Answer(fd, 0, 0);
  } else if (post) {
    Answer(fd, 1, 0);
    WindowProc((uint32_t)msg, kind, data, (uint32_t)size);
  } else {
    Answer(fd, 1, WindowProc((uint32_t)msg, kind, data, (uint32_t)size));
  }
  free(data);
}

static void Serve(int fd) {
  uint64_t magic, kind;
  if (!PeerIsUs(fd) || !ReadNum(fd, 4, &magic) || magic != WIRE_MAGIC || !ReadNum(fd, 1, &kind)) return;
  Frame f = {{0}, 0};
  if (kind == KIND_FIND) {
    int classMatches, titleMatches;
    if (!ReadName(fd, OWN_CLASS, 1, &classMatches) || !ReadName(fd, OWN_TITLE, 0, &titleMatches)) return;
    Put(&f, classMatches && titleMatches ? OWN_WINDOW : 0, 4);
  } else if (kind == KIND_LIST) {
    Put(&f, 1, 4);
    Put(&f, OWN_WINDOW, 4);
    Put(&f, WS_POPUP, 4);
    Put(&f, 0, 4);
    PutText(&f, OWN_CLASS);
    PutText(&f, OWN_TITLE);
  } else if (kind == KIND_SEND || kind == KIND_POST) {
    ServeMessage(fd, kind == KIND_POST);
    return;
  }
  WriteAll(fd, f.bytes, f.size);
}

static void ServeOne(void) {
  const int fd = accept4(g_listen, NULL, NULL, SOCK_CLOEXEC);
  if (fd < 0) return;
  Serve(fd);
  close(fd);
}

/* Answers what comes to the window for ms, or until it is closed. */
static void Pump(long ms) {
  const long end = NowMs() + ms;
  while (!g_closed && NowMs() < end) {
    struct pollfd pf = {g_listen, POLLIN, 0};
    if (g_listen < 0) {
      usleep(5000);
    } else if (poll(&pf, 1, 5) > 0) {
      ServeOne();
    }
  }
}

/* ---- The runtime folder ------------------------------------------------ */

static int UseRuntime(void) {
  const char* dir = getenv("QEL_OUTSIDE_APP_RUNTIME");
  const char* xdg = getenv("XDG_RUNTIME_DIR");
  if (dir != NULL && *dir != '\0') {
    snprintf(g_runtime, sizeof g_runtime, "%s", dir);
  } else if (xdg != NULL && *xdg != '\0') {
    snprintf(g_runtime, sizeof g_runtime, "%s/qelora", xdg);
  } else {
    snprintf(g_runtime, sizeof g_runtime, "/tmp/qelora-%u", (unsigned)getuid());
  }
  struct stat st;
  if (mkdir(g_runtime, 0700) != 0 && errno != EEXIST) return 0;
  return lstat(g_runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

static int SocketAddress(int pid, struct sockaddr_un* addr) {
  memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  const int n = snprintf(addr->sun_path, sizeof addr->sun_path, "%s/%d.sock", g_runtime, pid);
  return n > 0 && (size_t)n < sizeof addr->sun_path;
}

static void RemoveSocket(void) {
  if (g_socket[0] != '\0') unlink(g_socket);
}

static int StartListening(void) {
  struct sockaddr_un addr;
  if (!SocketAddress((int)getpid(), &addr)) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  unlink(addr.sun_path);
  const mode_t old = umask(077);
  const int bound = bind(fd, (struct sockaddr*)&addr, sizeof addr);
  umask(old);
  if (bound != 0 || listen(fd, 16) != 0) {
    close(fd);
    return 0;
  }
  snprintf(g_socket, sizeof g_socket, "%s", addr.sun_path);
  atexit(RemoveSocket);
  g_listen = fd;
  return 1;
}

/* Sends a request to process pid and reads an answer of size bytes; what
 * comes to this process's window meanwhile is answered, as the client may
 * send to it before it answers. */
static int Request(int pid, const Frame* frame, unsigned char* answer, size_t size, long timeoutMs) {
  struct sockaddr_un addr;
  if (!SocketAddress(pid, &addr)) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || !PeerIsUs(fd) ||
      !WriteAll(fd, frame->bytes, frame->size)) {
    close(fd);
    return 0;
  }
  size_t got = 0;
  const long end = NowMs() + timeoutMs;
  while (got < size && NowMs() < end) {
    struct pollfd pf[2] = {{fd, POLLIN, 0}, {g_listen, POLLIN, 0}};
    const int r = poll(pf, g_listen >= 0 ? 2 : 1, 20);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (pf[0].revents != 0) {
      const ssize_t n = recv(fd, answer + got, size - got, 0);
      if (n <= 0) break;
      got += (size_t)n;
    }
    if (g_listen >= 0 && pf[1].revents != 0) ServeOne();
  }
  close(fd);
  return got == size;
}

typedef struct {
  int pid;
  uint32_t window;
} Client;

/* The client's hidden window: every other process of the folder is asked
 * for it by class, for up to 5 s. */
static Client FindClient(void) {
  Frame find = {{0}, 0};
  Put(&find, WIRE_MAGIC, 4);
  Put(&find, KIND_FIND, 1);
  Put(&find, 1, 1);
  PutText(&find, EXAPI_WINDOW_CLASS);
  Put(&find, 0, 1);
  Put(&find, 0, 2);
  const long end = NowMs() + 5000;
  for (;;) {
    DIR* d = opendir(g_runtime);
    for (struct dirent* e; d != NULL && (e = readdir(d)) != NULL;) {
      char* rest = NULL;
      const long pid = strtol(e->d_name, &rest, 10);
      if (pid <= 0 || pid == (long)getpid() || strcmp(rest, ".sock") != 0) continue;
      unsigned char answer[4];
      if (!Request((int)pid, &find, answer, sizeof answer, READ_TIMEOUT_MS) || Get(answer, 4) == 0) continue;
      closedir(d);
      Client c = {(int)pid, (uint32_t)Get(answer, 4)};
      return c;
    }
    if (d != NULL) closedir(d);
    if (NowMs() > end) {
      Client none = {0, 0};
      return none;
    }
    Pump(20);
  }
}

/* The sender a request names: this process, or the one QEL_OUTSIDE_APP_CLAIM
 * names (as a program pretending to be another would). */
static uint64_t Sender(void) { return (uint64_t)EnvNumber("QEL_OUTSIDE_APP_CLAIM", (long)getpid()); }

/* Posts a message to the client's window; 1 when it was taken. */
static long PostToClient(Client c, uint32_t msg, uint64_t wParam, int64_t lParam) {
  Frame f = {{0}, 0};
  Put(&f, WIRE_MAGIC, 4);
  Put(&f, KIND_POST, 1);
  Put(&f, c.window, 4);
  Put(&f, msg, 4);
  Put(&f, wParam, 8);
  Put(&f, (uint64_t)lParam, 8);
  Put(&f, Sender(), 4);
  Put(&f, 0, 1);
  unsigned char answer[9];
  return Request(c.pid, &f, answer, sizeof answer, SEND_TIMEOUT_MS) && answer[0] == 1;
}

/* Sends a message to the client's window, with copy data when data is not
 * null; its result, 0 when it was not delivered. */
static long SendToClient(Client c, uint32_t msg, uint64_t wParam, int64_t lParam, uint64_t dataKind,
                         const unsigned char* data, uint32_t size) {
  Frame f = {{0}, 0};
  Put(&f, WIRE_MAGIC, 4);
  Put(&f, KIND_SEND, 1);
  Put(&f, c.window, 4);
  Put(&f, msg, 4);
  Put(&f, wParam, 8);
  Put(&f, (uint64_t)lParam, 8);
  Put(&f, Sender(), 4);
  Put(&f, data != NULL, 1);
  if (data != NULL) {
    Put(&f, dataKind, 8);
    Put(&f, size, 4);
    for (uint32_t i = 0; i < size; ++i) Put(&f, data[i], 1);
  }
  unsigned char answer[9];
  if (!Request(c.pid, &f, answer, sizeof answer, SEND_TIMEOUT_MS) || answer[0] != 1) return 0;
  return (long)(int64_t)Get(answer + 1, 8);
}

static long Send(Client c, uint32_t msg, uint64_t wParam, int64_t lParam) {
  return SendToClient(c, msg, wParam, lParam, 0, NULL, 0);
}

/* ---- The program's parts ---------------------------------------------- */

static int Lower(const char* text, const char* part) {
  char buffer[512];
  size_t i = 0;
  for (; text[i] != '\0' && i + 1 < sizeof buffer; ++i) buffer[i] = (char)tolower((unsigned char)text[i]);
  buffer[i] = '\0';
  return strstr(buffer, part) != NULL;
}

static int Attach(long parent) {
  const Client client = FindClient();
  if (client.pid == 0) return 3;
  /* u32 -, u32 the watched process it belongs to, u32 -, u32 flags */
  Frame request = {{0}, 0};
  Put(&request, 0, 4);
  Put(&request, (uint64_t)parent, 4);
  Put(&request, 0, 4);
  Put(&request, 0, 4);
  Note("attach %ld", SendToClient(client, WM_COPYDATA, 0, 0, EXAPI_CD_ATTACH, request.bytes, (uint32_t)request.size));
  Pump(EnvNumber("QEL_OUTSIDE_APP_CHILD", 1500));
  return 0;
}

/* The messages of the client's own and the uninstaller's, from a program
 * the client does not watch. */
static int Foreign(long session) {
  const Client client = FindClient();
  if (client.pid == 0) return 3;
  const uint32_t messages[][2] = {
      {EXAPI_WM_SETUP_ENDED, 0}, {EXAPI_WM_APP_ENDED, 0}, {EXAPI_WM_UNINSTALL_FAILED, 1}};
  for (size_t i = 0; i < sizeof messages / sizeof messages[0]; ++i) {
    const uint32_t msg = messages[i][0];
    const int64_t lParam = msg == EXAPI_WM_UNINSTALL_FAILED ? 0 : session;
    Note("foreign send %u %ld", msg, Send(client, msg, messages[i][1], lParam));
    Note("foreign post %u %ld", msg, PostToClient(client, msg, messages[i][1], lParam));
  }
  return 0;
}

int main(int argc, char** argv) {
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
    if (getenv("QEL_OUTSIDE_APP_UNINSTALL_FAILS") == NULL || !UseRuntime()) return 0;
    const Client client = FindClient();
    if (client.pid != 0) Note("uninstall failed %ld", Send(client, EXAPI_WM_UNINSTALL_FAILED, 1, 0));
    return 0;
  }
  if (!UseRuntime()) return 10;
  if (argc >= 3 && strcmp(argv[1], "-FOREIGN") == 0) return Foreign(strtol(argv[2], NULL, 10));
  if (argc >= 3 && strcmp(argv[1], "-ATTACH") == 0) return Attach(strtol(argv[2], NULL, 10));

  char args[512] = "";
  for (int i = 1; i < argc; ++i) {
    strncat(args, argv[i], sizeof args - strlen(args) - 2);
    if (i + 1 < argc) strcat(args, " ");
  }
  Note("args %s", args);
  if (!StartListening()) return 12;
  const Client client = FindClient();
  if (client.pid == 0) {
    Note("no client");
    return 13;
  }
  Note("ping %ld", Send(client, EXAPI_WM_PING, 0, 0));
  Note("online %ld", Send(client, EXAPI_WM_IS_ONLINE, 0, 0));
  Note("getpath %ld", Send(client, EXAPI_WM_GET_APP_PATH, OWN_WINDOW, EnvNumber("QEL_OUTSIDE_APP_ID", 0)));
  Note("value %ld", Send(client, EXAPI_WM_SEND_VALUE, 0, EnvNumber("QEL_OUTSIDE_APP_VALUE", 1234)));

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
  return 0;
}
