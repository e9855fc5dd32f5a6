// Routing the binary section's parts to their pictures.
#include "binary_parts.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "balloon.h"
#include "embed_entries.h"
#include "markup_attributes.h"
#include "markup_tags.h"
#include "pictures.h"
#include "qel/mem.h"
#include "rich_tool.h"
#include "text_search.h"

namespace {

constexpr uint32_t kFeedPiece = 2048;
constexpr uint32_t kTailGuard = 15;
// Bytes that may begin "</BINARY>" (its length less one).
constexpr uint32_t kMarkerTail = 8;
constexpr uint32_t kBackgroundSlack = 40;

const char* Find(const char* text, uint32_t length, const char* pattern) {
  return length ? RichFindText(text, pattern, static_cast<int32_t>(length)) : nullptr;
}

// The pending text becomes its last n bytes.
void KeepLast(RichView* view, const char* from, uint32_t n) {
  if (n == 0) {
    Mem_Free2(view->pendingMarkup);
    view->pendingMarkup = nullptr;
    view->pendingMarkupLength = view->pendingMarkupCapacity = 0;
    ResetMarkupScan(view);
    return;
  }
  auto* copy = static_cast<char*>(Mem_StdAlloc2(size_t{n} + 1, 0));
  if (!copy) return;  // no memory: the pending text stays as it was
  std::memcpy(copy, from, n);
  copy[n] = 0;
  Mem_Free2(view->pendingMarkup);
  view->pendingMarkup = copy;
  view->pendingMarkupLength = view->pendingMarkupCapacity = n;
  ResetMarkupScan(view);
}

void EndSection(RichView* view) {
  RichMarkPicturesLoaded(view);
  view->binaryOpen = view->partOpen = view->partDone = 0;
  RichCloseProgress();
}

// Feeds bytes in pieces of at most kFeedPiece.
void Feed(HWND window, RichView* view, const char* bytes, uint32_t n) {
  for (uint32_t at = 0; at < n; at += kFeedPiece)
    AppendPictureBytes(window, view, reinterpret_cast<const uint8_t*>(bytes) + at, std::min(kFeedPiece, n - at));
}

// Opens the part whose "<DATA " tag is at tag. Without a
// quoted ID the part cannot be named: its bytes are skipped to "</DATA>".
void OpenPart(RichView* view, const char* tag) {
  char* id = CopyQuotedAttrValue(tag, "ID=", 0);
  std::snprintf(view->partName, sizeof view->partName, "%.11s", id ? id : "");
  Mem_Free2(id);
  view->partOpen = 1;
  view->partDone = 0;
}

bool Allowed(const RichView* v) { return v->allowPictures && v->picturesAllowed; }

// Where the search for the next part ended.
enum class NextPart { kNone, kOpened, kWaiting };

// Looks for the next "<DATA " tag from *at. kOpened: its part is open and
// *at is past its '>'. kWaiting: its '>' has not come yet and *at is the
// tag. kNone: no tag. A tag still open after kMaxTagLength bytes is no tag
// and is passed over: a '>' that never comes must not hold the section's
// bytes without limit.
NextPart OpenNextPart(RichView* view, const char** at, const char* end) {
  for (const char* from = *at; from < end;) {
    const char* tag = Find(from, static_cast<uint32_t>(end - from), "<DATA ");
    if (!tag) return NextPart::kNone;
    const char* gt = static_cast<const char*>(std::memchr(tag, '>', static_cast<size_t>(end - tag)));
    if (gt) {
      OpenPart(view, tag);
      *at = gt + 1;
      return NextPart::kOpened;
    }
    if (static_cast<uint32_t>(end - tag) <= kMaxTagLength) {
      *at = tag;
      return NextPart::kWaiting;
    }
    from = tag + 6;
  }
  return NextPart::kNone;
}

}  // namespace

void RouteBinaryParts(HWND window, RichView* view, const char* piece, uint32_t length) {
  if (!view || !view->pendingMarkup) return;
  if (!Allowed(view)) {
    // Nothing takes pictures here: the section is passed over to its end.
    const char* end = Find(view->pendingMarkup, view->pendingMarkupLength, "</BINARY>");
    if (end) {
      EndSection(view);
      KeepLast(view, nullptr, 0);
    } else {
      const uint32_t keep = std::min<uint32_t>(view->pendingMarkupLength, kMarkerTail);
      KeepLast(view, view->pendingMarkup + view->pendingMarkupLength - keep, keep);
    }
    return;
  }
  if (view->batchDepth && !view->cancelled && !view->loadingFile && !view->insertDepth && !view->streamHold &&
      view->window)
    RichShowProgress(view->window, view->instance);
  if (view->pendingMarkupLength == 0) return;

  // A marker may be cut between this piece and the next: the routing waits
  // for the next piece. It waits only while little else is pending, so
  // pieces that keep ending near a '<' cannot pile up unrouted bytes.
  if (piece && length && view->pendingMarkupLength <= length + kTailGuard) {
    const uint32_t from = length > kTailGuard ? length - kTailGuard : 0;
    const char* lt = static_cast<const char*>(std::memchr(piece + from, '<', length - from));
    if (lt) {
      const uint32_t rest = static_cast<uint32_t>(piece + length - lt);
      if (!Find(lt, rest, "<DATA ") && !Find(lt, rest, "</DATA>") && !Find(lt, rest, "</BINARY>")) return;
    }
  }

  const char* text = view->pendingMarkup;
  const uint32_t total = view->pendingMarkupLength;
  if (total == 9 && strncasecmp(text, "</BINARY>", 9) == 0) {
    RichMarkPicturesLoaded(view);
    view->binaryOpen = 0;
    KeepLast(view, nullptr, 0);
    RichCloseProgress();
    return;
  }
  const char* at = text;
  const char* end = text + total;
  NextPart next = NextPart::kNone;
  if (!view->partOpen) {
    // The section's end may come before any part.
    next = OpenNextPart(view, &at, end);
    if (next == NextPart::kNone) {
      if (const char* close = Find(at, total, "</BINARY>")) {
        EndSection(view);
        KeepLast(view, close + 9, static_cast<uint32_t>(end - close - 9));
        return;
      }
    }
  }
  while (view->partOpen && at < end) {
    const uint32_t left = static_cast<uint32_t>(end - at);
    const char* close = Find(at, left, "</DATA>");
    if (close) {
      view->partDone = 1;
      view->partOpen = 0;
      Feed(window, view, at, static_cast<uint32_t>(close - at));
      at = close + 7;
      next = OpenNextPart(view, &at, end);
      continue;
    }
    // The part goes on in the next piece. Bytes that may begin its
    // "</DATA>" (or the section's end) stay pending.
    uint32_t hold = 0;
    for (uint32_t k = 1; k < 9 && k <= left; k++)
      if (at[left - k] == '<') hold = k;
    Feed(window, view, at, left - hold);
    at = end - hold;
    break;
  }
  const uint32_t left = static_cast<uint32_t>(end - at);
  if (!view->partOpen) {
    if (const char* close = Find(at, left, "</BINARY>")) {
      EndSection(view);
      KeepLast(view, close + 9, static_cast<uint32_t>(end - close - 9));
      return;
    }
    if (next != NextPart::kWaiting) {
      // No part is open and none begins: only the last bytes can begin a
      // part or the section's end, so only they are kept (text between
      // parts never piles up).
      const uint32_t keep = std::min(left, kMarkerTail);
      if (keep != total) KeepLast(view, end - keep, keep);
      return;
    }
  }
  if (at != text || left != total) KeepLast(view, at, left);
}

void SetBinaryMarkup(RichView* view, HWND window, const char* data, uint32_t length) {
  if (!view || !data) return;
  KeepLast(view, data, length);
  view->binaryOpen = 1;
  view->partOpen = view->partDone = 0;
  RichClearWrittenNames(view);
  RichResetAwaiting(view);
  RouteBinaryParts(window, view, nullptr, 0);
}

void AppendPictureBytes(HWND window, RichView* view, const uint8_t* bytes, uint32_t count) {
  if (!count || !view || !view->partName[0]) return;
  RichTool().currentView = view;
  RichEntry* entry = RichFindWaitingPicture(view, view->partName);
  RichPicture* p = PictureOf(entry);
  if (!p) return;
  // A part brings at most what its tag declared (plus a little): the
  // excess is dropped rather than held without limit.
  const uint64_t limit = uint64_t{p->dataLength} + kPartSlack;
  if (p->receivedLength >= limit) return;
  count = static_cast<uint32_t>(std::min<uint64_t>(count, limit - p->receivedLength));
  const uint32_t need = p->receivedLength + count;
  if (need > p->dataCapacity) {
    const uint64_t grown = std::min<uint64_t>(std::max<uint64_t>(need, uint64_t{p->dataCapacity} * 2), limit);
    auto* block = static_cast<uint8_t*>(Mem_StdReAlloc2(p->data, static_cast<size_t>(grown), 0));
    if (!block) {
      // No memory for this picture: its load ends here.
      p->awaitingData = 0;
      p->playerOpen = 0;
      return;
    }
    p->data = block;
    p->dataCapacity = static_cast<uint32_t>(grown);
  }
  std::memcpy(p->data + p->receivedLength, bytes, count);
  p->receivedLength += count;
  const bool first = !p->playerOpen;
  if (first) {
    if (p->player) {
      ZiqshowDestroy(p->player);
      p->player = nullptr;
    }
    if (!RichCreatePlayer(&p->playerSettings, &p->player, p->data, p->receivedLength, p->width, p->height) ||
        !p->player)
      return;
    p->animated = RichIsAnimated(p->data, p->receivedLength);
    p->playerOpen = 1;
    p->ownsPicture = 1;
    RichMarkArrived(view, view->partName);
  }
  const int ready = first ? RichFeedPlayer(p->player, p->data, p->receivedLength) : RichFeedPlayer(p->player, bytes, count);
  if (p->dataLength > 0) {
    view->partBytesReceived += count;
    const uint64_t percent = std::min<uint64_t>(100, uint64_t{p->receivedLength} * 100 / p->dataLength);
    char text[300];
    if (!p->fileName[0] || strcasecmp(p->fileName, "Untitled") == 0)
      std::snprintf(text, sizeof text, "Image: %d%%", static_cast<int>(percent));
    else
      std::snprintf(text, sizeof text, "%s: %d%%", p->fileName, static_cast<int>(percent));
    if (percent != 100) RichSetProgressText(text);
  }
  const bool background = entry->kind == RICH_KIND_BACKGROUND;
  if (background && p->dataLength <= uint64_t{p->receivedLength} + kBackgroundSlack) p->loaded = 1;
  const bool complete = p->receivedLength >= p->dataLength;
  if (complete) ZiqshowFinish(p->player);
  if (ready || complete) {
    if (PackedDib* dib = RichPlayerImage(p->player)) {
      if (p->picture) Mem_EasyFree2(p->picture);
      p->picture = dib;
      ZiqshowStatus st{};
      st.size = sizeof st;
      ZiqshowGetStatus(p->player, &st);
      const bool finished = st.state == ZIQSHOW_STATE_FINISHED || st.imageComplete;
      if (background) {
        if (finished || p->dataLength <= uint64_t{p->receivedLength} + kBackgroundSlack) {
          RichSetProgressText(" ");
          p->loaded = 1;
          if (window) {
            InvalidateRect(window, nullptr, FALSE);
            UpdateWindow(window);
          }
        }
      } else {
        if (finished) p->loaded = 1;
        RichRefreshPictures(view, entry, first ? 1 : 0);
      }
    }
  }
  if (complete) {
    p->playerOpen = 0;
    if (!view->readOnly && !ImageKeepsOwnFormat(p->data, p->receivedLength)) {
      uint8_t* ziq = nullptr;
      uint32_t ziqLength = 0;
      ZiqshowPlayer* player = nullptr;
      PackedDib* dib =
          ConvertImageToZiq(p->data, p->receivedLength, &ziq, &ziqLength, &player, 0, p->width, p->height);
      if (dib && ziq) {
        if (p->picture) Mem_EasyFree2(p->picture);
        Mem_Free2(p->data);
        p->picture = dib;
        p->data = ziq;
        p->dataCapacity = p->dataLength = p->receivedLength = ziqLength;
        if (p->player) ZiqshowDestroy(p->player);
        p->player = player;
      } else {
        if (dib) Mem_EasyFree2(dib);
        Mem_Free2(ziq);
        if (player) ZiqshowDestroy(player);
      }
    }
  }
}
