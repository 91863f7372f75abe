// Owning holders for COM references and BSTRs, as the platform's own
// helper libraries provide them: each releases what it holds when it goes.
#pragma once

#include <utility>

#include "platform/ObjBase.h"

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already owns.
  explicit ComPtr(T* owned) : m_p(owned) {}
  ComPtr(const ComPtr& other) : m_p(other.m_p) {
    if (m_p) m_p->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }
  ~ComPtr() { Reset(); }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  // For an out parameter: releases what is held first.
  T** Put() {
    Reset();
    return &m_p;
  }
  void** PutVoid() { return reinterpret_cast<void**>(Put()); }
  // Hands the reference over to the caller.
  T* Detach() { return std::exchange(m_p, nullptr); }
  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }
  // The same object through another interface; empty when it has none.
  template <class U>
  ComPtr<U> As(REFIID iid) const {
    ComPtr<U> out;
    if (m_p) m_p->QueryInterface(iid, out.PutVoid());
    return out;
  }

 private:
  T* m_p = nullptr;
};

class BstrPtr {
 public:
  BstrPtr() = default;
  explicit BstrPtr(BSTR owned) : m_b(owned) {}
  explicit BstrPtr(const OLECHAR* text) : m_b(SysAllocString(text)) {}
  BstrPtr(const BstrPtr&) = delete;
  BstrPtr& operator=(const BstrPtr&) = delete;
  BstrPtr(BstrPtr&& other) noexcept : m_b(std::exchange(other.m_b, nullptr)) {}
  BstrPtr& operator=(BstrPtr&& other) noexcept {
    std::swap(m_b, other.m_b);
    return *this;
  }
  ~BstrPtr() { SysFreeString(m_b); }

  BSTR Get() const { return m_b; }
  // Never null: an empty text for no BSTR.
  const OLECHAR* Text() const { return m_b ? m_b : u""; }
  UINT Length() const { return SysStringLen(m_b); }
  explicit operator bool() const { return m_b != nullptr; }
  BSTR* Put() {
    SysFreeString(std::exchange(m_b, nullptr));
    return &m_b;
  }
  BSTR Detach() { return std::exchange(m_b, nullptr); }

 private:
  BSTR m_b = nullptr;
};
