#pragma once

#include <utility>

namespace kelvane {

// Calls `end` when it goes out of scope, also when an exception leaves it.
template <typename End>
class AtScopeEnd {
 public:
  explicit AtScopeEnd(End end) : end_(std::move(end)) {}
  ~AtScopeEnd() { end_(); }
  AtScopeEnd(const AtScopeEnd&) = delete;
  AtScopeEnd& operator=(const AtScopeEnd&) = delete;

 private:
  End end_;
};

}  // namespace kelvane
