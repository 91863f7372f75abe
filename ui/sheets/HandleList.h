// The interface DLL's one list container: a doubly linked chain of
// zero-filled fixed global blocks hanging off a small header, walked
// through a stack of cursors so that walks of one list may nest.
//
// Elements are always reached through GlobalLock/GlobalUnlock, never kept
// as pointers: a pointer returned by HandleListNext is valid until the next
// step or the end of that walk.
#pragma once

#include "platform/Win32.h"

struct HandleListCursor;

struct HandleList {
  DWORD elementSize;         // every element, the two links included
  LONG count;
  HGLOBAL head;              // null when empty
  HGLOBAL tail;              // null when empty
  HandleListCursor* walk;    // top walk cursor, null when no walk is open
  HGLOBAL current;           // last added or moved to the front
};

// The links at the start of every element; the user's record follows.
struct HandleListLinks {
  HGLOBAL next;
  HGLOBAL previous;
};

// One walk (a zero-filled block of the local heap).
struct HandleListCursor {
  HandleListCursor* outer;   // the cursor below this one on the stack
  HGLOBAL element;           // the element last returned, null before the first step
  void* locked;              // its locked address, null when none is locked
  WORD flags;                // direction; forward is kHandleListForward
};

inline constexpr WORD kHandleListForward = 0x2;

// Zeroes the header and sets the element size; returns the list (null for null).
HandleList* HandleListInit(HandleList* list, DWORD elementSize);
// A new zero-filled element linked at the tail and made current; null when
// it cannot be allocated or for a null list (the list is then unchanged).
HGLOBAL HandleListAdd(HandleList* list);
// Unlinks and frees the element; 1, or 0 for null arguments or an element
// that is not in the list.
BOOL HandleListRemove(HandleList* list, HGLOBAL element);
// Relinks the element at the head and makes it current; 1, or 0 as for remove.
BOOL HandleListMoveToFront(HandleList* list, HGLOBAL element);
// 1 when the element is reachable from the head, else 0 (also for nulls).
BOOL HandleListContains(const HandleList* list, HGLOBAL element);
// Frees every element and re-initialises the header with the same element
// size; 1, or 0 for a null list or when an element cannot be locked. After
// such a failure the header holds only what was not freed (head is the
// element that could not be locked, the count what is left), so nothing
// freed is reachable from it. Called with no walk open.
BOOL HandleListFreeAll(HandleList* list);
// Pushes a fresh walk cursor; 0 for a null list or when no cursor can be
// allocated (the stack is left as it was).
BOOL HandleListBeginWalk(HandleList* list);
// Advances the top walk: the locked next element (its links included), or
// null at the end (the walk is then ended), for a null list or with no
// open walk.
void* HandleListNext(HandleList* list);
// The element the top walk last returned; null when no walk is open.
HGLOBAL HandleListWalkElement(const HandleList* list);
// Pops the top cursor, unlocking the element it holds; 0 for a null list
// or with no open walk.
BOOL HandleListEndWalk(HandleList* list);
