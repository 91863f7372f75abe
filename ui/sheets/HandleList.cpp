/*
 * Implements the header's list over global memory blocks. Every step that reads or changes links
 * locks a block, copies or sets its links and unlocks it at once, so the only element pointer that
 * outlives a call is the one a walk holds. Remove and MoveToFront first check membership by
 * walking from the head, then unlink through the neighbours, which move head or tail when the
 * element sat at an end. Walks push local-heap cursors, and HandleListNext keeps the element it
 * returns locked until the next step, where reaching the end pops the cursor itself.
 */
#include "HandleList.h"

namespace {

HandleListLinks* Lock(HGLOBAL element) { return static_cast<HandleListLinks*>(GlobalLock(element)); }

// Unlinks without freeing; the element's own links are left as they were.
bool Unlink(HandleList* list, HGLOBAL element) {
  HandleListLinks* e = Lock(element);
  if (!e) return false;
  // Both links are copied before unlocking, because the neighbours are then locked one at a time.
  const HGLOBAL next = e->next, previous = e->previous;
  GlobalUnlock(element);
  // A null previous marks the head, so the head moves on to the successor, which is null when this
  // was the only element.
  if (previous) {
    HandleListLinks* p = Lock(previous);
    if (!p) return false;
    p->next = next;
    GlobalUnlock(previous);
  } else {
    list->head = next;
  }
  // A null next marks the tail, so the tail falls back to the predecessor; removing the only
  // element leaves head and tail both null.
  if (next) {
    HandleListLinks* n = Lock(next);
    if (!n) return false;
    n->previous = previous;
    GlobalUnlock(next);
  } else {
    list->tail = previous;
  }
  return true;
}

void LinkAtTail(HandleList* list, HGLOBAL element, HandleListLinks* e) {
  // Clears whatever links the element kept from its earlier place, since Unlink leaves them as
  // they were before MoveToFront relinks it.
  e->next = e->previous = nullptr;
  if (list->tail) {
    e->previous = list->tail;
    if (HandleListLinks* t = Lock(list->tail)) {
      t->next = element;
      GlobalUnlock(list->tail);
    }
  } else if (!list->head) {
    list->head = element;
  }
  list->tail = list->current = element;
}

void LinkAtHead(HandleList* list, HGLOBAL element, HandleListLinks* e) {
  e->next = e->previous = nullptr;
  if (list->head) {
    e->next = list->head;
    if (HandleListLinks* h = Lock(list->head)) {
      h->previous = element;
      GlobalUnlock(list->head);
    }
  } else if (!list->tail) {
    list->tail = element;
  }
  list->head = list->current = element;
}

}  // namespace

HandleList* HandleListInit(HandleList* list, DWORD elementSize) {
  if (!list) return nullptr;
  *list = HandleList{};
  list->elementSize = elementSize;
  return list;
}

HGLOBAL HandleListAdd(HandleList* list) {
  // A size too small for the links is refused, because the links are written at the start of every
  // block.
  if (!list || list->elementSize < sizeof(HandleListLinks)) return nullptr;
  HGLOBAL element = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, list->elementSize);
  if (!element) return nullptr;
  HandleListLinks* e = Lock(element);
  if (!e) {
    GlobalFree(element);
    return nullptr;
  }
  ++list->count;
  LinkAtTail(list, element, e);
  GlobalUnlock(element);
  return element;
}

BOOL HandleListContains(const HandleList* list, HGLOBAL element) {
  if (!list || !element) return FALSE;
  // Membership is found by following next links from the head, so each check walks the list; a
  // block that cannot be locked ends the search as not found.
  for (HGLOBAL h = list->head; h;) {
    if (h == element) return TRUE;
    HandleListLinks* e = Lock(h);
    if (!e) return FALSE;
    const HGLOBAL next = e->next;
    GlobalUnlock(h);
    h = next;
  }
  return FALSE;
}

BOOL HandleListRemove(HandleList* list, HGLOBAL element) {
  // The membership check comes first, so a handle that is not in this list is neither unlinked nor
  // freed.
  if (!HandleListContains(list, element) || !Unlink(list, element)) return FALSE;
  --list->count;
  // Current is cleared, not moved, so after a removal it can be null while elements remain.
  if (list->current == element) list->current = nullptr;
  GlobalFree(element);
  return TRUE;
}

BOOL HandleListMoveToFront(HandleList* list, HGLOBAL element) {
  // The count stays as it is, because the element is relinked rather than freed.
  if (!HandleListContains(list, element) || !Unlink(list, element)) return FALSE;
  HandleListLinks* e = Lock(element);
  if (!e) return FALSE;
  LinkAtHead(list, element, e);
  GlobalUnlock(element);
  return TRUE;
}

BOOL HandleListFreeAll(HandleList* list) {
  if (!list) return FALSE;
  LONG freed = 0;
  for (HGLOBAL h = list->head; h;) {
    HandleListLinks* e = Lock(h);
    if (!e) {
      // Keep only what is left, so that nothing freed stays reachable.
      list->head = h;
      list->count -= freed;
      return FALSE;
    }
    const HGLOBAL next = e->next;
    GlobalUnlock(h);
    if (list->current == h) list->current = nullptr;
    GlobalFree(h);
    ++freed;
    h = next;
  }
  HandleListInit(list, list->elementSize);
  return TRUE;
}

BOOL HandleListBeginWalk(HandleList* list) {
  if (!list) return FALSE;
  // LPTR zero-fills the cursor, so its element and locked start null and the first HandleListNext
  // begins at the head.
  auto* cursor = static_cast<HandleListCursor*>(LocalAlloc(LPTR, sizeof(HandleListCursor)));
  if (!cursor) return FALSE;
  // The new cursor keeps the open one beneath it, so nested walks end in the reverse order of
  // their start.
  cursor->outer = list->walk;
  list->walk = cursor;
  return TRUE;
}

void* HandleListNext(HandleList* list) {
  if (!list || !list->walk) return nullptr;
  HandleListCursor* cursor = list->walk;
  cursor->flags = kHandleListForward;
  HGLOBAL next;
  // After the first step the successor is read from the element's links while it is still locked,
  // and only then is that element unlocked.
  if (cursor->element) {
    next = cursor->locked ? static_cast<HandleListLinks*>(cursor->locked)->next : nullptr;
    if (cursor->locked) GlobalUnlock(cursor->element);
    cursor->locked = nullptr;
  } else {
    next = list->head;
  }
  cursor->element = next;
  if (next) cursor->locked = GlobalLock(next);
  // A null successor or a block that cannot be locked ends the walk here and pops its cursor, so a
  // further HandleListEndWalk would pop the outer walk instead.
  if (!cursor->locked) {
    cursor->element = nullptr;
    HandleListEndWalk(list);
    return nullptr;
  }
  return cursor->locked;
}

HGLOBAL HandleListWalkElement(const HandleList* list) {
  return list && list->walk ? list->walk->element : nullptr;
}

BOOL HandleListEndWalk(HandleList* list) {
  if (!list || !list->walk) return FALSE;
  HandleListCursor* cursor = list->walk;
  if (cursor->locked) GlobalUnlock(cursor->element);
  list->walk = cursor->outer;
  LocalFree(cursor);
  return TRUE;
}
