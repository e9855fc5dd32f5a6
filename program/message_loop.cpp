// The program's message loop with the tools' hook lists, the modeless
// dialog, the hot keys and the idle timer.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "program_internal.h"
#include "qel/bus.h"
#include "qel/global_env.h"
#include "qel/timer_event.h"

namespace {

// ---- hooks ----
// Newest first. A removal during a walk only marks the record; the records
// are freed once no walk is running, so a hook may remove itself or any
// other hook (the next one included) while the list is being walked.
struct HookRecord {
  MainHookProc proc;
  uint32_t removed;
  HookRecord* next;
};
HookRecord* g_hooks[2];
int g_walkDepth;

void PurgeHooks() {
  if (g_walkDepth) return;
  for (auto& head : g_hooks) {
    HookRecord** link = &head;
    while (*link) {
      if ((*link)->removed) {
        HookRecord* gone = *link;
        *link = gone->next;
        delete gone;
      } else {
        link = &(*link)->next;
      }
    }
  }
}

}  // namespace

// Calls the hooks of a list; stops at the first nonzero answer when stopOnClaim.
uint32_t WalkHooks(int list, MSG* msg, bool stopOnClaim) {
  uint32_t claimed = 0;
  ++g_walkDepth;
  for (HookRecord* h = g_hooks[list]; h; h = h->next) {
    if (h->removed) continue;
    if (h->proc(msg) && stopOnClaim) {
      claimed = 1;
      break;
    }
  }
  --g_walkDepth;
  PurgeHooks();
  return claimed;
}

namespace {

// ---- hot keys ----
struct HotKey {
  uint8_t modClass;
  uint8_t key;
  uint16_t virtualKey;
  uint16_t refCount;
  HotKey* next;
};
HotKey* g_hotKeys[4];
uint32_t g_hotKeyCount[4];

struct SpecialKey {
  uint8_t character;
  uint8_t virtualKey;
  const char* name;
};
const SpecialKey kSpecialKeys[] = {
    {0x1B, 0x1B, "Esc"},  {0x09, 0x09, "Tab"},  {0x0D, 0x0D, "Enter"}, {0x20, 0x20, "Space"}, {0x90, 0x2D, "Ins"},
    {0x91, 0x2E, "Del"},  {0x92, 0x24, "Home"}, {0x93, 0x23, "End"},   {0x94, 0x21, "PgUp"},  {0x95, 0x22, "PgDn"},
    {'.', 0xBE, "."},     {0x08, 0x08, "Back"}, {0x96, 0x26, "Up"},    {0x97, 0x28, "Down"},  {0x98, 0x25, "Left"},
    {0x99, 0x27, "Right"}, {'=', 0xBB, "="},    {'+', 0x6B, "+"},
};

uint8_t Upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 32) : c; }

bool KeyDown(int vk) { return (GetKeyState(vk) & 0x8000) != 0; }

// A broadcast NOTIFY_HOTKEY; true when a handler left result code 1.
bool BroadcastHotKey(QelWord a, QelWord b) {
  uint32_t result = 0;
  ToolSendMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_HOTKEY, &result, 2, a, b);
  return result == 1;
}

bool TranslateHotKey(const MSG& msg) {
  if (msg.message == WM_SYSKEYDOWN && (msg.lParam & (1L << 29)) && msg.wParam != VK_MENU) {
    if (BroadcastHotKey(18, msg.wParam)) return true;
  }
  if (msg.message != WM_KEYDOWN && !(msg.message == WM_SYSKEYDOWN && !(msg.lParam & (1L << 29)))) return false;
  if (msg.wParam == VK_CONTROL || msg.wParam == VK_SHIFT) return false;
  bool ctrl = KeyDown(VK_CONTROL), shift = KeyDown(VK_SHIFT), alt = KeyDown(VK_MENU);
  int list;
  if (g_hotKeyCount[3] && ctrl && shift) list = 3;
  else if (g_hotKeyCount[1] && ctrl && !alt) list = 1;
  else if (g_hotKeyCount[2] && shift) list = 2;
  else if (g_hotKeyCount[0]) list = 0;
  else return false;
  for (HotKey* h = g_hotKeys[list]; h; h = h->next) {
    if (h->virtualKey != msg.wParam) continue;
    if (h->virtualKey >= 0x25 && h->virtualKey <= 0x28 && shift) continue;
    return BroadcastHotKey(h->modClass, h->key);
  }
  return false;
}

// ---- loop state ----
uint32_t g_closeAccepted;
uint32_t g_frameWait;
HWND g_modeless;

// ---- idle timer ----
uint32_t g_idleInterval = 60000;
uint32_t g_idleId;
uint32_t g_idleRunning;

void IdleExpired(uint32_t, QelWord) {
  if (!g_idleRunning) return;
  ToolPostMsg(TOOL_CLASS_MSG, TOOL_BROADCAST, NOTIFY_IDLE, 0);
  g_idleRunning = 0;
  g_idleId = 0;
}

}  // namespace

void HookAdd(int list, MainHookProc hook) {
  for (HookRecord* h = g_hooks[list]; h; h = h->next)
    if (h->proc == hook && !h->removed) return;
  g_hooks[list] = new HookRecord{hook, 0, g_hooks[list]};
}

void HookRemove(int list, MainHookProc hook) {
  for (HookRecord* h = g_hooks[list]; h; h = h->next)
    if (h->proc == hook && !h->removed) h->removed = 1;
  PurgeHooks();
}

uint32_t HookCount(int list) {
  uint32_t n = 0;
  for (HookRecord* h = g_hooks[list]; h; h = h->next) n += h->removed ? 0 : 1;
  return n;
}

void FrameSetWaitFlag(uint32_t flag) { g_frameWait = flag; }
uint32_t FrameWaitFlag() { return g_frameWait; }

void LoopSetModeless(HWND dialog) { g_modeless = dialog; }
HWND LoopGetModeless() { return g_modeless; }
void LoopSetCloseAccepted() { g_closeAccepted = 1; }
uint32_t LoopCloseAccepted() { return g_closeAccepted; }

uint32_t HotKeyVirtualKey(uint8_t key) {
  key = Upper(key);
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) return key;
  if (key >= 0x80 && key <= 0x8F) return 0x70u + (key - 0x80u);
  for (const SpecialKey& s : kSpecialKeys)
    if (s.character == key) return s.virtualKey;
  return 0;
}

uint32_t HotKeyAdd(uint32_t modClass, uint8_t key) {
  if (modClass > 3) return 0;
  key = Upper(key);
  uint32_t vk = HotKeyVirtualKey(key);
  if (!vk) return 0;
  for (HotKey* h = g_hotKeys[modClass]; h; h = h->next)
    if (h->key == key) {
      ++h->refCount;
      return 1;
    }
  auto* h = new (std::nothrow) HotKey{static_cast<uint8_t>(modClass), key, static_cast<uint16_t>(vk), 1,
                                      g_hotKeys[modClass]};
  if (!h) return 0;
  g_hotKeys[modClass] = h;
  ++g_hotKeyCount[modClass];
  return 1;
}

uint32_t HotKeyRemove(uint32_t modClass, uint8_t key) {
  if (modClass > 3) return 0;
  key = Upper(key);
  for (HotKey** link = &g_hotKeys[modClass]; *link; link = &(*link)->next) {
    if ((*link)->key != key) continue;
    if (--(*link)->refCount == 0) {
      HotKey* gone = *link;
      *link = gone->next;
      delete gone;
      --g_hotKeyCount[modClass];
    }
    return 1;
  }
  return 0;
}

char* HotKeyName(uint8_t key, char* buffer) {
  key = Upper(key);
  buffer[0] = 0;
  if (key >= 0x80 && key <= 0x8F) {
    std::snprintf(buffer, 4, "F%u", static_cast<unsigned>(key - 0x80 + 1));
  } else if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
    buffer[0] = static_cast<char>(key);
    buffer[1] = 0;
  } else {
    for (const SpecialKey& s : kSpecialKeys)
      if (s.character == key) {
        std::snprintf(buffer, 6, "%s", s.name);
        break;
      }
  }
  return buffer;
}

void IdleSetInterval(uint32_t ms) { g_idleInterval = ms; }

void IdleStop() {
  if (!g_idleRunning) return;
  g_idleRunning = 0;
  DeleteTimerEvent(g_idleId);
  g_idleId = 0;
}

void IdleStart() {
  if (!g_idleInterval) return;
  IdleStop();
  g_idleId = CreateTimerEvent(0, g_idleInterval, 0, IdleExpired);
  g_idleRunning = g_idleId != 0;
}

void IdleRestart() {
  if (!g_idleRunning) return;
  IdleStop();
  IdleStart();
}

void FreeLoopState() {
  for (auto& head : g_hooks)
    for (HookRecord* h = head; h; h = h->next) h->removed = 1;
  PurgeHooks();
  for (int c = 0; c < 4; ++c) {
    while (HotKey* h = g_hotKeys[c]) {
      g_hotKeys[c] = h->next;
      delete h;
    }
    g_hotKeyCount[c] = 0;
  }
}

void LoopHandleMessage(MSG* msg) {
  GlobalEnv* env = GetGlobalEnv();
  bool eaten = WalkHooks(0, msg, true) || (msg->message == WM_TIMER && g_closeAccepted);
  if (!eaten) {
    bool taken = (env->hwndMDIClient && TranslateMDISysAccel(env->hwndMDIClient, msg)) ||
                 (env->hAccel && env->hwndFrame && TranslateAccelerator(env->hwndFrame, env->hAccel, msg)) ||
                 TranslateHotKey(*msg) || (g_modeless && IsWindow(g_modeless) && IsDialogMessage(g_modeless, msg));
    if (!taken) {
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
  }
  WalkHooks(1, msg, false);
}

int RunMessageLoop() {
  GlobalEnv* env = GetGlobalEnv();
  PostMessage(env->hwndFrame, WM_COMMAND, IDM_START_STAGES, 0);
  SetFocus(env->hwndFrame);
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) LoopHandleMessage(&msg);
  return static_cast<int>(msg.wParam);
}
