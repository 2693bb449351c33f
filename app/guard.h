// The edge between Qt's event loop and our code: no exception may cross it. Every slot and
// event handler of the forms runs its body through RunGuarded, which logs what escaped and tells
// the user.
#pragma once

#include <functional>
#include <utility>

class QWidget;

// Runs Body; an exception that escapes is logged at level 1 and shown in an error box.
// Answers false when one escaped.
bool RunGuarded(const char* Where, const std::function<void()>& Body, QWidget* Parent = nullptr);

// Runs its function when the scope ends, by return or by exception: the closing steps of a loop
// (flags, cursor, buttons, windows) that must never be skipped.
template <class F>
class TOnExit {
public:
  explicit TOnExit(F Function) : Fn(std::move(Function)) {}
  ~TOnExit() {
    if (!Armed) return;
    // It may run while an exception unwinds: nothing may escape it.
    try {
      Fn();
    } catch (...) {
    }
  }
  TOnExit(const TOnExit&) = delete;
  TOnExit& operator=(const TOnExit&) = delete;
  // The closing steps ran already on the normal path.
  void Dismiss() { Armed = false; }

private:
  F Fn;
  bool Armed = true;
};
